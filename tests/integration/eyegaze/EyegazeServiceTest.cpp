// The eye tracker in the running service with the simulated tracker: the calls each request
// makes (the library's journal, in order), the events on 7061, the positions a reader of
// "ov_position_pub.sock" receives, the pointer's moves (ORRELIN_POINTER_JOURNAL), blink
// selections at the selection program's socket, camera pictures, restarts, shutdown while
// tracking, and the reply of every tracker EG__ function.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EyegazeServiceFixture.h"

// The fixture's namespace brings the test support and message names along.
using namespace eyegaze_test;

namespace {

// ---- Start-up, start and stop ----

TEST_F(EyegazeService, StartUpBindsChoosesAndAsksPresenceOnce) {
    // Start keeps in startup only the journal lines written while the service came up. ElementsAre
    // then pins both their order and their count, so any extra presence question during start-up
    // (kPresence must appear exactly once, last) fails here.
    Start(kQuiet);
    EXPECT_THAT(startup, ElementsAre("bGetEyegazeObject(ptr)", "GetSecondary()", "GetName()",
                                     Ctl(32, "ptr", "20"), Ctl(1), kPresence));
    // Presence was asked during start-up, and this request adds no new library call to the
    // journal.
    EXPECT_EQ(Call(RpcData::EG__HW_PRESENT), "bool:true");
    EXPECT_EQ(Call(RpcData::EG__IS_TRACKING), "bool:false");
    const Lines log = service->Lines();
    // The service's own log is searched for the eye gaze initialization line. Its two neighbours
    // then fix where that step sits among the library initializations.
    const auto eyeGaze = std::find(log.begin(), log.end(), "Initializing EyeGaze library");
    ASSERT_NE(eyeGaze, log.end());
    // This dereferences the line before the match. It relies on the ASSERT above having stopped
    // the test when the line is absent.
    EXPECT_EQ(*(eyeGaze - 1), "Initializing audio library");
    EXPECT_EQ(*(eyeGaze + 1), "Initializing Pivora library");
}

// One row per tracker name. The service picks its start and stop sequences by the name the
// simulated library reports.
struct KindCase {
    std::string name;
    // The row's own start lines. The test appends one more kTail, because every start ends by
    // pushing the selection a second time.
    Lines start;  // the start sequence, up to its sleep prevention
    Lines stop;   // after the data flow stopped
};

// Example, Tobii IS5: Ctl(5,"1"), kGeometry, Prm(30,1), the six kTobiiCalibration lines, kTail,
// kDataOn, kTobiiAwake, then kTail again.
TEST_F(EyegazeService, StartAndStopSequencePerKind) {
    const KindCase cases[] = {
        {"Tobii IS5",
         Lines{Ctl(5, "1"), kGeometry, Prm(30, 1)} + kTobiiCalibration + kTail + kDataOn +
             kTobiiAwake,
         Lines{Ctl(5)} + kTobiiAsleep},
        {"SMI RED",
         Lines{Ctl(5, "1"), Ctl(4, "1"), kGeometry, Prm(30, 1), Prm(24, 1)} + kSmiCalibration +
             kTail + kAutomaticSmiCalibration + kDataOn,
         // It has called back: the stream stops, the connection stays.
         {Ctl(4)}},
        {"SMIEyegaze_NG",
         Lines{Ctl(5, "1"), Ctl(4, "1"), kGeometry, Prm(30, 1), Prm(24, 0)} + kSmiCalibration +
             kTail + kDataOn,
         {Ctl(5)}},
        // Other kinds get the target size only.
        {"Generic tracker", Lines{Prm(16, 30)} + kTail + kDataOn, {Ctl(5)}},
        {"Xenon", Lines{Prm(16, 30)} + kTail + kDataOn, {Ctl(5)}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Start resets any earlier service, so each row runs against a fresh process and a fresh
        // journal offset. The name line chooses the tracker kind.
        Start(std::string(kQuiet) + "name = " + c.name + "\n");
        GazeEvents events;
        // Connect issues a stop and drains its events. It must run before the start so that
        // States(2) below sees only the start's two events.
        ASSERT_TRUE(events.Connect());
        // This discards the journal lines left by Connect's probing stop, so the next NewCalls
        // holds only the start sequence.
        NewCalls();
        EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
        EXPECT_THAT(NewCalls(), ElementsAreArray(c.start + kTail));
        EXPECT_THAT(events.States(2), ElementsAre("TRACKING_STARTING", "TRACKING_STARTED"));
        // Stopping only after a callback matters for SMI RED. Once it has called back, its stop
        // sequence shrinks to Ctl(4).
        ASSERT_TRUE(WaitForMoves(1)) << "the tracker calls back";
        ASSERT_TRUE(events.WaitForPoints(1));

        // A successful stop replies with an empty string, not a bool.
        EXPECT_EQ(Call(RpcData::EG__STOP_TRACKING), "");
        // A Tobii's health is asked every second while it tracks.
        EXPECT_THAT(Without(NewCalls(), kStatus), ElementsAreArray(kDataOff + c.stop));
        EXPECT_THAT(events.States(2), ElementsAre("TRACKING_STOPPING", "TRACKING_STOPPED"));
        EXPECT_EQ(Call(RpcData::EG__IS_TRACKING), "bool:false");
        // This releases the ports before the next row's Start. Start resets the service as well.
        service.reset();
    }
}

// Compared with a first start, the second start of an SMI RED that has called back leaves out
// Ctl(5,"1") and kGeometry. It begins directly with Ctl(4,"1").
TEST_F(EyegazeService, AnSmiTrackerThatCalledBackStartsAgainWithoutReconnecting) {
    Start(std::string(kQuiet) + "name = SMI RED\n");
    Call(RpcData::EG__START_TRACKING);
    ASSERT_TRUE(WaitForMoves(1));
    Call(RpcData::EG__STOP_TRACKING);
    // This drops the stop lines, so the comparison below covers the second start alone.
    NewCalls();
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
    // Not reconnected: the SMI geometry sent last still holds.
    EXPECT_THAT(NewCalls(),
                ElementsAreArray(Lines{Ctl(4, "1"), Prm(30, 1), Prm(24, 1)} + kSmiCalibration +
                                 kTail + kAutomaticSmiCalibration + kDataOn + kTail));
}

TEST_F(EyegazeService, ASecondStartWhileTrackingRepliesTrueAndPushesTheSelectionAgain) {
    Start(std::string(kQuiet) + "name = SMI RED\n");
    GazeEvents events;
    ASSERT_TRUE(events.Connect());
    Call(RpcData::EG__START_TRACKING);
    // This consumes the first start's STARTING and STARTED events. The pair checked later must
    // then come from the second start.
    events.States(2);
    NewCalls();
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
    // While tracking, a repeated start only pushes the selection (kTail). It makes no connection
    // or calibration calls, yet it still publishes both events.
    EXPECT_THAT(NewCalls(), ElementsAreArray(kTail));
    EXPECT_THAT(events.States(2), ElementsAre("TRACKING_STARTING", "TRACKING_STARTED"));
}

TEST_F(EyegazeService, WithoutATrackerStartFailsStopPublishesFailureAndAPlugInIsNoticed) {
    // With present = 0 the primary device reports no tracker, from start-up on.
    Start(std::string(kQuiet) + "present = 0\n");
    GazeEvents events;
    ASSERT_TRUE(events.Connect());
    NewCalls();
    const std::string absent = "error:EG__HARDWARE_NOT_PRESENT/hardware not present";
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), absent);
    // The failed start asks presence once more and makes no other library call.
    EXPECT_THAT(NewCalls(), ElementsAre(kPresence)) << "presence is asked again";
    EXPECT_THAT(events.States(2), ElementsAre("TRACKING_STARTING", "TRACKING_START_FAILED"));
    EXPECT_EQ(Call(RpcData::EG__STOP_TRACKING), "");
    EXPECT_THAT(events.States(2), ElementsAre("TRACKING_STOPPING", "TRACKING_STOP_FAILED"));
    // A stop with nothing running makes no library calls at all. It only publishes STOPPING and
    // STOP_FAILED.
    EXPECT_THAT(NewCalls(), ::testing::IsEmpty());
    EXPECT_EQ(Call(RpcData::EG__SET_PAUSE,
                   {Int32Value(1), Int32Value(0), Int32Value(0), Int32Value(10), Int32Value(10)}),
              absent);

    // Configure changes the simulated library under the running service. The service notices only
    // when it asks again.
    rig.Configure(std::string(kQuiet) + "present = 1\n");  // plugged in
    EXPECT_EQ(Call(RpcData::EG__HW_PRESENT), "bool:false") << "not asked since";
    // This start asks presence again and still replies absent. The following HW_PRESENT
    // nevertheless reads true, and only the next start succeeds.
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), absent) << "this start asks again";
    EXPECT_EQ(Call(RpcData::EG__HW_PRESENT), "bool:true");
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
}

// ---- Device choice ----

struct ChoiceCase {
    std::string name;
    std::string conf;
    // The journal prefix of the device that should get the start sequence. It is empty for the
    // primary and "secondary." for the second device.
    std::string activePrefix;     // whose journal lines the start sequence carries
    // The Release line expected in startup. It stays empty when start-up should release nothing.
    std::string releasedAtStart;  // a device given back at start-up, if any
};

TEST_F(EyegazeService, DeviceChoiceTable) {
    // The conf lines set per-device answers in the simulated library. Lines prefixed "secondary."
    // apply to the second device, and unprefixed ones to the primary.
    const ChoiceCase cases[] = {
        {"one device", "", "", ""},
        {"primary present", "GetSecondary = 1\n", "", ""},
        {"primary absent", "GetSecondary = 1\npresent = 0\n", "secondary.", ""},
        {"primary cannot tell", "GetSecondary = 1\nControl.3 = -3\n", "secondary.", ""},
        {"only the secondary connected", "GetSecondary = 1\nControl.1 = 1\n", "secondary.",
         "Release()"},
        {"only the primary connected", "GetSecondary = 1\nsecondary.Control.1 = 1\n", "",
         "secondary.Release()"},
        {"neither connected", "GetSecondary = 1\nControl.1 = 1\nsecondary.Control.1 = 1\n", "", ""},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(std::string(kQuiet) + c.conf);
        const bool released =
            std::find(startup.begin(), startup.end(), c.releasedAtStart) != startup.end();
        // The release line must appear in startup exactly when the row names one.
        EXPECT_EQ(released, !c.releasedAtStart.empty()) << Joined(startup);
        EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
        // Contains checks only that the active device received Ctl(5,"1"). The device's other
        // start lines are left unchecked here.
        EXPECT_THAT(NewCalls(), ::testing::Contains(Ctl(5, "1", "0", c.activePrefix)));
        service.reset();
    }
}

// ---- What the tracker's data becomes ----

TEST_F(EyegazeService, GazeBecomesPositionsPointerMovesAndTrackingPoints) {
    // The fixation's x of 2000 lies beyond the 1920-wide headless screen. The test can therefore
    // see the position pass through unclamped while the pointer is clamped.
    Start(std::string(kQuiet) + "script = fixate 2000 500 100000\n");
    GazeEvents events;
    ASSERT_TRUE(events.Connect());
    // The peer connects before the start so that the first published position is not missed.
    const int positions = Peer("ov_position_pub.sock");
    EXPECT_EQ(Call(RpcData::EG__SET_SMOOTHING_INDEX, {Int32Value(1)}), "");  // raw points
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");

    // The position is the point itself, beyond the screen's edge; the pointer stays on it.
    const auto frame = test_support::readFrame(positions, 5000ms);
    ASSERT_TRUE(frame.has_value());
    // The payload holds x and then y as two 4-byte integers in host byte order, as PositionPayload
    // builds them.
    EXPECT_EQ(*frame, (RawFrame{2, 0, PositionPayload(2000, 500)}));
    ASSERT_TRUE(WaitForMoves(3));
    // Example: x is clamped to 1919, giving 1919 * 65535 / 1920 = 65500, and 500 * 65535 / 1080 =
    // 30340. Every journal line must read MoveAbsolute(65500, 30340).
    for (const std::string& move : PointerMoves()) EXPECT_EQ(move, Move(1919, 500));

    ASSERT_TRUE(events.WaitForPoints(3));
    // Starting from -1 makes the first timestamp pass as long as it is not negative. Each later
    // timestamp must then exceed the one before.
    int64_t previous = -1;
    for (const EyeGazeEvent& point : events.points) {
        const auto& tracking = point.tracking();
        EXPECT_GT(tracking.timestamp(), previous) << "one sample in five, in order";
        previous = tracking.timestamp();
        EXPECT_TRUE(tracking.left_valid());
        EXPECT_TRUE(tracking.right_valid());
        EXPECT_TRUE(tracking.dist_valid());
        EXPECT_DOUBLE_EQ(tracking.dist_value(), 60.0) << "600 mm, Tobii: d / 10";
    }
}

TEST_F(EyegazeService, ABlinkSelectionReachesTheSelectionProgram) {
    Start(std::string(kQuiet) + "script = fixate 300 400 100000\n");
    const int selection = Peer("ov_selection_comm.sock");
    EXPECT_EQ(Call(RpcData::EG__SET_SELECTION_TYPE, {Int32Value(1)}), "");
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
    ASSERT_TRUE(WaitForMoves(1));
    // The command makes the simulated library produce a click. "ok" is its acknowledgement, not
    // the service's.
    EXPECT_EQ(Command("click"), "ok");
    const auto frame = test_support::readFrame(selection, 5000ms);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, (RawFrame{2, 4, {0}}));
}

TEST_F(EyegazeService, ACameraPictureReachesAViewer) {
    Start(kQuiet);
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
    // The command makes the simulated library produce one picture, since kQuiet sets camera_hz to
    // 0.
    EXPECT_EQ(Command("image"), "ok");
    // The viewer waits for the picture's ready flag, writes it upright and clears the flag.
    const std::string picture = m_dir.File("camera.png");
    const std::string viewer = std::string(ORRELIN_BIN_DIR "/eyegaze-camera --wait 10 ") + picture;
    // std::system returns 0 here only when the viewer exits with status 0 within its wait.
    ASSERT_EQ(std::system(viewer.c_str()), 0);
    std::ifstream file(picture, std::ios::binary);
    // The buffer is zero-initialized, so a missing or short file leaves zeros and fails the
    // comparison instead of reading garbage.
    char magic[4] = {};
    file.read(magic, sizeof magic);
    // Bytes one to three of a PNG signature spell "PNG". Byte zero is not compared.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// ---- Requests ----

TEST_F(EyegazeService, SelectionSettersPushTheSelectionInOrderWithoutTracking) {
    Start(kQuiet);
    NewCalls();
    Call(RpcData::EG__SET_SELECTION_TYPE, {Int32Value(1)});
    Call(RpcData::EG__SET_BLINK_DURATION_MIN, {Int32Value(250)});
    Call(RpcData::EG__SET_BLINK_DURATION_MAX, {Int32Value(2000)});
    Call(RpcData::EG__SET_SELECTION_TYPE, {Int32Value(2)});
    // Each setter pushes all three values: blink min, blink max, mode. Trace: type 1 pushes (300,
    // 800, 2). Min 250 pushes (250, 800, 2). Max 2000 pushes (250, 2000, 2). Type 2 then pushes
    // (250, 2000, 1). So the pushed mode value differs from the requested type number.
    EXPECT_THAT(NewCalls(), ElementsAre(Prm(22, 300), Prm(23, 800), Prm(20, 2), Prm(22, 250),
                                        Prm(23, 800), Prm(20, 2), Prm(22, 250), Prm(23, 2000),
                                        Prm(20, 2), Prm(22, 250), Prm(23, 2000), Prm(20, 1)));
}

// Rows run in order against one service, so each setter changes what the following getters return.
// Examples: index 40 reads back 21; a string argument leaves 21 unchanged; a max setter without
// arguments keeps 800.
TEST_F(EyegazeService, EveryTrackerFunctionAnswersAsSpecified) {
    Start(kQuiet);
    struct Case {
        RpcData::Function func;
        std::vector<Value> args;
        std::string reply;
    } cases[] = {
        {RpcData::EG__IS_TRACKING, {}, "bool:false"},
        {RpcData::EG__HW_PRESENT, {}, "bool:true"},
        {RpcData::EG__GET_USER_ID, {}, "int32:0"},
        {RpcData::EG__SET_USER_ID, {Int32Value(7)}, ""},
        {RpcData::EG__GET_USER_ID, {}, "int32:7"},
        {RpcData::EG__GET_SMOOTHING_INDEX, {}, "int32:4"},
        {RpcData::EG__SET_SMOOTHING_INDEX, {Int32Value(40)}, ""},
        {RpcData::EG__GET_SMOOTHING_INDEX, {}, "int32:21"},
        {RpcData::EG__SET_SMOOTHING_INDEX, {StringValue("3")}, ""},
        {RpcData::EG__GET_SMOOTHING_INDEX, {}, "int32:21"},
        {RpcData::EG__GET_SMOOTHING_TYPE, {}, "int32:0"},
        {RpcData::EG__SET_SMOOTHING_TYPE, {Int32Value(3)}, ""},
        {RpcData::EG__GET_SMOOTHING_TYPE, {}, "int32:3"},
        {RpcData::EG__GET_SELECTION_TYPE, {}, "int32:0"},
        {RpcData::EG__SET_SELECTION_TYPE, {Int32Value(1)}, ""},
        {RpcData::EG__GET_SELECTION_TYPE, {}, "int32:1"},
        {RpcData::EG__GET_BLINK_DURATION_MIN, {}, "int32:300"},
        {RpcData::EG__SET_BLINK_DURATION_MIN, {Int32Value(200)}, ""},
        {RpcData::EG__GET_BLINK_DURATION_MIN, {}, "int32:200"},
        {RpcData::EG__GET_BLINK_DURATION_MAX, {}, "int32:800"},
        {RpcData::EG__SET_BLINK_DURATION_MAX, {}, ""},
        {RpcData::EG__GET_BLINK_DURATION_MAX, {}, "int32:800"},
        {RpcData::EG__SET_TRYING_TO_SLEEP, {BoolValue(false)}, ""},
        {RpcData::EG__SET_PAUSE,
         {Int32Value(1), Int32Value(10), Int32Value(20), Int32Value(30), Int32Value(40)},
         "bool:true"},
        {RpcData::EG__SET_PAUSE,
         {Int32Value(7), Int32Value(10), Int32Value(20), Int32Value(30), Int32Value(40)},
         "bool:true"},
        {RpcData::EG__SET_PAUSE,
         {Int32Value(0), Int32Value(10), Int32Value(20), Int32Value(30), Int32Value(40)},
         "bool:false"},
        {RpcData::EG__SET_PAUSE, {Int32Value(1), Int32Value(10)}, kTypeErrorReply},
        {RpcData::EG__START_TRACKING, {StringValue("ignored")}, "bool:true"},
        {RpcData::EG__IS_TRACKING, {}, "bool:true"},
        {RpcData::EG__STOP_TRACKING, {}, ""},
        {RpcData::EG__IS_TRACKING, {}, "bool:false"},
    };
    // Function_Name labels each failure with the row's function, since rows repeat functions.
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.func, c.args), c.reply) << RpcData::Function_Name(c.func);
}

// ---- Health, switching and shutdown ----

TEST_F(EyegazeService, ATobiiFaultRestartsTracking) {
    Start(kQuiet);
    Call(RpcData::EG__START_TRACKING);
    NewCalls();
    // The fault is set while tracking, so the periodic health question is what meets it.
    rig.Configure(std::string(kQuiet) + "fault = 1\n");
    // WaitForCall searches only the lines after the NewCalls above, so a Ctl(6) from the first
    // start cannot satisfy it.
    ASSERT_TRUE(WaitForCall(Ctl(6))) << "the health monitor stops the data flow";
    rig.Configure(kQuiet);
    ASSERT_TRUE(WaitForCall(Ctl(6, "1"))) << "and starts it again";
    const Lines calls = NewCalls();
    const auto stop = std::find(calls.begin(), calls.end(), Ctl(6));
    // This guarantees stop - 1 is a valid element before it is dereferenced.
    ASSERT_NE(stop, calls.begin());
    EXPECT_EQ(*(stop - 1), kStatus) << "the question that found the fault";
    const auto started = std::find(stop, calls.end(), Ctl(6, "1"));
    // The range runs from the stop through the first later Ctl(6,"1"), which ends kDataOn. That is
    // why kTobiiAwake is not expected. kStatus is not filtered out here, so the exact match
    // assumes no health question falls inside this span.
    EXPECT_THAT(Lines(stop, started + 1),
                ElementsAreArray(kDataOff + Lines{Ctl(5)} + kTobiiAsleep +
                                 Lines{kPresence, Ctl(5, "1"), kGeometry, Prm(30, 1)} +
                                 kTobiiCalibration + kTail + kDataOn));
    EXPECT_EQ(Call(RpcData::EG__IS_TRACKING), "bool:true");
}

// The presence monitor looks every 10 s; the health monitor then switches within a second.
TEST_F(EyegazeService, TheOtherDeviceTakesOverWhenTheActiveOneGoes) {
    Start(std::string(kQuiet) + "GetSecondary = 1\nsecondary.present = 0\n");
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
    NewCalls();
    rig.Configure(std::string(kQuiet) + "GetSecondary = 1\npresent = 0\nsecondary.present = 1\n");
    // The 30 s allows for the 10 s presence interval plus the switch.
    ASSERT_TRUE(WaitForCall(Ctl(5, "1", "0", "secondary."), 30s));
    // The start sequence runs on: its data flow starts last.
    ASSERT_TRUE(WaitForCall(Ctl(18, "ptr", "0", "secondary."), 10s));
    const Lines calls = NewCalls();
    // IsSupersetOf ignores order and extra lines, because the health and presence monitors may
    // interleave their calls.
    EXPECT_THAT(calls, ::testing::IsSupersetOf(Lines{
                           Ctl(5), "secondary.GetName()", Ctl(3, "ptr", "0", "secondary."),
                           Ctl(4, "1", "0", "secondary."), Ctl(18, "ptr", "0", "secondary.")}));
    EXPECT_EQ(Call(RpcData::EG__IS_TRACKING), "bool:true");
}

TEST_F(EyegazeService, AStopWhileTrackingStopsTheTrackerAndGivesTheDevicesBack) {
    Start(std::string(kQuiet) + "GetSecondary = 1\n");
    Call(RpcData::EG__START_TRACKING);
    ASSERT_TRUE(WaitForMoves(1));
    NewCalls();
    // SIGINT must make the service exit with status 0 within 10 s. On failure its log is printed.
    EXPECT_EQ(service->Stop(SIGINT, 10s), 0) << Joined(service->Lines());
    const Lines calls = Without(NewCalls(), kStatus);
    // The shutdown stops the data flow and puts the Tobii to sleep. It then releases the secondary
    // before the primary.
    EXPECT_THAT(calls, ElementsAreArray(kDataOff + Lines{Ctl(5)} + kTobiiAsleep +
                                        Lines{"secondary.Release()", "Release()"}));
    const Lines log = service->Lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "De-initializing EyeGaze library"), log.end());
    // Thread shutdown must be the very last thing the service logs.
    EXPECT_EQ(log.back(), "All threads terminated");
}

}  // namespace
