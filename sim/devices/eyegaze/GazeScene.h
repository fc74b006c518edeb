// The simulated person in front of the simulated tracker: where they look, whether their eyes
// are open, how far away they sit. A scene is driven by stream time (milliseconds since the
// stream started) from one of three sources, highest first: live commands, a replayed gaze
// file, a script.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim_eyegaze {

struct ScreenPixels {
    int width = 1920;
    int height = 1080;
};

// "WIDTHxHEIGHT"; 1920 x 1080 for anything else.
ScreenPixels ParseScreen(const std::string& text);

struct GazeState {
    double x = 0.0;  // gaze point, screen pixels
    double y = 0.0;
    bool bLeftFound = true;
    bool bRightFound = true;
    bool bValid = true;         // the tracker has a gaze point
    double distanceMm = 600.0;  // eyes to tracker
};

// A looping script of steps, separated by ';' or new lines; coordinates are pixels, or
// percentages of the screen with a '%' suffix:
//   fixate X Y MS          look at a point (with the current noise)
//   saccade X Y MS         move the gaze in a straight line to a point
//   blink MS / close MS    both eyes closed (no gaze) for a while
//   distance MM [MS]       sit at another distance, at once or over MS
//   noise PX               standard deviation of the gaze noise from here on
//   eyes both|left|right   which eyes the tracker finds from here on
class GazeScript {
public:
    // Nothing, with `error` set, when a step cannot be read.
    static std::optional<GazeScript> Parse(const std::string& text, ScreenPixels screen,
                                           std::string* error = nullptr);
    // The state at time t (the script repeats), without noise, and the noise in pixels.
    GazeState At(double tMs, double* noisePx) const;
    double LengthMs() const { return m_lengthMs; }

    struct Segment {
        double t0 = 0.0, t1 = 0.0;
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        double d0 = 600.0, d1 = 600.0;
        double noisePx = 0.0;
        bool bLeft = true, bRight = true;
        bool bClosed = false;
    };

private:
    std::vector<Segment> m_segments;
    double m_lengthMs = 0.0;
};

// A recorded gaze file (CSV, see docs/simulated-devices.md), held sample by sample and
// repeated: time_ms,gaze_x,gaze_y,valid,left_pupil,right_pupil,distance_mm
class GazeReplay {
public:
    static std::optional<GazeReplay> Load(const std::string& path, std::string* error = nullptr);
    GazeState At(double tMs) const;
    double LengthMs() const { return m_lengthMs; }
    size_t Rows() const { return m_rows.size(); }

private:
    struct Row {
        double t;
        GazeState state;
    };
    std::vector<Row> m_rows;
    double m_lengthMs = 0.0;
};

// A live command for every scene ("gaze X Y", "saccade X Y [MS]", "blink MS", "close MS",
// "distance MM", "eyes both|left|right|none", "resume"); checked by ParseCommand.
struct SceneCommand {
    enum Kind { Gaze, Saccade, Closed, Distance, Eyes, Resume } kind = Resume;
    double a = 0.0, b = 0.0, c = 0.0;
    bool bLeft = true, bRight = true;
};
std::optional<SceneCommand> ParseCommand(const std::string& text, ScreenPixels screen);

// Commands posted from the command socket, seen by every scene in posting order.
class SceneCommands {
public:
    void Post(const SceneCommand& command);
    // The commands after the first `seen`; updates `seen`.
    std::vector<SceneCommand> Since(size_t& seen) const;

private:
    mutable std::mutex m_lock;
    std::vector<SceneCommand> m_commands;
};

class GazeScene {
public:
    // Exactly one of script and replay is used (the replay when it has rows). `overrideNoise`
    // is the noise of live gaze commands; `seed` makes the noise repeatable.
    GazeScene(GazeScript script, std::optional<GazeReplay> replay, double overrideNoisePx,
              uint32_t seed, const SceneCommands& commands);

    // The state at stream time t (called with increasing t).
    GazeState At(double tMs);

private:
    void Apply(const SceneCommand& command, double tMs);
    double Noise(double px);

    GazeScript m_script;
    std::optional<GazeReplay> m_replay;
    double m_overrideNoisePx;
    std::mt19937 m_random;
    const SceneCommands& m_commands;
    size_t m_seenCommands = 0;
    GazeState m_last;

    // Live overrides.
    bool m_bGazeOverride = false;
    double m_fromX = 0.0, m_fromY = 0.0, m_toX = 0.0, m_toY = 0.0, m_moveT0 = 0.0, m_moveT1 = 0.0;
    double m_closedUntil = -1.0;
    std::optional<double> m_distance;
    std::optional<std::pair<bool, bool>> m_eyes;
};

}  // namespace sim_eyegaze
