// The IO controller in the running service with the simulated IO library: switch and key
// presses (the library's control socket) arriving as IoEvents on 7062 and as switch messages at
// a selection peer of "ov_selection_comm.sock", the outputs and virtual keys that peer sends,
// the requests' range checks, the input threads' start and stop, and the service without the
// library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../local_socket/TestSupport.h"
#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "sim/Control.h"

using namespace orrelin_test;
using test_support::RawFrame;
using ::testing::ElementsAre;
using zds::orrel::IoEvent;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

namespace {

using Lines = std::vector<std::string>;

// The two watchers below are the journal lines the simulated library writes when the service
// starts watching inputs; the last number in each matches the count of codes listed (14 switch
// codes, 8 key codes).
constexpr const char* kLibrary = "KVXIOController";
const std::string kSwitchWatcher = "CreateWatcher(2 3 4 5 6 16 17 18 19 20 21 22 23 24, 14)";
const std::string kKeyWatcher = "CreateWatcher(29 30 31 32 26 27 0 1, 8)";
// A switch message as the selection peer reads it: category 2 with a single zero payload byte;
// type 3 is a press and type 2 is a release.
const RawFrame kSwitchDown{2, 3, {0}};
const RawFrame kSwitchUp{2, 2, {0}};

// "SWITCH DOWN SW_RIGHT", "KEY UP HW_TOOLS_KEYCODE".
std::string EventText(const std::string& frame) {
    // Decodes one frame from 7062 into the short text the tests compare; a frame that does not
    // parse becomes "unparsable", so a bad frame fails the comparison instead of stopping the
    // test.
    IoEvent event;
    if (!event.ParseFromString(frame)) return "unparsable";
    if (event.type() == IoEvent::SWITCH)
        return "SWITCH " + zds::orrel::SwitchData::State_Name(event.switch_().state()) + " " +
               zds::orrel::SwitchData::SwitchType_Name(event.switch_().switch_type());
    if (event.type() == IoEvent::KEY)
        return "KEY " + zds::orrel::HardwareKeyData::State_Name(event.key().state()) + " " +
               zds::orrel::HardwareKeyData::KeyType_Name(event.key().key_type());
    // Events that are neither switches nor keys give only their type's name.
    return IoEvent::Type_Name(event.type());
}

// Builds the 8-byte payload of a selection message: `first`, then `selector`, each copied as 4
// bytes in the host's byte order.
std::vector<uint8_t> Selector(int32_t first, int32_t selector) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &first, 4);
    std::memcpy(bytes.data() + 4, &selector, 4);
    return bytes;
}

class IOService : public ::testing::Test {
protected:
    // Only the selection socket is closed here; `service` and `m_events` are released by their
    // unique_ptr.
    void TearDown() override {
        if (m_selection >= 0) ::close(m_selection);
    }

    void Start(const std::string& conf = "", SimulatedDeviceService::Library presence =
                                                 SimulatedDeviceService::Library::Present) {
        // An unloadable library still starts the service, so the readiness and socket waits below
        // hold in both cases.
        service = std::make_unique<SimulatedDeviceService>(kLibrary, conf, presence);
        ASSERT_TRUE(service->Process().WaitUntilReady());
        ASSERT_TRUE(service->Process().WaitForLine(
            "Starting internal local socket for two way selection process communication"));
        // Subscribes to 7062 before the first read is awaited, so events of the running threads
        // can reach the subscriber.
        m_events = std::make_unique<EventSubscriber>(7062);
        // The switch thread's first time-out reads every input once; the tests' journals start
        // after it.
        if (presence == SimulatedDeviceService::Library::Present)
            ASSERT_TRUE(WaitForCall("ReadAllInputs(33)"));
    }

    std::string Call(RpcData::Function func, const std::vector<Value>& args = {}) {
        return CallService(RpcHeader::IO_CONTROLLER, func, args);
    }
    std::string Command(const std::string& command) {
        return sim::SendCommand(ControlFolder(), kLibrary, command).value_or("no answer");
    }
    std::string ControlFolder() { return service->ControlFolder(); }

    // Subscribes to 7062 and connects the selection peer; presses and releases joystick select
    // until both have seen it, then forgets what arrived.
    void Connect() {
        // The peer connects to the service's temporary folder; a negative descriptor means the
        // connection failed.
        m_selection =
            test_support::connectTo(service->Process().temp() + "/ov_selection_comm.sock");
        ASSERT_GE(m_selection, 0);
        // The flags persist across rounds because the event and the frame can arrive in different
        // rounds; the poll ends only when both have been seen.
        bool bEvent = false, bFrame = false;
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                // Input 4 is the joystick select switch, which gives both an IoEvent and a switch
                // message to the peer.
                Command("press 4");
                Command("release 4");
                if (m_events->Receive(50ms)) bEvent = true;
                if (test_support::readFrame(m_selection, 50ms)) bFrame = true;
                return bEvent && bFrame;
            },
            10000ms));
        // Repeated rounds can leave extra presses queued on both channels, and Drain discards them
        // so each test starts from silence.
        Drain();
    }
    void Drain() {
        // Each loop ends only after a whole quiet window: 300 ms on 7062 and 100 ms on the
        // selection socket.
        while (m_events->Receive(300ms)) {
        }
        while (test_support::readFrame(m_selection, 100ms)) {
        }
    }

    // The next `count` events as text (fewer on time-out).
    Lines Events(size_t count, std::chrono::milliseconds timeout = 5000ms) {
        // Polls in 100 ms steps until `count` events arrive or the deadline passes; a short result
        // lets ElementsAre report what did arrive.
        Lines events;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (events.size() < count && std::chrono::steady_clock::now() < deadline)
            if (auto frame = m_events->Receive(100ms)) events.push_back(EventText(*frame));
        return events;
    }
    // True when nothing arrives on 7062 within the window; an event that arrives later is not
    // seen.
    bool NoEvent(std::chrono::milliseconds window = 300ms) { return !m_events->Receive(window); }

    std::optional<RawFrame> SelectionFrame() { return test_support::readFrame(m_selection); }
    // Selection messages use category 5; `type` selects an output (0) or a virtual key (1), as the
    // cases below show.
    bool SendSelection(int32_t type, int32_t first, int32_t selector) {
        return test_support::writeAll(m_selection,
                                      test_support::frameBytes(5, type, Selector(first, selector)));
    }

    // Waits until the journal holds `line` after what NewCalls has given so far.
    bool WaitForCall(const std::string& line) {
        // std::min keeps the start inside the vector when the journal has fewer lines than
        // `m_seen`. This does not advance `m_seen`, so a later NewCalls() still returns the line
        // found.
        return test_support::waitUntil(
            [&] {
                const Lines lines = service->JournalLines();
                return std::find(lines.begin() + std::min(m_seen, lines.size()), lines.end(),
                                 line) != lines.end();
            },
            5000ms);
    }
    Lines NewCalls() {
        // Returns the journal lines added since the previous call and marks them as seen; tests
        // call it once with the result unused to skip earlier calls.
        const Lines lines = service->JournalLines();
        Lines fresh(lines.begin() + std::min(m_seen, lines.size()), lines.end());
        m_seen = lines.size();
        return fresh;
    }

    std::unique_ptr<SimulatedDeviceService> service;
    std::unique_ptr<EventSubscriber> m_events;
    int m_selection = -1;
    // Number of journal lines already returned by NewCalls().
    size_t m_seen = 0;
};

// ---- Start-up ----

TEST_F(IOService, StartUpBindsAndWatchesSwitchesAndKeys) {
    Start();
    // Waits for exactly one first read, so the journal below holds all four start-up calls.
    ASSERT_TRUE(test_support::waitUntil([&] {
        const Lines calls = service->JournalLines();
        return std::count(calls.begin(), calls.end(), "ReadAllInputs(33)") == 1;
    }));
    Lines calls = service->JournalLines();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "bGetIOController(ptr)");
    // The two threads make their watchers in either order; the switch thread's first time-out
    // reads every input once.
    const auto at = [&](const std::string& line) {
        // Gives the line's index, or calls.size() when it is missing, so a missing key watcher
        // fails the `< 4` check.
        return std::find(calls.begin(), calls.end(), line) - calls.begin();
    };
    EXPECT_LT(at(kSwitchWatcher), at("ReadAllInputs(33)"));
    EXPECT_LT(at(kKeyWatcher), 4);
    const Lines log = service->Process().Lines();
    const auto io = std::find(log.begin(), log.end(), "Initializing IO library");
    ASSERT_NE(io, log.end());
    // The IO library is initialised between the platform and audio libraries in the service log.
    EXPECT_EQ(*(io - 1), "Initializing Platform library");
    EXPECT_EQ(*(io + 1), "Initializing audio library");
}

// ---- Switches ----

struct InputCase {
    int code;
    std::string down;  // event of the press
    std::string up;    // event of the release
    Lines outputs;     // SetOutput calls of press and release
};

// Several codes map to one switch (for example 2, 16 and 22 to SW_RIGHT). Only inputs 0 and 1 also
// drive outputs, 1 and 2, on and off with the key.
TEST_F(IOService, EveryInputCodeGivesItsEvent) {
    Start();
    Connect();
    const InputCase cases[] = {
        {6, "SWITCH DOWN SW_UP", "SWITCH UP SW_UP", {}},
        {20, "SWITCH DOWN SW_UP", "SWITCH UP SW_UP", {}},
        {5, "SWITCH DOWN SW_DOWN", "SWITCH UP SW_DOWN", {}},
        {19, "SWITCH DOWN SW_DOWN", "SWITCH UP SW_DOWN", {}},
        {21, "SWITCH DOWN SW_DOWN", "SWITCH UP SW_DOWN", {}},
        {3, "SWITCH DOWN SW_LEFT", "SWITCH UP SW_LEFT", {}},
        {17, "SWITCH DOWN SW_LEFT", "SWITCH UP SW_LEFT", {}},
        {23, "SWITCH DOWN SW_LEFT", "SWITCH UP SW_LEFT", {}},
        {2, "SWITCH DOWN SW_RIGHT", "SWITCH UP SW_RIGHT", {}},
        {16, "SWITCH DOWN SW_RIGHT", "SWITCH UP SW_RIGHT", {}},
        {22, "SWITCH DOWN SW_RIGHT", "SWITCH UP SW_RIGHT", {}},
        {4, "SWITCH DOWN SW_JSELECT", "SWITCH UP SW_JSELECT", {}},
        {18, "SWITCH DOWN SW_JSELECT", "SWITCH UP SW_JSELECT", {}},
        {24, "SWITCH DOWN SW_JSELECT", "SWITCH UP SW_JSELECT", {}},
        {0,
         "KEY DOWN HW_ONOFF_KEYCODE",
         "KEY UP HW_ONOFF_KEYCODE",
         {"SetOutput(1, 1)", "SetOutput(1, 0)"}},
        {1,
         "KEY DOWN HW_TOOLS_KEYCODE",
         "KEY UP HW_TOOLS_KEYCODE",
         {"SetOutput(2, 1)", "SetOutput(2, 0)"}},
        {26, "KEY DOWN HW_VOL_DN_KEYCODE", "KEY UP HW_VOL_DN_KEYCODE", {}},
        {27, "KEY DOWN HW_VOL_UP_KEYCODE", "KEY UP HW_VOL_UP_KEYCODE", {}},
        {29, "KEY DOWN HW_BUTTON_1_KEYCODE", "KEY UP HW_BUTTON_1_KEYCODE", {}},
        {30, "KEY DOWN HW_BUTTON_2_KEYCODE", "KEY UP HW_BUTTON_2_KEYCODE", {}},
        {31, "KEY DOWN HW_BUTTON_3_KEYCODE", "KEY UP HW_BUTTON_3_KEYCODE", {}},
        {32, "KEY DOWN HW_BUTTON_4_KEYCODE", "KEY UP HW_BUTTON_4_KEYCODE", {}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE("input " + std::to_string(c.code));
        // The expected event text tells switches from keys; only switches are sent on to the
        // selection peer.
        const bool bSwitch = c.down.starts_with("SWITCH");
        // Discards earlier calls, so the SetOutput check below covers only this case's press and
        // release.
        NewCalls();
        ASSERT_EQ(Command("press " + std::to_string(c.code)), "ok");
        EXPECT_THAT(Events(1), ElementsAre(c.down));
        if (bSwitch) EXPECT_EQ(SelectionFrame(), kSwitchDown);
        ASSERT_EQ(Command("release " + std::to_string(c.code)), "ok");
        EXPECT_THAT(Events(1), ElementsAre(c.up));
        if (bSwitch) EXPECT_EQ(SelectionFrame(), kSwitchUp);
        // Keys tell the selection program nothing.
        if (!bSwitch) EXPECT_TRUE(test_support::staysQuiet(m_selection, 100ms));
        Lines outputs;
        for (const std::string& call : NewCalls())
            if (call.starts_with("SetOutput")) outputs.push_back(call);
        EXPECT_EQ(outputs, c.outputs);
    }
    // Inputs outside both watchers give nothing.
    ASSERT_EQ(Command("press 7,25,28"), "ok");
    EXPECT_TRUE(NoEvent());
    ASSERT_EQ(Command("release 7,25,28"), "ok");
    EXPECT_TRUE(NoEvent());
}

// Inputs 2 and 16 are both SW_RIGHT, so the second press is absorbed and the later release is not
// reported again.
TEST_F(IOService, TwoCodesOfOneSwitchGoDownOnceAndUpWithTheFirstRelease) {
    Start();
    Connect();
    ASSERT_EQ(Command("press 2"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("SWITCH DOWN SW_RIGHT"));
    ASSERT_EQ(Command("press 16"), "ok");
    EXPECT_TRUE(NoEvent());
    ASSERT_EQ(Command("release 2"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("SWITCH UP SW_RIGHT"));
    ASSERT_EQ(Command("release 16"), "ok");
    EXPECT_TRUE(NoEvent());
    // The selection program saw one press and one release.
    EXPECT_EQ(SelectionFrame(), kSwitchDown);
    EXPECT_EQ(SelectionFrame(), kSwitchUp);
    EXPECT_TRUE(test_support::staysQuiet(m_selection));
}

TEST_F(IOService, ASwitchHeldAtStartIsTakenFromTheFirstRead) {
    // Held before the service starts: the first time-out reads every input once, so the switch
    // counts as down and its release is an UP. A held key is not read (keys have no first read).
    Start("held = 5, 29\n");
    Connect();
    // Connect's presses do not cause another full read; only the switch thread's first time-out
    // does.
    const Lines calls = service->JournalLines();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReadAllInputs(33)"), 1);
    ASSERT_EQ(Command("release 5"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("SWITCH UP SW_DOWN"));
    EXPECT_EQ(SelectionFrame(), kSwitchUp);
    // A key's release is reported as UP even though its press was never reported.
    ASSERT_EQ(Command("release 29"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("KEY UP HW_BUTTON_1_KEYCODE"));
}

TEST_F(IOService, HoldAndPatternPressForAWhile) {
    Start();
    Connect();
    // Holding 3 for 200 ms gives a down and an up; the pattern's four expected events show two
    // press-and-release pairs of input 29.
    ASSERT_EQ(Command("hold 3 200"), "ok");
    EXPECT_THAT(Events(2), ElementsAre("SWITCH DOWN SW_LEFT", "SWITCH UP SW_LEFT"));
    ASSERT_EQ(Command("pattern 29 150 150 2"), "ok");
    EXPECT_THAT(Events(4),
                ElementsAre("KEY DOWN HW_BUTTON_1_KEYCODE", "KEY UP HW_BUTTON_1_KEYCODE",
                            "KEY DOWN HW_BUTTON_1_KEYCODE", "KEY UP HW_BUTTON_1_KEYCODE"));
    // The simulated library accepts only codes 0 to 32, and "inputs" answers "none" once the hold
    // and the pattern have released everything.
    EXPECT_EQ(Command("press 33"), "error: input codes are 0..32");
    EXPECT_EQ(Command("inputs"), "none");
}

// ---- Requests ----

TEST_F(IOService, RequestsCheckTheirCodes) {
    Start();
    struct Case {
        RpcData::Function func;
        std::vector<Value> args;
        std::string reply;
        std::string call;  // the library call, "" for none
    };
    // Outputs 0, 41 and 44 are accepted while 42, 43, 45 and -1 are rejected; reads accept 0, 27
    // and 33 and reject 28, 32 and -1. A missing or non-integer argument gives kValueErrorReply
    // without any library call.
    const Case cases[] = {
        {RpcData::IO__ON, {Int32Value(44)}, "", "SetOutput(44, 1)"},
        {RpcData::IO__ON, {Int32Value(0)}, "", "SetOutput(0, 1)"},
        {RpcData::IO__ON, {Int32Value(41)}, "", "SetOutput(41, 1)"},
        {RpcData::IO__ON, {Int32Value(42)}, kValueErrorReply, ""},
        {RpcData::IO__ON, {Int32Value(43)}, kValueErrorReply, ""},
        {RpcData::IO__ON, {Int32Value(45)}, kValueErrorReply, ""},
        {RpcData::IO__ON, {Int32Value(-1)}, kValueErrorReply, ""},
        {RpcData::IO__ON, {}, kValueErrorReply, ""},
        {RpcData::IO__ON, {BoolValue(true)}, kValueErrorReply, ""},
        {RpcData::IO__OFF, {Int32Value(44)}, "", "SetOutput(44, 0)"},
        {RpcData::IO__OFF, {Int32Value(23)}, "", "SetOutput(23, 0)"},
        {RpcData::IO__OFF, {Int32Value(42)}, kValueErrorReply, ""},
        {RpcData::IO__READ, {Int32Value(33)}, "bool:false", "ReadInput(33)"},
        {RpcData::IO__READ, {Int32Value(27)}, "bool:false", "ReadInput(27)"},
        {RpcData::IO__READ, {Int32Value(0)}, "bool:false", "ReadInput(0)"},
        {RpcData::IO__READ, {Int32Value(28)}, kValueErrorReply, ""},
        {RpcData::IO__READ, {Int32Value(32)}, kValueErrorReply, ""},
        {RpcData::IO__READ, {Int32Value(-1)}, kValueErrorReply, ""},
        {RpcData::IO__READ, {}, kValueErrorReply, ""},
        {RpcData::IO__SUSPEND, {}, "", "Suspend()"},
        {RpcData::IO__RESUME, {}, "", "Resume()"},
        {RpcData::IO__ENABLE_EHB_TOUCH_ONLY_RESTRICTION, {BoolValue(true)}, "", ""},
        {RpcData::IO__ENABLE_EHB_TOUCH_ONLY_RESTRICTION, {}, "", ""},
    };
    // NewCalls() before each request ensures the comparison below sees only the calls that request
    // made.
    for (const Case& c : cases) {
        SCOPED_TRACE(RpcData::Function_Name(c.func) + " " + c.reply);
        NewCalls();
        EXPECT_EQ(Call(c.func, c.args), c.reply);
        EXPECT_EQ(NewCalls(), c.call.empty() ? Lines{} : Lines{c.call});
    }
    // A pressed input reads true.
    ASSERT_EQ(Command("press 2"), "ok");
    // A read goes to the library, which reports a held input as true.
    EXPECT_EQ(Call(RpcData::IO__READ, {Int32Value(2)}), "bool:true");
}

TEST_F(IOService, ASecondEnableWhileRunningChangesNothing) {
    Start();
    Connect();
    NewCalls();
    // Enabling again while running makes no new watchers, and each press still gives only one
    // event.
    EXPECT_EQ(Call(RpcData::IO__ENABLE_KEY_AND_SWITCH_INPUT, {BoolValue(true)}), "");
    EXPECT_EQ(NewCalls(), Lines{});
    ASSERT_EQ(Command("press 6"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("SWITCH DOWN SW_UP"));
    EXPECT_TRUE(NoEvent()) << "one thread per input kind";
    ASSERT_EQ(Command("release 6"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("SWITCH UP SW_UP"));
}

TEST_F(IOService, InputThreadsStopAndStartAgain) {
    Start();
    Connect();
    // Disabling stops both input threads: neither 7062 nor the selection peer sees the presses
    // below.
    EXPECT_EQ(Call(RpcData::IO__ENABLE_KEY_AND_SWITCH_INPUT, {BoolValue(false)}), "");
    ASSERT_EQ(Command("press 6,30"), "ok");
    EXPECT_TRUE(NoEvent(500ms));
    EXPECT_TRUE(test_support::staysQuiet(m_selection, 100ms));
    // Releases before re-enabling, so no input is still held when the threads restart.
    ASSERT_EQ(Command("release 6,30"), "ok");
    // Missing or wrong argument: nothing starts.
    EXPECT_EQ(Call(RpcData::IO__ENABLE_KEY_AND_SWITCH_INPUT, {}), "");
    EXPECT_EQ(Call(RpcData::IO__ENABLE_KEY_AND_SWITCH_INPUT, {Int32Value(1)}), "");
    // Skips the earlier calls, so the waits below need watchers that are created anew.
    NewCalls();
    EXPECT_EQ(Call(RpcData::IO__ENABLE_KEY_AND_SWITCH_INPUT, {BoolValue(true)}), "");
    ASSERT_TRUE(WaitForCall(kSwitchWatcher));
    ASSERT_TRUE(WaitForCall(kKeyWatcher));
    ASSERT_EQ(Command("press 30"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("KEY DOWN HW_BUTTON_2_KEYCODE"));
    ASSERT_EQ(Command("press 20"), "ok");
    EXPECT_THAT(Events(1), ElementsAre("SWITCH DOWN SW_UP"));
    EXPECT_EQ(SelectionFrame(), kSwitchDown);
}

// ---- The selection program ----

TEST_F(IOService, OutputsAndVirtualKeysFromTheSelectionProgram) {
    Start();
    Connect();
    struct Case {
        int32_t type;
        int32_t first;
        int32_t selector;
        std::string call;   // the library call, "" for none
        std::string event;  // the event, "" for none
    };
    // Type 0 maps selectors 1 to 4 to outputs 22 to 25, and any non-zero `first` (7 included) sets
    // 1; selectors 0 and 5 do nothing. Type 1 makes virtual keys: selectors 1 to 4 are buttons and
    // 5 is the tools key, which also switches output 2; 6 and -1 do nothing.
    const Case cases[] = {
        {0, 1, 1, "SetOutput(22, 1)", ""},
        {0, 7, 2, "SetOutput(23, 1)", ""},
        {0, 0, 3, "SetOutput(24, 0)", ""},
        {0, 1, 4, "SetOutput(25, 1)", ""},
        {0, 1, 5, "", ""},
        {0, 1, 0, "", ""},
        {1, 1, 5, "SetOutput(2, 1)", "KEY DOWN HW_TOOLS_KEYCODE"},
        {1, 0, 5, "SetOutput(2, 0)", "KEY UP HW_TOOLS_KEYCODE"},
        {1, 1, 1, "", "KEY DOWN HW_BUTTON_1_KEYCODE"},
        {1, 0, 2, "", "KEY UP HW_BUTTON_2_KEYCODE"},
        {1, 1, 3, "", "KEY DOWN HW_BUTTON_3_KEYCODE"},
        {1, 1, 4, "", "KEY DOWN HW_BUTTON_4_KEYCODE"},
        {1, 1, 6, "", ""},
        {1, 1, -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ":" + std::to_string(c.first) + ":" +
                     std::to_string(c.selector));
        NewCalls();
        ASSERT_TRUE(SendSelection(c.type, c.first, c.selector));
        // A marker after it: output 22 off, so that "nothing" is told apart from "not yet".
        ASSERT_TRUE(SendSelection(0, 0, 1));
        ASSERT_TRUE(WaitForCall("SetOutput(22, 0)"));
        Lines expected;
        if (!c.call.empty()) expected.push_back(c.call);
        expected.push_back("SetOutput(22, 0)");
        EXPECT_EQ(NewCalls(), expected);
        if (c.event.empty())
            EXPECT_TRUE(NoEvent(200ms));
        else
            EXPECT_THAT(Events(1), ElementsAre(c.event));
    }
    // Other message kinds are not taken.
    NewCalls();
    // A type 2 message and a type 0 message with a 2-byte payload are both ignored; the valid
    // message after them is journaled alone.
    ASSERT_TRUE(
        test_support::writeAll(m_selection, test_support::frameBytes(5, 2, Selector(1, 1))));
    ASSERT_TRUE(test_support::writeAll(m_selection, test_support::frameBytes(5, 0, {1, 0})));
    ASSERT_TRUE(SendSelection(0, 1, 4));
    ASSERT_TRUE(WaitForCall("SetOutput(25, 1)"));
    EXPECT_EQ(NewCalls(), Lines{"SetOutput(25, 1)"});
}

// ---- Without the library ----

TEST_F(IOService, WithoutTheLibraryNothingRunsAndReadsAreFalse) {
    Start("", SimulatedDeviceService::Library::Unloadable);
    // Without the library, reads answer false but range checks still reject 28 and 42. Other
    // requests return empty replies, nothing is journaled, and the control socket gives no answer.
    EXPECT_EQ(Call(RpcData::IO__READ, {Int32Value(3)}), "bool:false");
    EXPECT_EQ(Call(RpcData::IO__READ, {Int32Value(28)}), kValueErrorReply);
    EXPECT_EQ(Call(RpcData::IO__ON, {Int32Value(3)}), "");
    EXPECT_EQ(Call(RpcData::IO__ON, {Int32Value(42)}), kValueErrorReply);
    EXPECT_EQ(Call(RpcData::IO__OFF, {Int32Value(3)}), "");
    EXPECT_EQ(Call(RpcData::IO__SUSPEND), "");
    EXPECT_EQ(Call(RpcData::IO__RESUME), "");
    EXPECT_EQ(Call(RpcData::IO__ENABLE_KEY_AND_SWITCH_INPUT, {BoolValue(true)}), "");
    EXPECT_EQ(service->JournalLines(), Lines{});
    EXPECT_EQ(Command("ping"), "no answer");
}

TEST_F(IOService, ShutdownStopsTheThreadsAndGivesTheDeviceBack) {
    Start();
    Connect();
    NewCalls();
    // Stop returns the service's exit status; after Connect, shutdown journals only Release().
    ASSERT_EQ(service->Process().Stop(SIGTERM), 0);
    EXPECT_EQ(NewCalls(), Lines{"Release()"});
}

}  // namespace
