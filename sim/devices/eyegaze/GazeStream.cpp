/*
 * Runs the simulated tracker's data stream on its own thread. At the configured rate the thread
 * asks a GazeScene for the person's state, turns it into gaze samples, gaze points, blink
 * selections and camera pictures, and passes them to the registered callback. Update starts,
 * restarts or stops the thread as the callback and the data switch change; Stop sets a flag under
 * m_lock and wakes the thread, which waits for each tick on that same lock. Settings come from the
 * control keys, reread about every 100 ms, and may rebuild the scene or restart the tick count.
 * The latest state is kept under m_stateLock for RaiseNow.
 */
#include "GazeStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace sim_eyegaze {

namespace {

using Clock = std::chrono::steady_clock;

// How often Run rereads the control keys; changes take effect within about this long.
constexpr auto kSettingsPeriod = std::chrono::milliseconds(100);

// The demonstration: fixations on the screen's corners and centre with saccades between them,
// a short blink, a long closure and two distance changes; repeats every 16 seconds or so.
constexpr const char* kDemoScript =
    "noise 6; fixate 50% 50% 1500; saccade 20% 25% 45; fixate 20% 25% 1200;"
    "saccade 80% 25% 60; fixate 80% 25% 1000; blink 150; fixate 80% 25% 700;"
    "saccade 80% 75% 45; fixate 80% 75% 1200; distance 700 1500; saccade 20% 75% 60;"
    "fixate 20% 75% 1000; close 1500; fixate 20% 75% 600; distance 600 1500;"
    "saccade 50% 50% 45";

// Paints the pixels of an axis-aligned ellipse with one byte value, clipped to the image; `rows`
// must hold kCameraImageRows rows of kCameraImageRowBytes one-byte pixels.
void FillEllipse(std::vector<uint8_t>& rows, double cx, double cy, double rx, double ry,
                 uint8_t value) {
    const int width = static_cast<int>(kCameraImageRowBytes);
    const int height = static_cast<int>(kCameraImageRows);
    for (int y = std::max(0, static_cast<int>(cy - ry)); y <= std::min(height - 1, int(cy + ry));
         ++y) {
        for (int x = std::max(0, static_cast<int>(cx - rx)); x <= std::min(width - 1, int(cx + rx));
             ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            // Stored bottom row first: picture row y is memory row 299 - y.
            if (dx * dx + dy * dy <= 1.0)
                rows[(height - 1 - y) * kCameraImageRowBytes + static_cast<size_t>(x)] = value;
        }
    }
}

// For measuring the service: each sample gets a sequence number as its gaze point (x = n mod
// 1000, y = n / 1000), and the send time and the time spent in the callback are kept and written,
// one line "sequence timestamp_us send_ns callback_ns" a sample, when the stream stops.
class ProbeLog {
public:
    // An empty path leaves the log inactive, and it writes nothing.
    explicit ProbeLog(std::string path) : m_path(std::move(path)) {}
    ~ProbeLog() {
        if (m_path.empty()) return;
        // Writes beside the target and renames, so the file under its final name appears only when
        // complete.
        std::ofstream file(m_path + ".part");
        for (const Record& r : m_records)
            file << r.sequence << ' ' << r.timestampUs << ' ' << r.sendNs << ' ' << r.callbackNs
                 << '\n';
        file.close();
        std::rename((m_path + ".part").c_str(), m_path.c_str());
    }
    bool Active() const { return !m_path.empty(); }
    // Marks the sample as the next probe and calls back, timing the call.
    void Send(TrackerCallback callback, GazeSample sample) {
        // Sequence numbers count the probes sent so far from 0: probe 2345 carries the gaze point
        // (345, 2). The sample is a copy, so forcing it valid changes nothing outside.
        const int64_t sequence = static_cast<int64_t>(m_records.size());
        sample.bValid = 1;
        sample.iGazeX = static_cast<int32_t>(sequence % 1000);
        sample.iGazeY = static_cast<int32_t>(sequence / 1000);
        // sendNs is a steady clock reading, comparable only with other steady clock readings;
        // callbackNs is how long the callback took.
        const auto before = Clock::now();
        callback(eEvtGazeSample, reinterpret_cast<intptr_t>(&sample), 0);
        const auto after = Clock::now();
        m_records.push_back(
            {sequence, sample.llTimestamp,
             std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch())
                 .count(),
             std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count()});
    }

private:
    struct Record {
        int64_t sequence, timestampUs, sendNs, callbackNs;
    };
    std::string m_path;
    std::vector<Record> m_records;
};

}  // namespace

// Starts as uniform gray 40 and is painted back to front, each ellipse over the earlier ones: the
// face, then for each eye either a lid or the eye, pupil and glint.
std::vector<uint8_t> CameraPicture(const GazeState& state, double tMs, ScreenPixels screen) {
    std::vector<uint8_t> picture(kCameraImageBytes, 40);
    // Nearer looks bigger: 600 mm gives scale 1, 1200 mm gives 0.5 and 300 mm gives 2; distances
    // outside 300–1200 mm are clamped.
    const double scale = 600.0 / std::clamp(state.distanceMm, 300.0, 1200.0);
    // The head drifts up to 20 pixels sideways, with a period of 2π·2700 ms, about 17 s.
    const double sway = 20.0 * std::sin(tMs / 2700.0);
    // The pupil shifts with the gaze's offset from the screen centre: at scale 1 the right edge
    // moves it 8 pixels right and the bottom edge 5 pixels down; max guards against a zero screen
    // size.
    const double lookX = (state.x / std::max(screen.width, 1) - 0.5) * 16.0 * scale;
    const double lookY = (state.y / std::max(screen.height, 1) - 0.5) * 10.0 * scale;
    FillEllipse(picture, 248 + sway, 160, 200 * scale, 130 * scale, 90);  // face
    const bool found[2] = {state.bLeftFound, state.bRightFound};
    for (int eye = 0; eye < 2; ++eye) {
        const double cx = 248 + sway + (eye == 0 ? -85 : 85) * scale, cy = 130;
        // An eye the tracker misses is drawn shut; the lid's height of 3 pixels does not scale.
        if (!found[eye]) {
            FillEllipse(picture, cx, cy, 38 * scale, 3, 30);  // a closed lid
            continue;
        }
        FillEllipse(picture, cx, cy, 38 * scale, 20 * scale, 200);
        FillEllipse(picture, cx + lookX, cy + lookY, 11 * scale, 11 * scale, 20);
        FillEllipse(picture, cx + lookX + 3, cy + lookY - 3, 2.5, 2.5, 255);  // glint
    }
    return picture;
}

// Starts from a zeroed GazeSample, so an unfound eye's fields, an invalid state's gaze point and
// the distance when no eye is found all stay 0.
GazeSample SampleOf(const GazeState& state, int64_t timestampUs, bool tobiiPositions) {
    GazeSample sample{};
    sample.llTimestamp = timestampUs;
    const double t = static_cast<double>(timestampUs) / 1000.0;
    // The same sway as CameraPicture's, here as a fraction from -1 to 1.
    const double sway = std::sin(t / 2700.0);
    const double distance = state.distanceMm;
    auto place = [&](bool found, double side, double& porX, double& porY, double& pupil, double& x,
                     double& y, double& z) {
        if (!found) return;
        // Each eye's point of regard sits 4 pixels to its own side of the gaze point; the pupil is
        // 3.1 for the left eye and 3.3 for the right.
        porX = state.x + side * 4.0;
        porY = state.y;
        pupil = 3.2 + 0.1 * side;
        if (tobiiPositions) {
            // Tobii positions are normalised, with z mapping 450–800 mm onto 0–1 (600 mm gives
            // about 0.43); otherwise positions are millimetres and z is the distance itself.
            x = 0.5 + side * 0.08 + 0.03 * sway;
            y = 0.5;
            z = std::clamp((distance - 450.0) / 350.0, 0.0, 1.0);
        } else {
            x = side * 32.0 + 20.0 * sway;
            y = -10.0;
            z = distance;
        }
    };
    place(state.bLeftFound, -1.0, sample.dLeftPorX, sample.dLeftPorY, sample.dLeftPupil,
          sample.dLeftPosX, sample.dLeftPosY, sample.dLeftPosZ);
    place(state.bRightFound, 1.0, sample.dRightPorX, sample.dRightPorY, sample.dRightPupil,
          sample.dRightPosX, sample.dRightPosY, sample.dRightPosZ);
    sample.bValid = state.bValid ? 1 : 0;
    if (state.bValid) {
        // Rounded to the nearest pixel, halves away from zero.
        sample.iGazeX = static_cast<int32_t>(std::lround(state.x));
        sample.iGazeY = static_cast<int32_t>(std::lround(state.y));
    }
    if (state.bLeftFound || state.bRightFound)
        sample.iDistance = static_cast<int32_t>(std::lround(distance));
    return sample;
}

// control, parameters and commands are held by reference and must outlive the stream.
GazeStream::GazeStream(sim::Control& control, std::string keyPrefix, bool tobiiPositions,
                       StreamParameters& parameters, const SceneCommands& commands)
    : m_control(control),
      m_prefix(std::move(keyPrefix)),
      m_bTobiiPositions(tobiiPositions),
      m_parameters(parameters),
      m_commands(commands) {}

// Joins the stream thread, so the callback is not called after destruction.
GazeStream::~GazeStream() {
    Stop();
}

// Disabling data or clearing the callback stops the stream; any other change restarts it, which
// rebuilds the scene and starts stream time at 0 again. Calling with what already runs does
// nothing.
void GazeStream::Update(TrackerCallback callback, bool bEnabled) {
    const TrackerCallback wanted = bEnabled ? callback : nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (wanted == m_running) return;
    }
    // m_lock is released before Stop, which takes it itself.
    Stop();
    if (wanted != nullptr) Start(wanted);
}

// Only called after Stop, so m_thread holds no thread; assigning a new thread over a joinable one
// would terminate the program.
void GazeStream::Start(TrackerCallback callback) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStop = false;
    m_running = callback;
    m_thread = std::thread([this, callback] { Run(callback); });
}

void GazeStream::Stop() {
    // The thread is moved out under the lock and joined outside it, because Run takes m_lock to
    // wait on each tick and could not finish while the join held the lock. With no thread running
    // this only resets the flags. It must not be called on the stream thread, which cannot join
    // itself.
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
        m_running = nullptr;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) thread.join();
}

// Raises an event at once on the caller's thread with m_lock held, so the callback must not call
// Update from here. Answers false when no stream runs. A camera picture is redrawn from the last
// tick's state and settings; other types go out with both arguments 0.
bool GazeStream::RaiseNow(int type) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running == nullptr) return false;
    if (type == eEvtCameraImage) {
        std::lock_guard<std::mutex> state(m_stateLock);
        SendPicture(m_running, m_lastState, m_lastTimeMs, m_lastSettings);
    } else {
        m_running(type, 0, 0);
    }
    return true;
}

GazeStream::Settings GazeStream::ReadSettings() {
    Settings s;
    auto key = [&](const char* name) { return m_prefix + name; };
    // Device keys carry m_prefix. The rate is clamped to [kMinRateHz, kMaxRateHz], the camera rate
    // to 0–30 pictures a second (0 turns pictures off) and the camera byte count to between 0 and
    // a whole picture.
    s.rateHz = static_cast<int>(
        std::clamp<int64_t>(m_control.GetInt(key("rate"), kDefaultRateHz), kMinRateHz, kMaxRateHz));
    s.bSamples = m_control.GetBool(key("samples"), true);
    s.bGazePoints = m_control.GetBool(key("gaze_points"), false);
    s.probe = m_control.GetString(key("probe"), "");
    s.bStall = m_control.GetBool(key("stall"), false);
    s.cameraHz =
        static_cast<double>(std::clamp<int64_t>(m_control.GetInt(key("camera_hz"), 1), 0, 30));
    s.cameraBytes = static_cast<size_t>(std::clamp<int64_t>(
        m_control.GetInt(key("camera_bytes"), static_cast<int64_t>(kCameraImageBytes)), 0,
        static_cast<int64_t>(kCameraImageBytes)));
    // The scene is the person's, the same for both devices.
    s.script = m_control.GetString("script", kDemoScript);
    s.replay = m_control.GetString("replay", "");
    // Negative noise reads as 0.
    s.noisePx = static_cast<double>(std::max<int64_t>(m_control.GetInt("noise", 0), 0));
    s.seed = static_cast<uint32_t>(m_control.GetInt("seed", 1));
    s.screen = ParseScreen(m_control.GetString("screen", "1920x1080"));
    // A screen size set through the parameters wins over the key when both of its sides are
    // positive.
    if (m_parameters.screenWidth.load() > 0 && m_parameters.screenHeight.load() > 0)
        s.screen = {m_parameters.screenWidth.load(), m_parameters.screenHeight.load()};
    return s;
}

// A replay that cannot load is reported on stderr and the script is used instead; an unreadable
// script is reported and replaced by the empty script, which always parses to a 1000 ms hold at
// the screen centre.
std::unique_ptr<GazeScene> GazeStream::MakeScene(const Settings& settings) {
    std::optional<GazeReplay> replay;
    if (!settings.replay.empty()) {
        std::string error;
        replay = GazeReplay::Load(settings.replay, &error);
        if (!replay) std::fprintf(stderr, "KVXEyegazeLib: %s\n", error.c_str());
    }
    std::string error;
    std::optional<GazeScript> script = GazeScript::Parse(settings.script, settings.screen, &error);
    if (!script) {
        std::fprintf(stderr, "KVXEyegazeLib: %s\n", error.c_str());
        script = GazeScript::Parse("", settings.screen);
    }
    return std::make_unique<GazeScene>(std::move(*script), std::move(replay), settings.noisePx,
                                       settings.seed, m_commands);
}

void GazeStream::SendPicture(TrackerCallback callback, const GazeState& state, double tMs,
                             const Settings& settings) {
    const std::vector<uint8_t> picture = CameraPicture(state, tMs, settings.screen);
    // Sends the last cameraBytes bytes; since rows are stored bottom first, a shortened picture
    // keeps its top. The record points into locals, which are valid only during the callback.
    CameraImageRecord record{static_cast<int32_t>(kCameraImageRowBytes),
                             static_cast<int32_t>(kCameraImageRows),
                             picture.data() + (picture.size() - settings.cameraBytes),
                             static_cast<uint32_t>(settings.cameraBytes)};
    callback(eEvtCameraImage, reinterpret_cast<intptr_t>(&record), eImageEyeCamera);
}

void GazeStream::Run(TrackerCallback callback) {
    // Settings and the scene belong to this thread; the probe log is written when Run returns.
    Settings settings = ReadSettings();
    std::unique_ptr<GazeScene> scene = MakeScene(settings);
    ProbeLog probe(settings.probe);
    auto nextSettings = Clock::now() + kSettingsPeriod;

    // Ticks are counted from the start of the current rate; timestamps continue across rates.
    auto rateStart = Clock::now();
    int64_t rateStartUs = 0;
    int64_t tick = 0;
    double nextPictureMs = 0.0;
    double closedSinceMs = -1.0;
    for (;;) {
        // The period and the timestamp step use integer division: 60 Hz gives 16,666,666 ns and
        // 16,666 µs.
        const auto period = std::chrono::nanoseconds(1'000'000'000 / settings.rateHz);
        auto deadline = rateStart + period * tick;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Sleeps until the tick's deadline or until Stop; a stop returns at once and ends the
            // thread.
            if (m_wake.wait_until(guard, deadline, [&] { return m_bStop; })) return;
        }
        // A stream that fell behind skips the ticks it missed instead of rushing through them.
        const auto late = Clock::now() - deadline;
        // For example, waking 50 ms late at 60 Hz adds 3 ticks, so the timestamps jump by three
        // steps.
        if (late > period) tick += late / period;

        const int64_t timestampUs = rateStartUs + tick * (1'000'000 / settings.rateHz);
        const double tMs = static_cast<double>(timestampUs) / 1000.0;
        // The scene advances even while stalled, so the stream resumes at the current stream time.
        const GazeState state = scene->At(tMs);
        {
            // Kept for RaiseNow, which reads them from another thread.
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_lastState = state;
            m_lastTimeMs = tMs;
            m_lastSettings = settings;
        }
        // A stall sends nothing: no samples, points, blink selections or pictures.
        if (!settings.bStall) {
            const GazeSample sample = SampleOf(state, timestampUs, m_bTobiiPositions);
            // With a probe path set, samples carry sequence numbers in place of the gaze point.
            if (settings.bSamples && probe.Active())
                probe.Send(callback, sample);
            else if (settings.bSamples)
                callback(eEvtGazeSample, reinterpret_cast<intptr_t>(&sample), 0);
            // Send changes only its copy, so gaze points still carry the real gaze, and only for
            // valid samples.
            if (settings.bGazePoints && sample.bValid)
                callback(eEvtGazePoint, sample.iGazeX, sample.iGazeY);

            // A closure that ends within the blink durations selects, when blinks select.
            const bool closed = !state.bLeftFound && !state.bRightFound;
            // closedSinceMs is -1 while an eye is found; a closure is timed in stream time from
            // its first closed tick to its first open one, so closed at 1000 ms and open at 1150
            // ms is 150 ms.
            if (closed && closedSinceMs < 0) closedSinceMs = tMs;
            if (!closed && closedSinceMs >= 0) {
                const double duration = tMs - closedSinceMs;
                closedSinceMs = -1.0;
                // Selection mode 2 turns blink selection on, and both duration bounds are
                // inclusive.
                if (m_parameters.selectionMode.load() == 2 &&
                    duration >= m_parameters.blinkMinMs.load() &&
                    duration <= m_parameters.blinkMaxMs.load())
                    callback(eEvtBlinkSelection, 0, 0);
            }
            // Pictures follow stream time: at 1 Hz there is one every 1000 ms, the first on the
            // first tick that is not stalled.
            if (settings.cameraHz > 0 && tMs >= nextPictureMs) {
                SendPicture(callback, state, tMs, settings);
                nextPictureMs = tMs + 1000.0 / settings.cameraHz;
            }
        }
        ++tick;

        if (Clock::now() >= nextSettings) {
            Settings fresh = ReadSettings();
            // A new scene does not apply commands posted before it, so live overrides in force are
            // dropped when a scene key changes.
            if (fresh.script != settings.script || fresh.replay != settings.replay ||
                fresh.noisePx != settings.noisePx || fresh.seed != settings.seed)
                scene = MakeScene(fresh);
            if (fresh.rateHz != settings.rateHz) {
                // A new rate continues one old step after the last timestamp: at 60 Hz after
                // 1,000,000 µs it starts at 1,016,666 µs, with ticks counted from now.
                rateStartUs = timestampUs + 1'000'000 / settings.rateHz;
                rateStart = Clock::now();
                tick = 0;
            }
            settings = fresh;
            nextSettings = Clock::now() + kSettingsPeriod;
        }
    }
}

}  // namespace sim_eyegaze
