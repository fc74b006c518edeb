// The simulated tracker's data thread: while a callback is registered and data is enabled it
// calls back at the configured rate with gaze samples (and, if asked, gaze points), reports
// selecting blinks, and sends camera pictures now and then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EyegazeRecords.h"
#include "GazeScene.h"
#include "sim/Control.h"

namespace sim_eyegaze {

// What the service told the device through eCtlSetParameter and the stream needs.
struct StreamParameters {
    std::atomic<int> selectionMode{0};  // 2: blinks select
    std::atomic<int> blinkMinMs{300};
    std::atomic<int> blinkMaxMs{800};
    std::atomic<int> screenWidth{0};  // from the geometry block; 0 until one was sent
    std::atomic<int> screenHeight{0};
};

inline constexpr int kMinRateHz = 30;
inline constexpr int kMaxRateHz = 1200;
inline constexpr int kDefaultRateHz = 60;

// The picture the simulated camera takes: 300 rows of 496 grey bytes, stored bottom row first.
std::vector<uint8_t> CameraPicture(const GazeState& state, double tMs, ScreenPixels screen);

// The gaze sample a tracker of this kind reports for a state (Tobii: eye positions in the
// track box, 0..1; others: millimetres from the tracker).
GazeSample SampleOf(const GazeState& state, int64_t timestampUs, bool tobiiPositions);

class GazeStream {
public:
    // `keyPrefix` is the device's control prefix ("" or "secondary.").
    GazeStream(sim::Control& control, std::string keyPrefix, bool tobiiPositions,
               StreamParameters& parameters, const SceneCommands& commands);
    ~GazeStream();
    GazeStream(const GazeStream&) = delete;
    GazeStream& operator=(const GazeStream&) = delete;

    // Runs while there is a callback and data is enabled; stops (and waits) otherwise.
    void Update(TrackerCallback callback, bool bEnabled);

    // From the command socket: a callback of this type right now (blink selection, camera
    // picture), if the stream runs. False when it does not.
    bool RaiseNow(int type);

private:
    struct Settings {
        int rateHz = kDefaultRateHz;
        bool bSamples = true;
        std::string probe;  // file for the per-sample probe records; empty: no probe
        bool bGazePoints = false;
        bool bStall = false;
        double cameraHz = 1.0;
        size_t cameraBytes = kCameraImageBytes;
        std::string script;
        std::string replay;
        double noisePx = 0.0;
        uint32_t seed = 1;
        ScreenPixels screen;
    };
    Settings ReadSettings();
    std::unique_ptr<GazeScene> MakeScene(const Settings& settings);
    void Run(TrackerCallback callback);
    void Start(TrackerCallback callback);
    void Stop();
    void SendPicture(TrackerCallback callback, const GazeState& state, double tMs,
                     const Settings& settings);

    sim::Control& m_control;
    std::string m_prefix;
    bool m_bTobiiPositions;
    StreamParameters& m_parameters;
    const SceneCommands& m_commands;

    std::mutex m_lock;  // guards the thread's lifecycle and the stop flag
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::thread m_thread;
    TrackerCallback m_running = nullptr;

    // The latest state and picture settings, for RaiseNow.
    std::mutex m_stateLock;
    GazeState m_lastState;
    double m_lastTimeMs = 0.0;
    Settings m_lastSettings;
};

}  // namespace sim_eyegaze
