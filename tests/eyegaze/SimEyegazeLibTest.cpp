// The simulated eye gaze library, loaded the way the service loads it: its journal, its
// answers by control, and the gaze stream it calls back with (rate, script, replay, blinks,
// camera pictures, stalls).
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CEyegazeLib.h"
#include "EyegazeRecords.h"
#include "sim/Control.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Every callback of the library, in order.
struct Event {
    // type is the callback's event code, and p1 and p2 are its raw arguments. The record fields
    // hold copies only for the event kinds that Collect decodes; for the rest they stay zeroed.
    int type;
    intptr_t p1, p2;
    GazeSample sample{};
    CameraImageRecord picture{};
    CalibrationPointRecord point{};
};

// Add can run on the library's streaming thread while the test thread reads, so every access holds
// m_lock. Each Add wakes any WaitFor so it can re-check its condition.
class Received {
public:
    void Add(const Event& event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    // Returns a copy, so callers can loop over the events without holding the lock.
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    // Waits (generously) until `condition` holds for the events so far.
    template <class Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> guard(m_lock);
        // The predicate is checked on entry, after each notify and after spurious wakeups, always
        // under m_lock. The result is false only if the timeout passes while the condition still
        // fails. The condition must not call Events, Add or Clear, because the mutex is not
        // recursive.
        return m_changed.wait_for(guard, timeout, [&] { return condition(m_events); });
    }
    // g_received outlives each test, so SetUp and the looping cases clear it before a new stream
    // starts.
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A global, because Collect is handed to the library as a bare function address with no context
// argument to reach a fixture.
Received g_received;

void Collect(int type, intptr_t p1, intptr_t p2) {
    Event event{type, p1, p2};
    // The records behind p1 are copied during the callback, so later checks never read through the
    // library's pointer. A gaze sample is copied as 120 bytes.
    if (type == eEvtGazeSample) std::memcpy(&event.sample, reinterpret_cast<void*>(p1), 120);
    if (type == eEvtCameraImage) event.picture = *reinterpret_cast<const CameraImageRecord*>(p1);
    if (type == eEvtCalibrationPoint)
        event.point = *reinterpret_cast<const CalibrationPointRecord*>(p1);
    g_received.Add(event);
}

size_t CountOf(const std::vector<Event>& events, int type) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                             [&](const Event& e) { return e.type == type; }));
}

// A missing file gives an empty vector, because the first getline fails at once.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// One control folder for the whole program: the library binds its command socket there on
// its first factory call and keeps it while it is loaded.
const fs::path& ControlFolder() {
    // The static local runs mkdtemp and setenv only on the first call. mkdtemp replaces XXXXXX
    // with a unique new directory, and every later call returns that same folder.
    static const fs::path folder = [] {
        char pattern[] = "/tmp/sim-eyegaze-XXXXXX";
        fs::path made = mkdtemp(pattern);
        setenv("KVX_SIM_CONTROL", made.c_str(), 1);
        return made;
    }();
    return folder;
}

using Factory = bool (*)(CEyegazeLib**);

Factory LoadFactory() {
    // The library is opened once per process and never closed, so its command socket in the
    // control folder stays bound for every test.
    static void* module = dlopen(ORRELIN_LIB_DIR "/libKVXEyegazeLib.so", RTLD_NOW | RTLD_LOCAL);
    // Returns null if either the library or the bGetEyegazeObject symbol is missing. SetUp then
    // fails and prints dlerror.
    return module ? reinterpret_cast<Factory>(dlsym(module, "bGetEyegazeObject")) : nullptr;
}

class SimEyegaze : public ::testing::Test {
protected:
    void SetUp() override {
        // Called first so KVX_SIM_CONTROL is set before LoadFactory can load the library in the
        // first test.
        ControlFolder();
        // The journal is named after the current test, so each test reads only its own calls. The
        // variable is set before any Device call, so the factory call is the journal's first line.
        journal = ControlFolder() /
                  (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   ".journal");
        setenv("KVX_SIM_JOURNAL_KVXEyegazeLib", journal.c_str(), 1);
        // An empty conf resets whatever settings the previous test left in the shared folder.
        WriteConf("");
        g_received.Clear();
        factory = LoadFactory();
        ASSERT_NE(factory, nullptr) << dlerror();
    }
    void TearDown() override {
        // Data is disabled before each Release, so the stream has stopped calling Collect by the
        // time the device is released.
        for (CEyegazeLib* device : devices) {
            device->Control(eCtlEnableData, 0, 0);
            device->Release();
        }
        unsetenv("KVX_SIM_JOURNAL_KVXEyegazeLib");
    }

    void WriteConf(const std::string& text) {
        // Written to a side file and renamed over the conf, so the library, which reads its
        // settings while streaming, never sees a half-written file. A rename within one POSIX
        // filesystem replaces the target atomically.
        const fs::path next = ControlFolder() / "KVXEyegazeLib.conf.new";
        std::ofstream(next) << text;
        fs::rename(next, ControlFolder() / "KVXEyegazeLib.conf");
    }
    std::string Command(const std::string& command) {
        // When SendCommand returns no reply, the result is "no answer", so a missing reply shows
        // up as a plain string mismatch.
        return sim::SendCommand(ControlFolder(), "KVXEyegazeLib", command).value_or("no answer");
    }

    CEyegazeLib* Device() {
        CEyegazeLib* device = nullptr;
        // EXPECT rather than ASSERT, so when the factory call fails this still returns, with null.
        EXPECT_TRUE(factory(&device));
        // Every device is recorded so TearDown disables and releases it.
        if (device != nullptr) devices.push_back(device);
        return device;
    }
    CEyegazeLib* Streaming() {
        CEyegazeLib* device = Device();
        // The callback is set before data is enabled, so the very first sample already reaches
        // Collect.
        device->Control(eCtlSetCallback, reinterpret_cast<intptr_t>(&Collect), 0);
        device->Control(eCtlEnableData, 1, 0);
        return device;
    }

    Factory factory = nullptr;
    fs::path journal;
    std::vector<CEyegazeLib*> devices;
};

TEST_F(SimEyegaze, JournalsEveryCallWithAddressesAsPtr) {
    CEyegazeLib* device = Device();
    bool present = false;
    char model[kModelTextBytes] = {};
    device->GetName();
    device->Control(eCtlQueryPresent, reinterpret_cast<intptr_t>(&present), 0);
    device->Control(eCtlConnect, 1, 0);
    device->Control(eCtlSetParameter, ePrmBlinkMax, 800);
    device->Control(eCtlSetParameter, ePrmApiLog, 0);
    device->Control(eCtlQueryModel, reinterpret_cast<intptr_t>(model), kModelTextBytes);
    device->Control(eCtlSetCallback, 0, 0);
    EXPECT_EQ(device->GetSecondary(), nullptr);
    // The journal has one line per call, in call order, starting with the factory. Address
    // arguments are written as ptr, or null when zero, and plain numbers are written as given.
    EXPECT_THAT(ReadLines(journal),
                ElementsAre("bGetEyegazeObject(ptr)", "GetName()", "Control(3, ptr, 0)",
                            "Control(5, 1, 0)", "Control(20, 23, 800)", "Control(20, 29, null)",
                            "Control(32, ptr, 20)", "Control(18, null, 0)", "GetSecondary()"));
    EXPECT_TRUE(present);
    // With an empty conf, the present flag comes back true and the model text is the default.
    EXPECT_STREQ(model, "IS5_Base_KVX");
}

TEST_F(SimEyegaze, NameAndSecondaryComeFromTheControl) {
    // The conf is newline-separated key = value pairs, and the secondary.* keys configure the
    // second device.
    WriteConf(
        "name = SMI RED\nGetSecondary = 1\nsecondary.name = Tobii B\nsecondary.present = 0\n");
    CEyegazeLib* device = Device();
    EXPECT_EQ(std::u16string(device->GetName()), u"SMI RED");
    CEyegazeLib* secondary = device->GetSecondary();
    ASSERT_NE(secondary, nullptr);
    // The secondary is not made by the factory, so it is added here for TearDown to release.
    devices.push_back(secondary);
    EXPECT_EQ(std::u16string(secondary->GetName()), u"Tobii B");
    bool present = true;
    secondary->Control(eCtlQueryPresent, reinterpret_cast<intptr_t>(&present), 0);
    EXPECT_FALSE(present);
    // The secondary's calls go into the same journal, each prefixed with "secondary.".
    EXPECT_THAT(ReadLines(journal),
                ElementsAre("bGetEyegazeObject(ptr)", "GetName()", "GetSecondary()",
                            "secondary.GetName()", "secondary.Control(3, ptr, 0)"));
}

TEST_F(SimEyegaze, AnswersByControl) {
    struct Case {
        std::string conf;
        int code;
        int result;
        bool flag;  // the out-flag of the code, where it has one
    } cases[] = {
        {"", eCtlQueryConnected, 0, false},
        {"Control.1 = 1", eCtlQueryConnected, 1, false},
        {"", eCtlQueryPresent, 0, true},
        {"present = 0", eCtlQueryPresent, 0, false},
        {"Control.3 = -3", eCtlQueryPresent, -3, true},
        {"", eCtlQueryStatus, 0, false},
        {"fault = 1", eCtlQueryStatus, -5, true},
        {"name = SMIEyegaze_NG", eCtlQueryStatus, 0, true},
        {"name = SMIEyegaze_NG\nfault = 1", eCtlQueryStatus, 0, false},
        {"", eCtlQueryKeepAwake, 0, false},
        {"Control.31 = -3", eCtlQueryKeepAwake, -3, false},
        {"", 99, -3, false},
        {"Control.5 = -1", eCtlConnect, -1, false},
        {"secondary.Control.5 = -1", eCtlConnect, 0, false},
    };
    // Control.N = v forces the return of code N. secondary.Control.5 changes only the secondary,
    // so the primary's connect still returns 0. An unknown code such as 99 returns -3.
    for (const Case& c : cases) {
        // Each case writes its conf and then makes a fresh device, so no setting carries over from
        // the case before.
        WriteConf(c.conf);
        CEyegazeLib* device = Device();
        bool flag = false;
        // Codes that take an out-address get &flag, and their flag is checked. All other codes get
        // the plain number 1.
        const intptr_t a =
            IsControlAddress(c.code, 0, 0) ? reinterpret_cast<intptr_t>(&flag) : intptr_t{1};
        EXPECT_EQ(device->Control(c.code, a, 0), c.result) << c.conf << " / " << c.code;
        if (IsControlAddress(c.code, 0, 0)) {
            EXPECT_EQ(flag, c.flag) << c.conf << " / " << c.code;
        }
    }
}

TEST_F(SimEyegaze, TheModelIsCutToTheBuffer) {
    WriteConf("model = IS5_Large_KVX_with_a_long_name");
    CEyegazeLib* device = Device();
    char model[8];
    // Filled with 'x' so that only a terminator written by the library lets STREQ stop. Eight
    // bytes hold seven characters plus that terminator.
    std::memset(model, 'x', sizeof(model));
    EXPECT_EQ(device->Control(eCtlQueryModel, reinterpret_cast<intptr_t>(model), 8), 0);
    EXPECT_STREQ(model, "IS5_Lar");
}

TEST_F(SimEyegaze, CallsBackAtTheConfiguredRateWithTheScriptedGaze) {
    // At 240 Hz one period is 1,000,000 / 240 = 4166.67 µs, so timestamps are multiples of 4166
    // µs. camera_hz = 0 turns pictures off, so only gaze samples arrive.
    WriteConf("rate = 240\ncamera_hz = 0\nscript = fixate 100 200 1000\n");
    const auto started = std::chrono::steady_clock::now();
    CEyegazeLib* device = Streaming();
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return CountOf(e, eEvtGazeSample) >= 48; }));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    device->Control(eCtlEnableData, 0, 0);
    // The count is taken after data is disabled. After a 50 ms pause it must not have grown.
    const size_t count = g_received.Events().size();

    std::vector<int64_t> timestamps;
    for (const Event& e : g_received.Events()) {
        // Every event must be a gaze sample, because pictures are off and nothing else was
        // enabled.
        ASSERT_EQ(e.type, eEvtGazeSample);
        EXPECT_EQ(e.sample.iGazeX, 100);
        EXPECT_EQ(e.sample.iGazeY, 200);
        EXPECT_EQ(e.sample.bValid, 1);
        EXPECT_GT(e.sample.dLeftPupil, 0.0);
        timestamps.push_back(e.sample.llTimestamp);
    }
    EXPECT_EQ(timestamps[0] % 4166, 0);
    for (size_t i = 1; i < timestamps.size(); ++i) {
        ASSERT_GT(timestamps[i], timestamps[i - 1]);
        ASSERT_EQ(timestamps[i] % 4166, 0) << "ticks of 1/240 s";
    }
    // Never faster than the rate: 47 periods have passed at least.
    EXPECT_GE(elapsed, std::chrono::microseconds(47 * 4166));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_received.Events().size(), count) << "nothing after data was disabled";
}

TEST_F(SimEyegaze, RatesAreKeptBetween30And1200) {
    for (auto [conf, step] :
         std::vector<std::pair<std::string, int64_t>>{{"rate = 5000", 833}, {"rate = 10", 33333}}) {
        WriteConf(conf + "\ncamera_hz = 0\n");
        // Cleared for each case so that samples from the previous case's stream are not counted.
        g_received.Clear();
        CEyegazeLib* device = Streaming();
        ASSERT_TRUE(g_received.WaitFor([](auto& e) { return e.size() >= 4; }));
        device->Control(eCtlEnableData, 0, 0);
        // Every timestamp is a tick of the kept rate (a slow machine may skip ticks).
        for (const Event& e : g_received.Events())
            EXPECT_EQ(e.sample.llTimestamp % step, 0) << conf << " at " << e.sample.llTimestamp;
    }
}

TEST_F(SimEyegaze, ReplaysAGazeFileRowByRow) {
    const fs::path file = ControlFolder() / "replay.csv";
    std::ofstream(file) << "# three rows, then again\n"
                           "time_ms,gaze_x,gaze_y,valid,left_pupil,right_pupil,distance_mm\n"
                           "0,10,20,1,3.1,3.2,600\n"
                           "50,30,40,1,3.1,0,650\n"
                           "100,0,0,0,0,0,0\n";
    // At 100 Hz a sample comes every 10 ms, so 20 samples span about 200 ms, more than one 150 ms
    // pass through the file.
    WriteConf("rate = 100\ncamera_hz = 0\nreplay = " + file.string() + "\n");
    CEyegazeLib* device = Streaming();
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return e.size() >= 20; }));
    device->Control(eCtlEnableData, 0, 0);
    for (const Event& e : g_received.Events()) {
        // The file repeats every 150 ms (its last row lasts one row step, 50 ms).
        const int64_t t = (e.sample.llTimestamp / 1000) % 150;
        SCOPED_TRACE(t);
        if (t < 50) {
            EXPECT_EQ(e.sample.iGazeX, 10);
            EXPECT_EQ(e.sample.iDistance, 600);
            EXPECT_GT(e.sample.dRightPupil, 0.0);
        } else if (t < 100) {
            EXPECT_EQ(e.sample.iGazeY, 40);
            EXPECT_EQ(e.sample.iDistance, 650);
            EXPECT_EQ(e.sample.dRightPupil, 0.0) << "right eye not found";
        } else {
            EXPECT_EQ(e.sample.bValid, 0);
            EXPECT_EQ(e.sample.iDistance, 0);
        }
    }
}

TEST_F(SimEyegaze, ABlinkWithinTheDurationsSelects) {
    WriteConf("rate = 100\ncamera_hz = 0\nscript = fixate 500 500 1000\n");
    CEyegazeLib* device = Streaming();
    device->Control(eCtlSetParameter, ePrmBlinkMin, 300);
    device->Control(eCtlSetParameter, ePrmBlinkMax, 800);
    device->Control(eCtlSetParameter, ePrmSelectionMode, 2);
    // Waits until the stream is running, so open-eye samples come before the closure.
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return e.size() >= 2; }));
    // 400 ms lies within the 300 to 800 ms limits set above, so exactly one selection is expected.
    EXPECT_EQ(Command("blink 400"), "ok");
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return CountOf(e, eEvtBlinkSelection) == 1; }));
    const auto events = g_received.Events();
    // In stream time the eyes were closed for 400 ms (the sample ticks are 10 ms).
    int64_t closedAt = -1, openedAt = -1;
    size_t opened = 0;
    for (size_t i = 0; i < events.size() && openedAt < 0; ++i) {
        const Event& e = events[i];
        if (e.type != eEvtGazeSample) continue;
        // The first invalid sample marks the closing, and the first valid one after it marks the
        // opening. The loop stops once the opening is found.
        if (e.sample.bValid == 0 && closedAt < 0) closedAt = e.sample.llTimestamp;
        if (e.sample.bValid != 0 && closedAt >= 0) {
            openedAt = e.sample.llTimestamp;
            opened = i;
        }
    }
    ASSERT_GE(closedAt, 0);
    // 400 ms is 400,000 µs, exactly 40 sample ticks of 10 ms.
    EXPECT_EQ(openedAt - closedAt, 400000);
    ASSERT_LT(opened + 1, events.size());
    EXPECT_EQ(events[opened + 1].type, eEvtBlinkSelection) << "right after the first open sample";

    EXPECT_EQ(Command("blink 100"), "ok");  // too short to select
    EXPECT_EQ(Command("blink 1500"), "ok");
    // 100 ms is below the 300 ms minimum and 1500 ms is above the 800 ms maximum. 200 more events
    // at 100 Hz take about 2 s, enough for both blinks to end, so the count must stay at 1.
    ASSERT_TRUE(g_received.WaitFor([&](auto& e) { return e.size() >= events.size() + 200; }));
    EXPECT_EQ(CountOf(g_received.Events(), eEvtBlinkSelection), 1u);
}

TEST_F(SimEyegaze, LiveGazeCommandsMoveTheGaze) {
    // On a 1000x800 screen, 10% of 1000 is 100 and 50% of 800 is 400.
    WriteConf("rate = 100\ncamera_hz = 0\nscript = fixate 500 500 1000\nscreen = 1000x800\n");
    Streaming();
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return !e.empty(); }));
    EXPECT_EQ(Command("gaze 10% 50%"), "ok");
    // The wait checks the latest event, because samples taken before the command still show the
    // script's 500.
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return e.back().sample.iGazeX == 100; }));
    EXPECT_EQ(g_received.Events().back().sample.iGazeY, 400);
    EXPECT_EQ(Command("eyes left"), "ok");
    // "eyes left" zeroes the right pupil while the sample stays valid.
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return e.back().sample.dRightPupil == 0.0; }));
    EXPECT_EQ(g_received.Events().back().sample.bValid, 1);
    EXPECT_EQ(Command("resume"), "ok");
    // resume returns to the scripted fixation at (500, 500).
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return e.back().sample.iGazeX == 500; }));
    // Unknown words and malformed arguments such as "gaze 1" get the same error answer.
    EXPECT_EQ(Command("stare"), "error: unknown command");
    EXPECT_EQ(Command("gaze 1"), "error: unknown command");
}

TEST_F(SimEyegaze, GazePointsAndClicksOnRequest) {
    WriteConf("rate = 100\ncamera_hz = 0\ngaze_points = 1\nscript = fixate 7 8 1000\n");
    // The device here only opens the command socket. With nothing streaming, "click" answers with
    // an error.
    Device();  // the first factory call opens the command socket
    EXPECT_EQ(Command("click"), "error: no device is streaming");
    Streaming();
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return CountOf(e, eEvtGazePoint) >= 2; }));
    for (const Event& e : g_received.Events())
        if (e.type == eEvtGazePoint) {
            // For gaze points, p1 and p2 carry the screen coordinates of the scripted fixation.
            EXPECT_EQ(std::make_pair(e.p1, e.p2), std::make_pair(7L, 8L));
        }
    EXPECT_EQ(Command("click"), "ok");
    // Counted straight after the reply, with no wait, so the selection has to be raised before
    // "ok" comes back.
    EXPECT_EQ(CountOf(g_received.Events(), eEvtBlinkSelection), 1u) << "raised before the reply";
}

TEST_F(SimEyegaze, CameraPicturesOfTheConfiguredSize) {
    // Pictures at 2 Hz with a payload of 1000 bytes. One picture must come within WaitFor's
    // timeout.
    WriteConf("rate = 100\ncamera_hz = 2\ncamera_bytes = 1000\n");
    Streaming();
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return CountOf(e, eEvtCameraImage) >= 1; }));
    const auto events = g_received.Events();
    const auto picture = std::find_if(events.begin(), events.end(),
                                      [](auto& e) { return e.type == eEvtCameraImage; });
    // p2 gives the picture kind, and uSize echoes camera_bytes.
    EXPECT_EQ(picture->p2, eImageEyeCamera);
    EXPECT_EQ(picture->picture.iWidth, 496);
    EXPECT_EQ(picture->picture.iHeight, 300);
    EXPECT_EQ(picture->picture.uSize, 1000u);
    EXPECT_EQ(Command("image"), "ok");
}

TEST_F(SimEyegaze, AStalledTrackerStopsCallingBack) {
    WriteConf("rate = 200\ncamera_hz = 0\n");
    Streaming();
    ASSERT_TRUE(g_received.WaitFor([](auto& e) { return e.size() >= 5; }));
    WriteConf("rate = 200\ncamera_hz = 0\nstall = 1\n");
    // The stream reads its settings every 100 ms: wait until a quiet half second.
    size_t before = 0;
    // Polls in 500 ms rounds, up to 40 rounds (20 s), and stops after the first round with no new
    // event. Samples sent before the stream re-reads its settings make the first rounds busy.
    for (int i = 0; i < 40; ++i) {
        before = g_received.Events().size();
        std::this_thread::sleep_for(500ms);
        if (g_received.Events().size() == before) break;
    }
    // Fails if all 40 rounds kept receiving events.
    EXPECT_EQ(g_received.Events().size(), before);
    // Clearing the stall must restart the callbacks, with 5 events more than before.
    WriteConf("rate = 200\ncamera_hz = 0\nstall = 0\n");
    ASSERT_TRUE(g_received.WaitFor([&](auto& e) { return e.size() >= before + 5; }));
}

// ---- Calibration ----

// The indexes of the calibration targets announced so far.
std::vector<int> TargetsSeen(const std::vector<Event>& events) {
    // Keeps order and duplicates, because a target is announced again for as long as it stays.
    std::vector<int> indexes;
    for (const Event& e : events)
        if (e.type == eEvtCalibrationPoint) indexes.push_back(e.point.iIndex);
    return indexes;
}

TEST_F(SimEyegaze, CalibrationShowsEachTargetUntilAcceptedAndKeepsItsResultInAFile) {
    // repeat_ms = 50 announces the current target again every 50 ms, which the wait for two
    // announcements relies on.
    WriteConf("calibration.repeat_ms = 50\n");
    CEyegazeLib* device = Streaming();
    device->Control(eCtlSetParameter, ePrmPointCount, 3);
    int result = -100;
    // eCtlCalibrate blocks until the calibration ends, so it runs on its own thread while this
    // thread accepts each target. result is read only after join.
    std::thread calibration([&] { result = device->Control(eCtlCalibrate, 0, 0); });
    for (int index = 1; index <= 3; ++index) {
        // Announced, and announced again while it stays.
        ASSERT_TRUE(g_received.WaitFor([&](const std::vector<Event>& events) {
            const std::vector<int> seen = TargetsSeen(events);
            return std::count(seen.begin(), seen.end(), index) >= 2;
        }));
        // progress[0] is the current target number and progress[1] the total count of targets.
        int32_t progress[3] = {};
        EXPECT_EQ(
            device->Control(eCtlQueryCalibrationProgress, reinterpret_cast<intptr_t>(progress), 0),
            0);
        EXPECT_EQ(progress[0], index);
        EXPECT_EQ(progress[1], 3);
        // Accepting moves on to the next target. After the third one, the blocked Calibrate
        // returns 0.
        EXPECT_EQ(device->Control(eCtlAcceptPoint, 0, 0), 0);
    }
    calibration.join();
    EXPECT_EQ(result, 0);
    const std::vector<Event> events = g_received.Events();
    const auto first = std::find_if(events.begin(), events.end(),
                                    [](const Event& e) { return e.type == eEvtCalibrationPoint; });
    ASSERT_NE(first, events.end());
    EXPECT_EQ(first->point.iX, 960);
    EXPECT_EQ(first->point.iY, 540);

    // The result: capacity 2 of 3 points.
    TobiiCalibrationPoint points[2] = {};
    // count goes in as the capacity (2) and comes back as the full number of points (3). Only two
    // entries are written into points.
    int32_t count = 2;
    EXPECT_EQ(device->Control(eCtlQueryCalibrationResult, reinterpret_cast<intptr_t>(points),
                              reinterpret_cast<intptr_t>(&count)),
              0);
    EXPECT_EQ(count, 3);
    EXPECT_FLOAT_EQ(points[0].fX, 0.5f);
    EXPECT_EQ(points[0].iLeftStatus, kCalibrationEyeValid);
    EXPECT_FLOAT_EQ(points[1].fX, 0.1f);

    const std::string file = (ControlFolder() / "CalData.1.tcal").string();
    EXPECT_EQ(device->Control(eCtlSaveCalibration, reinterpret_cast<intptr_t>(file.c_str()), 0), 0);
    EXPECT_EQ(Command("calibration"), "calibrated 3 points");
    // A second device loads the saved file back. First, a missing path must fail and set the last
    // error that is read next.
    CEyegazeLib* again = Device();
    const std::string missing = file + ".missing";
    EXPECT_NE(again->Control(eCtlLoadCalibration, reinterpret_cast<intptr_t>(missing.c_str()), 0),
              0);
    int32_t lastError = 0;
    again->Control(eCtlQueryLastError, reinterpret_cast<intptr_t>(&lastError), 0);
    EXPECT_EQ(lastError, 2);
    EXPECT_EQ(again->Control(eCtlLoadCalibration, reinterpret_cast<intptr_t>(file.c_str()), 0), 0);
    // The control answer names the file that was loaded and its number of points.
    EXPECT_EQ(Command("calibration"), "loaded " + file + " 3 points");
}

TEST_F(SimEyegaze, ACalibrationEndsEarlyWhenCancelledOrToldToFail) {
    struct Case {
        std::string conf;
        bool cancel;
    } cases[] = {{"", true}, {"calibration.fail = 1\n", false}};
    for (const Case& c : cases) {
        WriteConf(c.conf);
        g_received.Clear();
        CEyegazeLib* device = Streaming();
        device->Control(eCtlSetParameter, ePrmPointCount, 1);
        int result = 0;
        std::thread calibration([&] { result = device->Control(eCtlCalibrate, 0, 0); });
        ASSERT_TRUE(g_received.WaitFor(
            [&](const std::vector<Event>& events) { return !TargetsSeen(events).empty(); }));
        // A second Calibrate while the first is running returns -1 at once instead of waiting.
        EXPECT_EQ(device->Control(eCtlCalibrate, 0, 0), -1) << "one calibration at a time";
        // Either call ends the blocked Calibrate on the other thread.
        device->Control(c.cancel ? eCtlCancelCalibration : eCtlAcceptPoint, 0, 0);
        calibration.join();
        EXPECT_NE(result, 0) << c.conf;
        int32_t count = 1;
        TobiiCalibrationPoint point{};
        // After a cancelled or failed calibration, the result query fails.
        EXPECT_NE(device->Control(eCtlQueryCalibrationResult, reinterpret_cast<intptr_t>(&point),
                                  reinterpret_cast<intptr_t>(&count)),
                  0)
            << "no result";
        // Stops this device's stream before the next case starts a new one, so its samples don't
        // land after Clear.
        device->Control(eCtlEnableData, 0, 0);
    }
}

TEST_F(SimEyegaze, AnSmiResultHasDeviationsAndAPicture) {
    // auto_accept_ms = 20 accepts each target after 20 ms, so Calibrate returns on this thread
    // with no accept calls. The SMI name selects the result form that is read below.
    WriteConf("name = SMI RED\ncalibration.auto_accept_ms = 20\n");
    CEyegazeLib* device = Streaming();
    device->Control(eCtlSetParameter, ePrmPointCount, 2);
    EXPECT_EQ(device->Control(eCtlCalibrate, 0, 0), 0);
    double deviations[4] = {};
    // With a = 0, b points at four doubles that receive the deviations. With a = 1, b receives a
    // SmiCalibrationImage instead.
    EXPECT_EQ(
        device->Control(eCtlQueryCalibrationResult, 0, reinterpret_cast<intptr_t>(deviations)), 0);
    EXPECT_DOUBLE_EQ(deviations[0], 0.42);
    EXPECT_DOUBLE_EQ(deviations[3], 0.29);
    SmiCalibrationImage image{};
    EXPECT_EQ(device->Control(eCtlQueryCalibrationResult, 1, reinterpret_cast<intptr_t>(&image)),
              0);
    EXPECT_EQ(image.iWidth, 322);
    EXPECT_EQ(image.iHeight, 242);
    // Each of the 242 rows takes 968 bytes, a multiple of 4.
    EXPECT_EQ(image.uByteCount, 968u * 242u) << "rows padded to 4 bytes";
    ASSERT_NE(image.pData, nullptr);
    // The red mark is in the top rows, which come first.
    EXPECT_EQ(image.pData[2], 220);
    EXPECT_EQ(image.pData[0], 0);
}

}  // namespace
