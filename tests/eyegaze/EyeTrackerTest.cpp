// The eye tracker against a recording device: device choice, the start and stop sequences per
// kind, sleep prevention, presence, health restarts on a manual clock, callbacks and requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EyeTracker.h"
#include "EyegazeFakes.h"
#include "EyegazeHandlers.h"
#include "RequestLogic.h"
#include "TrackerFixture.h"
#include "TrackerKind.h"
#include "Values.h"

namespace {

using namespace eyegaze_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using zds::orrel::RpcData;
using zds::orrel::Value;
using Lines = std::vector<std::string>;

// Taking the left side by value lets each + build a fresh list, so shared constants such as
// kDataFlowOn are never altered.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ePrmParam27, the selection push and ePrmParam35, as sent in the start sequence and after it.
Lines Tail(int32_t blinkMin = 300, int32_t blinkMax = 800, intptr_t mode = 0) {
    // Tail appears twice in every start: once inside the start sequence before the data flow, and
    // once more just before TRACKING_STARTED. The defaults 300 and 800 are the blink limits a new
    // tracker reports.
    return {Prm(ePrmParam27, 2), Prm(ePrmBlinkMin, blinkMin), Prm(ePrmBlinkMax, blinkMax),
            Prm(ePrmSelectionMode, mode), Prm(ePrmParam35, 1)};
}

// The geometry block, then the calibration parameters of a start.
const std::string kGeometry = "Control(20, 8, ptr)";
// Which-eyes is 0 for a Tobii and 4 for an SMI, the same values TobiiEyeCode and SmiEyeCode give
// for client eye value 0. The SMI list also adds auto-accept.
const Lines kTobiiCalibration = {Prm(ePrmTargetSize, 30),  Prm(ePrmWhichEyes, 0),
                                 Prm(ePrmPointCount, 5),   Prm(ePrmArea, 100),
                                 Prm(ePrmPresentation, 0), Prm(ePrmPointStep, 0)};
const Lines kSmiCalibration = {Prm(ePrmTargetSize, 30), Prm(ePrmWhichEyes, 4),
                               Prm(ePrmAutoAccept, 0),  Prm(ePrmPointCount, 5),
                               Prm(ePrmArea, 100),      Prm(ePrmPresentation, 0),
                               Prm(ePrmPointStep, 0)};
// An SMI tracker without the user's calibration file calibrates itself.
const Lines kAutomaticSmiCalibration = {Prm(ePrmTargetSize, 10), Prm(ePrmWhichEyes, 4),
                                        Prm(ePrmAutoAccept, 0),  Prm(ePrmPointCount, 0),
                                        Prm(ePrmArea, 100),      Prm(ePrmPresentation, 0),
                                        Prm(ePrmPointStep, 1),   Ctl(eCtlCalibrate)};
// The callback is installed before data is enabled, and kDataFlowOff undoes the two in reverse
// order.
const Lines kDataFlowOn = {CtlPtr(eCtlSetCallback), Ctl(eCtlEnableData, 1)};
const Lines kDataFlowOff = {Ctl(eCtlEnableData, 0), Ctl(eCtlSetCallback, 0)};
// A Tobii keeps itself awake through a parameter after checking for connected standby, and turns
// that parameter off again when it stops.
const Lines kTobiiAwake = {"SupportsConnectedStandby()", Ctl(eCtlQueryKeepAwake),
                           Prm(ePrmKeepAwake, 1)};
const Lines kTobiiAsleep = {"SupportsConnectedStandby()", Ctl(eCtlQueryKeepAwake),
                            Prm(ePrmKeepAwake, 0)};
// Kinds that do not keep themselves awake block sleep through the platform with this reason text,
// and allow sleep again on stop.
const std::string kPreventSleep = "PreventSleep(ptr, Velora: Eye tracking is preventing sleep.)";
const std::string kAllowSleep = "AllowSleep(ptr)";

// ---- Kinds ----

TEST(TrackerKind, FromTheNamesFirstCharacter) {
    // The rows show that matching is case-sensitive and that only the exact name SMIEyegaze_NG
    // gives eSMING, while the NGX suffix falls back to eSMI. An empty or null name gives
    // eOtherTracker.
    struct Case {
        const char16_t* name;
        eType kind;
    } cases[] = {{u"GenericEyegaze", eGeneric}, {u"Tobii IS5", eTobii},  {u"SMIEyegaze_NG", eSMING},
                 {u"SMIEyegaze_NGX", eSMI},     {u"SMI RED", eSMI},      {u"smi", eOtherTracker},
                 {u"", eOtherTracker},          {nullptr, eOtherTracker}};
    for (const Case& c : cases) EXPECT_EQ(KindFromName(c.name), c.kind);
}

TEST_F(TrackerTest, ATobiiIsAnIs5ByItsModel) {
    struct Case {
        std::string model;
        int result;
        bool is5;
    } cases[] = {{"IS5_Base_KVX", 0, true},           {"IS5_Large_KVX", 0, true},
                 {"IS4_Base_KVX", 0, false},          {"IS5_Base_KVX", -1, false},
                 {"IS5_Base_KVXXXXXXXXXX", 0, false}, {"", 0, false}};
    // A Tobii counts as an IS5 only when the model query succeeds and names an IS5 model exactly.
    // A failing query (-1), a longer name with the same prefix, or an empty model all count as
    // IS4.
    for (const Case& c : cases) {
        MakePrimary(u"Tobii").answers["model"] = c.model;
        primary->answers["Control.32"] = std::to_string(c.result);
        // Each row builds a fresh tracker and resets it afterwards, so the model is read anew from
        // that row's answers.
        MakeTracker();
        EXPECT_EQ(tracker->Devices().IsIs5(), c.is5) << c.model << " " << c.result;
        tracker.reset();
    }
}

// Construction opens no library. Initialize asks for the secondary, the name, the model (Tobii
// only), then connection and presence, and a second call sends nothing.
TEST_F(TrackerTest, ConstructionBindsNothingAndInitializationAsksTheModelOfATobiiOnly) {
    const Lines start = {Ctl(eCtlQueryConnected), CtlPtr(eCtlQueryPresent)};
    struct Case {
        const char16_t* name;
        Lines lines;
    } cases[] = {
        {u"Tobii", Lines{"GetSecondary()", "GetName()", CtlPtr(eCtlQueryModel, 20)} + start},
        {u"SMI", Lines{"GetSecondary()", "GetName()"} + start},
        {u"Generic", Lines{"GetSecondary()", "GetName()"} + start}};
    for (const Case& c : cases) {
        MakePrimary(c.name);
        MakeTracker(false);
        EXPECT_THAT(library->Libraries().opened, ::testing::IsEmpty());
        tracker->Initialize();
        EXPECT_THAT(journal.Take(), ElementsAreArray(c.lines));
        tracker->Initialize();
        EXPECT_THAT(journal.Take(), ::testing::IsEmpty()) << "initialises once";
        // Resetting the tracker and clearing the journal keeps each row's lines its own.
        tracker.reset();
        journal.Clear();
    }
}

// ---- Device choice ----

struct ChoiceCase {
    std::string name;
    bool withSecondary;
    int primaryPresence;  // 1 present, 0 absent, -3 unsupported
    bool primaryConnected, secondaryConnected;
    // Whether the tracker should end up on the secondary device.
    bool activeIsSecondary;
    // Whether each device should be given back during the choice.
    bool primaryReleased, secondaryReleased;
};

// The primary stays active while present, and yields to the secondary when absent or when its
// presence query answers -3. When only one device is connected, that one wins and the other is
// released; when neither is connected, the primary stays and nothing is released.
TEST_F(TrackerTest, DeviceChoiceTable) {
    const ChoiceCase cases[] = {
        {"one device", false, 1, true, false, false, false, false},
        {"one device, absent", false, 0, false, false, false, false, false},
        {"primary present", true, 1, true, true, false, false, false},
        {"primary absent", true, 0, true, true, true, false, false},
        {"primary cannot tell", true, -3, true, true, true, false, false},
        {"neither connected keeps the choice", true, 1, false, false, false, false, false},
        {"only the secondary connected", true, 1, false, true, true, true, false},
        {"only the primary connected", true, 0, true, false, false, false, true},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakePrimary(u"Tobii");
        // Presence -3 is scripted as the query's return on Control.3, while "present" stays "0".
        primary->answers["present"] = c.primaryPresence == 1 ? "1" : "0";
        if (c.primaryPresence == -3) primary->answers["Control.3"] = "-3";
        // The connection answer is reversed: "0" means connected and "1" means not, unlike
        // presence, where "1" means present.
        primary->answers["Control.1"] = c.primaryConnected ? "0" : "1";
        if (c.withSecondary)
            MakeSecondary(u"SMIEyegaze_NG").answers["Control.1"] = c.secondaryConnected ? "0" : "1";
        MakeTracker();
        TrackerDevices& devices = tracker->Devices();
        CEyegazeLib* expected =
            c.activeIsSecondary ? static_cast<CEyegazeLib*>(secondary.get()) : primary.get();
        EXPECT_EQ(devices.Active().get(), expected);
        EXPECT_EQ(devices.Kind(), c.activeIsSecondary ? eSMING : eTobii);
        EXPECT_EQ(primary->Released(), c.primaryReleased);
        if (secondary) {
            EXPECT_EQ(secondary->Released(), c.secondaryReleased);
        }
        // HasOther holds only while a secondary exists and neither device was released.
        EXPECT_EQ(devices.HasOther(),
                  c.withSecondary && !c.primaryReleased && !c.secondaryReleased);
        tracker.reset();
        // The secondary is reset too, because only some rows create one and a stale device would
        // be checked at the next row.
        secondary.reset();
    }
}

// Lines without the "secondary." prefix are the primary's. The primary answers absent and not
// connected, so after both connection queries it is released and the secondary's presence is
// asked.
TEST_F(TrackerTest, ChoosingAsksBothDevicesInOrder) {
    MakePrimary(u"Tobii").answers["present"] = "0";
    MakeSecondary(u"SMIEyegaze_NG");
    primary->answers["Control.1"] = "1";
    MakeTracker(false);
    tracker->Initialize();
    EXPECT_THAT(journal.Take(),
                ElementsAre("GetSecondary()", CtlPtr(eCtlQueryPresent), "secondary.GetName()",
                            Ctl(eCtlQueryConnected), "secondary.Control(1, 0, 0)",
                            "secondary.GetName()", "Release()", "secondary.Control(3, ptr, 0)"));
    // After Initialize the presence monitor is running.
    EXPECT_TRUE(tracker->IsHardwarePresent());
    EXPECT_TRUE(tracker->Presence().IsRunning());
}

TEST_F(TrackerTest, WithoutALibraryTheGenericObjectAnswersAndNoTrackerIsPresent) {
    MakeTracker();  // no primary: the library's factory refuses
    EXPECT_EQ(tracker->Devices().Kind(), eGeneric);
    EXPECT_EQ(std::u16string(tracker->Devices().Active()->GetName()), u"GenericEyegaze");
    EXPECT_FALSE(tracker->IsHardwarePresent());
    EXPECT_EQ(tracker->StartTracking(), std::nullopt);
    EXPECT_THAT(journal.Take(),
                ElementsAre("Publish(TRACKING_STARTING)", "Publish(TRACKING_START_FAILED)"));
}

// ---- Start and stop per kind ----

struct KindCase {
    const char16_t* name;
    Lines start;  // after TRACKING_STARTING, up to the start sequence's sleep prevention
    Lines stop;   // after the data flow stopped, up to TRACKING_STOPPED
};

// Tobii and SMI kinds connect, then send the geometry and calibration. SMI kinds also stream with
// a variant: 1 for RED and 0 for NG. Only RED adds the automatic calibration. Other kinds send
// only the target size. Only the Tobii keeps itself awake; the others block sleep through the
// platform.
TEST_F(TrackerTest, StartAndStopSequencePerKind) {
    const KindCase cases[] = {
        {u"Tobii IS5",
         Lines{Ctl(eCtlConnect, 1), kGeometry, Prm(ePrmParam30, 1)} + kTobiiCalibration + Tail() +
             kDataFlowOn + kTobiiAwake,
         Lines{Ctl(eCtlConnect, 0)} + kTobiiAsleep},
        {u"SMI RED",
         Lines{Ctl(eCtlConnect, 1), Ctl(eCtlStream, 1), kGeometry, Prm(ePrmParam30, 1),
               Prm(ePrmStreamVariant, 1)} +
             kSmiCalibration + Tail() + kAutomaticSmiCalibration + kDataFlowOn +
             Lines{kPreventSleep},
         {Ctl(eCtlConnect, 0), kAllowSleep}},
        {u"SMIEyegaze_NG",
         Lines{Ctl(eCtlConnect, 1), Ctl(eCtlStream, 1), kGeometry, Prm(ePrmParam30, 1),
               Prm(ePrmStreamVariant, 0)} +
             kSmiCalibration + Tail() + kDataFlowOn + Lines{kPreventSleep},
         {Ctl(eCtlConnect, 0), kAllowSleep}},
        // Other kinds: no geometry, the target size only.
        {u"GenericEyegaze",
         Lines{Prm(ePrmTargetSize, 30)} + Tail() + kDataFlowOn + Lines{kPreventSleep},
         {Ctl(eCtlConnect, 0), kAllowSleep}},
        {u"Xenon",
         Lines{Prm(ePrmTargetSize, 30)} + Tail() + kDataFlowOn + Lines{kPreventSleep},
         {Ctl(eCtlConnect, 0), kAllowSleep}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(sim::FormatArg(c.name));
        EyeTracker& t = TrackerOf(c.name);
        EXPECT_EQ(t.StartTracking(), std::optional<bool>(true));
        // The expected list repeats Tail after the start sequence, so the selection is pushed
        // twice per start.
        EXPECT_THAT(journal.Take(), ElementsAreArray(Lines{"Publish(TRACKING_STARTING)"} + c.start +
                                                     Tail() + Lines{"Publish(TRACKING_STARTED)"}));
        EXPECT_TRUE(t.IsTracking());
        EXPECT_TRUE(t.Health().IsRunning());
        EXPECT_TRUE(t.Publisher().IsRunning());
        EXPECT_NE(primary->Callback(), nullptr);
        // Only an SMI NG tracker arms the sample watchdog.
        clock.Advance(EyeTracker::kStallTimeOutMS + 1);
        EXPECT_EQ(t.StallWatchDog().IsExpired(), t.Devices().Kind() == eSMING);

        t.StopTracking();
        EXPECT_THAT(journal.Take(),
                    ElementsAreArray(Lines{"Publish(TRACKING_STOPPING)"} + kDataFlowOff + c.stop +
                                     Lines{"Publish(TRACKING_STOPPED)"}));
        EXPECT_FALSE(t.IsTracking());
        EXPECT_FALSE(t.Health().IsRunning());
        EXPECT_FALSE(t.Publisher().IsRunning());
        // No sample arrived before this stop, so the next start must connect again. The SMI RED
        // test below shows the opposite case.
        EXPECT_TRUE(t.NeedsReconnect());
        // Stop disarms the watchdog, so it stays unexpired although the clock is past the timeout.
        EXPECT_FALSE(t.StallWatchDog().IsExpired()) << "disarmed";
        tracker.reset();
    }
}

// Each state event is also printed to stdout by name. Only lines starting with TRACKING_ are kept,
// because the feed client writes there as well.
TEST_F(TrackerTest, StateEventsAreAlsoPrintedByName) {
    EyeTracker& t = TrackerOf(u"Tobii");
    ::testing::internal::CaptureStdout();
    t.StartTracking();
    t.StopTracking();
    std::istringstream printed(::testing::internal::GetCapturedStdout());
    Lines states;  // the socket client's own log lines aside
    for (std::string line; std::getline(printed, line);)
        if (line.starts_with("TRACKING_")) states.push_back(line);
    EXPECT_THAT(states, ElementsAre("TRACKING_STARTING", "TRACKING_STARTED", "TRACKING_STOPPING",
                                    "TRACKING_STOPPED"));
}

// A start while already tracking skips connect, geometry, calibration and data flow, and sends
// only the Tail parameters between the two events.
TEST_F(TrackerTest, ASecondStartWhileTrackingOnlyPushesTheSelectionAgain) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StartTracking();
    journal.Clear();
    EXPECT_EQ(t.StartTracking(), std::optional<bool>(true));
    EXPECT_THAT(journal.Take(), ElementsAreArray(Lines{"Publish(TRACKING_STARTING)"} + Tail() +
                                                 Lines{"Publish(TRACKING_STARTED)"}));
}

// An SMI RED that has delivered a sample stops by ending the stream instead of disconnecting, and
// leaves NeedsReconnect false. Its next start streams again without a connect and clears the seen
// flag.
TEST_F(TrackerTest, AnSmiTrackerThatCalledBackStreamsAgainWithoutReconnecting) {
    EyeTracker& t = TrackerOf(u"SMI RED");
    t.StartTracking();
    GazeSample sample = ValidSample(10, 10);
    DeliverSample(sample);
    EXPECT_TRUE(t.CallbackSeen());
    journal.Clear();
    t.StopTracking();
    EXPECT_THAT(
        journal.Take(),
        ElementsAreArray(Lines{"Publish(TRACKING_STOPPING)"} + kDataFlowOff +
                         Lines{Ctl(eCtlStream, 0), kAllowSleep, "Publish(TRACKING_STOPPED)"}));
    EXPECT_FALSE(t.NeedsReconnect());
    t.StartTracking();
    const Lines again = journal.Take();
    EXPECT_THAT(again, ::testing::Not(::testing::Contains(Ctl(eCtlConnect, 1))));
    EXPECT_THAT(again, ::testing::Contains(Ctl(eCtlStream, 1)));
    EXPECT_FALSE(t.CallbackSeen()) << "cleared by the start";
}

// With the primary absent, the start asks presence once and fails. The stop then publishes
// STOP_FAILED without calling the device.
TEST_F(TrackerTest, AnAbsentTrackerFailsToStartAndStopsWithoutAnyCall) {
    MakePrimary(u"Tobii").answers["present"] = "0";
    EyeTracker& t = MakeTracker();
    EXPECT_EQ(t.StartTracking(), std::nullopt);
    EXPECT_THAT(journal.Take(), ElementsAre("Publish(TRACKING_STARTING)", CtlPtr(eCtlQueryPresent),
                                            "Publish(TRACKING_START_FAILED)"));
    t.StopTracking();
    EXPECT_THAT(journal.Take(),
                ElementsAre("Publish(TRACKING_STOPPING)", "Publish(TRACKING_STOP_FAILED)"));

    // Start judges by the presence last recorded and refreshes it when it fails. So the device
    // plugged in here is seen by the second start, not the first.
    primary->answers["present"] = "1";  // plugged in: the failed start refreshed presence
    EXPECT_EQ(t.StartTracking(), std::nullopt) << "the failed start found it absent";
    EXPECT_EQ(t.StartTracking(), std::optional<bool>(true));
}

// A present tracker that never started sends nothing to the device on stop, yet still publishes
// STOPPED rather than STOP_FAILED.
TEST_F(TrackerTest, StoppingWhatDidNotStartOnlyPublishes) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StopTracking();
    EXPECT_THAT(journal.Take(),
                ElementsAre("Publish(TRACKING_STOPPING)", "Publish(TRACKING_STOPPED)"));
}

// Deinitialize stops tracking first: data off, disconnect, keep-awake off. It then releases the
// device, stops both monitors and closes the vendor library.
TEST_F(TrackerTest, ShutdownStopsTrackingAndTheMonitorsThenGivesTheDeviceBack) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StartTracking();
    journal.Clear();
    t.Deinitialize();
    EXPECT_THAT(journal.Take(), ElementsAreArray(kDataFlowOff + Lines{Ctl(eCtlConnect, 0)} +
                                                 kTobiiAsleep + Lines{"Release()"}));
    EXPECT_FALSE(t.Health().IsRunning());
    EXPECT_FALSE(t.Presence().IsRunning());
    EXPECT_THAT(library->Libraries().closed, ElementsAre("libKVXEyegazeLib.so"));
    t.Deinitialize();
    EXPECT_THAT(journal.Take(), ::testing::IsEmpty()) << "de-initialises once";
}

// Destruction disconnects and releases both devices. Only the last line's order is fixed, and it
// is the primary's Release.
TEST_F(TrackerTest, GoingAwayDisconnectsAConnectedTrackerAndReleasesTheDevices) {
    MakePrimary(u"Tobii");
    MakeSecondary(u"Tobii B");
    MakeTracker();
    tracker->StartTracking();
    journal.Clear();
    tracker.reset();
    const Lines lines = journal.Take();
    // The size check comes first, so that back() is never called on an empty list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(lines, ::testing::IsSupersetOf(
                           Lines{Ctl(eCtlConnect, 0), "Release()", "secondary.Release()"}));
    EXPECT_EQ(lines.back(), "Release()") << "the primary goes last";
}

// ---- Sleep prevention ----

TEST_F(TrackerTest, SleepPreventionByTheTrackerOrThePlatform) {
    // A Tobii without connected standby keeps itself awake. With connected standby, the platform
    // blocks sleep and the tracker is not asked. A keep-awake query returning -3 falls back to the
    // platform. SMI always uses the platform.
    struct Case {
        const char16_t* name;
        bool standby;
        int keepAwake;
        Lines on;
    } cases[] = {
        {u"Tobii", false, 0, kTobiiAwake},
        {u"Tobii", true, 0, {"SupportsConnectedStandby()", kPreventSleep}},
        {u"Tobii",
         false,
         -3,
         {"SupportsConnectedStandby()", Ctl(eCtlQueryKeepAwake), kPreventSleep}},
        {u"SMI", false, 0, {kPreventSleep}},
    };
    for (const Case& c : cases) {
        EyeTracker& t = TrackerOf(c.name);
        // This flag answers the SupportsConnectedStandby question.
        sleep.bConnectedStandby = c.standby;
        // Control.31 scripts the result of the keep-awake query.
        primary->answers["Control.31"] = std::to_string(c.keepAwake);
        EXPECT_TRUE(t.SetSleepPrevention(true));
        EXPECT_THAT(journal.Take(), ElementsAreArray(c.on));
        tracker.reset();
    }
}

// Without a sleep platform object, both enabling and disabling report failure.
TEST_F(TrackerTest, WithoutAPlatformObjectSleepCannotBePrevented) {
    MakePrimary(u"SMI");
    EyeTrackerEnvironment environment = TestEnvironment();
    environment.pSleepPlatform = nullptr;
    MakeTrackerWith(std::move(environment));
    EXPECT_FALSE(tracker->SetSleepPrevention(true));
    EXPECT_FALSE(tracker->SetSleepPrevention(false));
}

// ---- Presence and switching ----

TEST_F(TrackerTest, APresentOtherDeviceMakesASwitchPending) {
    // The secondary starts absent, so no switch is pending. Once it is present, a refresh asks the
    // primary, then the secondary, and marks a switch. TakeSwitchPending reports the switch once
    // and clears it.
    MakePrimary(u"Tobii");
    MakeSecondary(u"SMIEyegaze_NG").answers["present"] = "0";
    EyeTracker& t = MakeTracker();
    EXPECT_FALSE(t.Devices().TakeSwitchPending());
    secondary->answers["present"] = "1";
    t.Devices().RefreshPresence();
    EXPECT_THAT(journal.Take(),
                ElementsAre(CtlPtr(eCtlQueryPresent), "secondary.Control(3, ptr, 0)"));
    EXPECT_TRUE(t.Devices().TakeSwitchPending());
    EXPECT_FALSE(t.Devices().TakeSwitchPending()) << "taken";
}

// A -3 from the primary's presence query counts as absent and ends the refresh before the
// secondary is asked.
TEST_F(TrackerTest, AnUnsupportedPresenceQueryMeansAbsentAndAsksNoOther) {
    MakePrimary(u"Tobii");
    MakeSecondary(u"SMIEyegaze_NG");
    EyeTracker& t = MakeTracker();
    primary->answers["Control.3"] = "-3";
    t.Devices().RefreshPresence();
    EXPECT_THAT(journal.Take(), ElementsAre(CtlPtr(eCtlQueryPresent)));
    EXPECT_FALSE(t.IsHardwarePresent());
}

// A check with a pending switch and the active device gone pauses 500 ms, makes the secondary
// active and starts it. Tracking stays on with the SMI NG.
TEST_F(TrackerTest, TheHealthMonitorSwitchesToTheOtherDeviceWhenTheActiveIsGone) {
    MakePrimary(u"Tobii");
    MakeSecondary(u"SMIEyegaze_NG").answers["present"] = "0";
    EyeTracker& t = MakeTracker();
    t.StartTracking();
    // The Tobii goes, the SMI NG comes: the presence monitor notices.
    primary->answers["present"] = "0";
    secondary->answers["present"] = "1";
    t.Devices().RefreshPresence();
    journal.Clear();
    t.Health().Check();
    const Lines lines = journal.Take();
    // IsSupersetOf checks only that these lines appear, not their order or count.
    EXPECT_THAT(lines, ::testing::IsSupersetOf(Lines{
                           "Sleep(500)", "secondary.GetName()", "secondary.Control(3, ptr, 0)",
                           "secondary.Control(5, 1, 0)", "secondary.Control(4, 1, 0)"}));
    EXPECT_EQ(t.Devices().Active().get(), secondary.get());
    EXPECT_EQ(t.Devices().Kind(), eSMING);
    EXPECT_TRUE(t.IsTracking());
}

// While the primary is still present, the check drops the pending switch and keeps the active
// device.
TEST_F(TrackerTest, ASwitchIsNotMadeWhileTheActiveDeviceIsPresent) {
    MakePrimary(u"Tobii");
    MakeSecondary(u"SMIEyegaze_NG");
    EyeTracker& t = MakeTracker();
    t.StartTracking();
    t.Devices().RefreshPresence();
    journal.Clear();
    t.Health().Check();
    // In this pass the check does not even ask the Tobii status that a plain check sends.
    EXPECT_TRUE(journal.Take().empty()) << "the pending switch is dropped, no health question";
    EXPECT_EQ(t.Devices().Active().get(), primary.get());
}

// ---- Faults and stalls ----

// The restart of a Tobii tracker after a fault: stop, pause, presence, start again.
Lines TobiiRestart() {
    // A restart is the stop sequence, a 500 ms pause and a presence query, then the whole Tobii
    // start. It publishes no events and sends no second Tail.
    return kDataFlowOff + Lines{Ctl(eCtlConnect, 0)} + kTobiiAsleep +
           Lines{"Sleep(500)", CtlPtr(eCtlQueryPresent), Ctl(eCtlConnect, 1), kGeometry,
                 Prm(ePrmParam30, 1)} +
           kTobiiCalibration + Tail() + kDataFlowOn + kTobiiAwake;
}

// The first check only asks the status. With the fault answer set, the same query reports a fault
// and the restart follows in the same check.
TEST_F(TrackerTest, ATobiiFaultRestartsTracking) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StartTracking();
    journal.Clear();
    t.Health().Check();
    EXPECT_THAT(journal.Take(), ElementsAre(CtlPtr(eCtlQueryStatus)));
    primary->answers["fault"] = "1";
    t.Health().Check();
    EXPECT_THAT(journal.Take(), ElementsAreArray(Lines{CtlPtr(eCtlQueryStatus)} + TobiiRestart()));
    EXPECT_TRUE(t.IsTracking());
}

// A status query that returns kEyegazeFault while the fake's fault flag is unset causes no
// restart, so the return value alone does not decide a fault.
TEST_F(TrackerTest, AStatusOfMinusFiveWithoutTheFlagIsNoFault) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StartTracking();
    primary->answers["Control.8"] = std::to_string(kEyegazeFault);
    journal.Clear();
    t.Health().Check();
    EXPECT_THAT(journal.Take(), ElementsAre(CtlPtr(eCtlQueryStatus)));
}

TEST_F(TrackerTest, NothingIsWrongWhileCalibrating) {
    // The calibrating flag belongs to calibration; here it is never set, so the question is
    // asked. (Calibration's own tests cover the other side.)
    EyeTracker& t = TrackerOf(u"Tobii");
    EXPECT_FALSE(t.CalibrationPart().IsCalibrating());
    // A Tobii that is not calibrating and reports no fault is judged Good.
    EXPECT_EQ(t.Health().Ask(), HealthMonitor::Health::Good);
}

// Ninety seconds of an SMI NG tracker that stops sending: each pass of the monitor is one
// second. The first expiry asks the tracker (healthy: no restart); an expiry within 90 s of the
// previous one restarts without asking.
TEST_F(TrackerTest, SmiNgStallsOverNinetySeconds) {
    EyeTracker& t = TrackerOf(u"SMIEyegaze_NG");
    t.StartTracking();
    journal.Clear();
    std::vector<int> restartsAt, questionsAt;
    // Each pass moves the clock one second and runs one check. The loop records the seconds at
    // which the question (eCtlReset) and a restart (the 500 ms pause) appear.
    for (int second = 1; second <= 90; ++second) {
        clock.Advance(1000);
        t.Health().Check();
        for (const std::string& line : journal.Take()) {
            if (line == "Sleep(500)") restartsAt.push_back(second);
            if (line == Ctl(eCtlReset)) questionsAt.push_back(second);
        }
    }
    // Armed at start; expired once more than 30000 ms passed: at 31 s. Re-armed there; the
    // next expiry at 62 s is 31 s after the first: restart.
    EXPECT_EQ(questionsAt, (std::vector<int>{31}));
    EXPECT_EQ(restartsAt, (std::vector<int>{62}));
}

// With the fault flag set, the SMI NG answers the question as unhealthy, so the same check asks,
// queries the status, then begins the stop that leads to a restart.
TEST_F(TrackerTest, AnSmiNgStallRestartsWhenTheTrackerSaysItIsUnhealthy) {
    EyeTracker& t = TrackerOf(u"SMIEyegaze_NG");
    t.StartTracking();
    primary->answers["fault"] = "1";  // an SMI NG then says it is unhealthy
    // 30001 ms is the first value past the 30000 ms timeout.
    clock.Advance(30001);
    journal.Clear();
    t.Health().Check();
    const Lines lines = journal.Take();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(Lines(lines.begin(), lines.begin() + 3),
                ElementsAre(Ctl(eCtlReset), CtlPtr(eCtlQueryStatus), Ctl(eCtlEnableData, 0)));
    EXPECT_THAT(lines, ::testing::Contains("Sleep(500)"));
}

// A sample each second re-arms the watchdog before every check, so no check in 90 s sends
// anything.
TEST_F(TrackerTest, SamplesKeepAnSmiNgTrackerAlive) {
    EyeTracker& t = TrackerOf(u"SMIEyegaze_NG");
    t.StartTracking();
    GazeSample sample = ValidSample(5, 5);
    for (int second = 1; second <= 90; ++second) {
        clock.Advance(1000);
        DeliverSample(sample);
        journal.Clear();
        t.Health().Check();
        ASSERT_TRUE(journal.Take().empty()) << "second " << second;
    }
}

// Only an SMI NG arms the watchdog, so an SMI RED sends nothing even 100 s after its last sample.
TEST_F(TrackerTest, StallsOfOtherKindsAreNeverAsked) {
    EyeTracker& t = TrackerOf(u"SMI RED");
    t.StartTracking();
    clock.Advance(100000);
    journal.Clear();
    t.Health().Check();
    EXPECT_TRUE(journal.Take().empty());
}

// ---- Callbacks ----

TEST_F(TrackerTest, OneSampleInFiveReachesTheRingAndAtMostSevenWait) {
    // Only every fifth sample, with timestamps 0, 5, 10 and so on, is offered to the ring. Sixty
    // samples give 12 offers; the ring keeps the first 7 and counts later offers as dropped.
    EyeTracker& t = TrackerOf(u"Tobii");
    // Not tracking: the publisher does not drain the ring.
    for (int i = 0; i < 60; ++i) {
        GazeSample sample = ValidSample(100, 100, i);
        t.OnTrackerCallback(eEvtGazeSample, reinterpret_cast<intptr_t>(&sample), 0);
    }
    EXPECT_EQ(t.Ring().Size(), 7u);
    const EyeTracker::Counters counters = t.GazeCounters();
    EXPECT_EQ(counters.samples, 60u);
    // 12 offers minus the 7 held gives 5 dropped.
    EXPECT_EQ(counters.ringDropped, 12u - 7u);
    GazeSample taken;
    std::vector<int64_t> timestamps;
    while (t.Ring().TryTake(taken)) timestamps.push_back(taken.llTimestamp);
    EXPECT_EQ(timestamps, (std::vector<int64_t>{0, 5, 10, 15, 20, 25, 30}));
}

// Ten samples stamped 1000 to 1009 are decimated by five, so only 1000 and 1005 become published
// tracking points.
TEST_F(TrackerTest, TrackingPointsArePublishedFromTheDecimatedSamples) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StartTracking();
    for (int i = 0; i < 10; ++i) {
        GazeSample sample = ValidSample(100, 100, 1000 + i);
        DeliverSample(sample);
        // Let the publisher drain before the next offered sample, so that none is dropped.
        for (int wait = 0; wait < 2000 && t.Ring().Size() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int wait = 0; wait < 2000 && events.TrackingPoints().size() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto points = events.TrackingPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].tracking().timestamp(), 1000);
    EXPECT_EQ(points[1].tracking().timestamp(), 1005);
    EXPECT_DOUBLE_EQ(points[0].tracking().dist_value(), 60.0);
}

// An x of 2000 on the 1920-pixel screen is clamped to 1919 before scaling to 0..65535. That gives
// 65500, and y 500 of 1080 gives 30340. The gaze point 960,540 lands on 32767,32767.
TEST_F(TrackerTest, ValidSamplesMoveThePointerAndQueuePositions) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.SetSmoothingIndex(1);
    t.StartTracking();
    GazeSample sample = ValidSample(2000, 500);
    DeliverSample(sample);
    Deliver(eEvtGazePoint, 960, 540);
    EXPECT_EQ(pointer.Moves(), (std::vector<platform::PointerPosition>{
                                   {1919 * 65535 / 1920, 500 * 65535 / 1080}, {32767, 32767}}));
}

// While trying to sleep, neither samples nor gaze point events move the pointer or queue
// positions.
TEST_F(TrackerTest, TryingToSleepSuppressesMovesAndPositions) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StartTracking();
    t.SetTryingToSleep(true);
    GazeSample sample = ValidSample(100, 100);
    for (int i = 0; i < 5; ++i) DeliverSample(sample);
    Deliver(eEvtGazePoint, 10, 10);
    EXPECT_TRUE(pointer.Moves().empty());
    EXPECT_EQ(t.FeedClient().Client().sendQueueLength(), 0u);
}

TEST_F(TrackerTest, PositionsQueuedWhileNotConnectedAreBoundedNewestKept) {
    // TEMP has no listener: the feed client could not connect at the start.
    EyeTracker& t = TrackerOf(u"Tobii");
    t.StartTracking();
    ASSERT_FALSE(t.FeedClient().Client().isConnected());
    GazeSample sample = ValidSample(100, 100);
    for (int i = 0; i < 1000; ++i) DeliverSample(sample);
    // A thousand positions arrive while disconnected, and the queue stops growing at
    // kPositionQueueLimit.
    EXPECT_EQ(t.FeedClient().Client().sendQueueLength(), kPositionQueueLimit);
}

// With blink selection enabled, an invalid (closed-eye) sample starts the blink timer and the next
// valid sample stops it.
TEST_F(TrackerTest, InvalidSamplesArmTheBlinkTimer) {
    EyeTracker& t = TrackerOf(u"Tobii");
    t.SetSelectionType(1);
    t.SetBlinkDurationMax(2000);
    t.StartTracking();
    GazeSample closed = InvalidSample();
    DeliverSample(closed);
    EXPECT_EQ(t.Timers().Remaining(t.Blink().BlinkTimerSlot()), 203);
    GazeSample open = ValidSample(1, 1);
    DeliverSample(open);
    EXPECT_FALSE(t.Timers().IsRunning(t.Blink().BlinkTimerSlot()));
}

// Gaze points and samples re-arm the SMI NG watchdog; blink selections, camera images and the
// unknown type 5 do not. Each row waits 25 s, delivers, then waits 25 s more, so 50 s since the
// last arming exceeds the timeout only when the event did not re-arm.
TEST_F(TrackerTest, CallbacksKickTheSmiNgWatchdogButBlinksAndPicturesDoNot) {
    EyeTracker& t = TrackerOf(u"SMIEyegaze_NG");
    t.StartTracking();
    struct Case {
        int type;
        bool kicks;
    } cases[] = {{eEvtGazePoint, true},
                 {eEvtBlinkSelection, false},
                 {eEvtCameraImage, false},
                 {eEvtGazeSample, true},
                 {5, false}};
    GazeSample sample = ValidSample(1, 1);
    CalibrationPointRecord point{1, 2, 3};
    for (const Case& c : cases) {
        // The watchdog was just re-armed, so this check finds nothing expired.
        t.Health().Check();  // not expired
        clock.Advance(25000);
        intptr_t p1 = c.type == eEvtGazeSample ? reinterpret_cast<intptr_t>(&sample) : 0;
        Deliver(c.type, p1, 0);
        clock.Advance(25000);
        EXPECT_EQ(t.Health().Ask(),
                  c.kicks ? HealthMonitor::Health::Good : HealthMonitor::Health::Stalled)
            << "type " << c.type;
        // Re-arm for the next case.
        journal.Clear();
        // A calibration point callback re-arms the watchdog, so every row starts from a fresh
        // arming.
        Deliver(eEvtCalibrationPoint, reinterpret_cast<intptr_t>(&point), 0);
    }
}

// ---- Requests ----

std::string Request(EyeTracker& tracker, RpcData::Function func,
                    const std::vector<Value>& args = {}) {
    // The reply is rendered as text: "int32:12", "bool:true", an error line, or an empty string
    // when there is no reply.
    return orrelin_test::RunRequest(tracker, EyegazeHandlers(), func, args);
}

using orrelin_test::BoolValue;
using orrelin_test::Int32Value;
using orrelin_test::StringValue;

// Settings are stored without hardware. A mistyped or missing argument leaves the value alone, and
// the smoothing index is clamped to 1..21 (40 becomes 21, -3 becomes 1). Rows run in order, so
// each default is the previous row's stored value.
TEST_F(TrackerTest, GettersAndSettersAnswerWithoutATracker) {
    MakePrimary(u"Tobii").answers["present"] = "0";
    EyeTracker& t = MakeTracker();
    struct Case {
        RpcData::Function set;
        RpcData::Function get;
        int32_t defaultValue;
        int32_t value;
        int32_t stored;
    } cases[] = {
        {RpcData::EG__SET_USER_ID, RpcData::EG__GET_USER_ID, 0, 12, 12},
        {RpcData::EG__SET_SMOOTHING_INDEX, RpcData::EG__GET_SMOOTHING_INDEX, 4, 9, 9},
        {RpcData::EG__SET_SMOOTHING_INDEX, RpcData::EG__GET_SMOOTHING_INDEX, 9, 40, 21},
        {RpcData::EG__SET_SMOOTHING_INDEX, RpcData::EG__GET_SMOOTHING_INDEX, 21, -3, 1},
        {RpcData::EG__SET_SMOOTHING_TYPE, RpcData::EG__GET_SMOOTHING_TYPE, 0, 3, 3},
        {RpcData::EG__SET_SELECTION_TYPE, RpcData::EG__GET_SELECTION_TYPE, 0, 1, 1},
        {RpcData::EG__SET_BLINK_DURATION_MIN, RpcData::EG__GET_BLINK_DURATION_MIN, 300, 250, 250},
        {RpcData::EG__SET_BLINK_DURATION_MAX, RpcData::EG__GET_BLINK_DURATION_MAX, 800, 2000, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Request(t, c.get), "int32:" + std::to_string(c.defaultValue));
        EXPECT_EQ(Request(t, c.set, {StringValue("5")}), "")
            << "a mistyped argument changes nothing";
        EXPECT_EQ(Request(t, c.set, {}), "");
        EXPECT_EQ(Request(t, c.get), "int32:" + std::to_string(c.defaultValue));
        EXPECT_EQ(Request(t, c.set, {Int32Value(c.value)}), "");
        EXPECT_EQ(Request(t, c.get), "int32:" + std::to_string(c.stored));
    }
    EXPECT_EQ(Request(t, RpcData::EG__IS_TRACKING), "bool:false");
    EXPECT_EQ(Request(t, RpcData::EG__HW_PRESENT), "bool:false");
}

// Every selection setter pushes blink min, blink max and mode. The mode sent differs from the type
// stored: type 1 sends 2, type 2 sends 1, and 7 sends 0. Blink setters resend the current mode.
TEST_F(TrackerTest, SelectionSettersPushTheSelectionInOrder) {
    EyeTracker& t = TrackerOf(u"Tobii");
    Request(t, RpcData::EG__SET_SELECTION_TYPE, {Int32Value(1)});
    Request(t, RpcData::EG__SET_BLINK_DURATION_MIN, {Int32Value(200)});
    Request(t, RpcData::EG__SET_BLINK_DURATION_MAX, {Int32Value(900)});
    Request(t, RpcData::EG__SET_SELECTION_TYPE, {Int32Value(2)});
    Request(t, RpcData::EG__SET_SELECTION_TYPE, {Int32Value(7)});
    EXPECT_THAT(
        journal.Take(),
        ElementsAre(Prm(ePrmBlinkMin, 300), Prm(ePrmBlinkMax, 800), Prm(ePrmSelectionMode, 2),
                    Prm(ePrmBlinkMin, 200), Prm(ePrmBlinkMax, 800), Prm(ePrmSelectionMode, 2),
                    Prm(ePrmBlinkMin, 200), Prm(ePrmBlinkMax, 900), Prm(ePrmSelectionMode, 2),
                    Prm(ePrmBlinkMin, 200), Prm(ePrmBlinkMax, 900), Prm(ePrmSelectionMode, 1),
                    Prm(ePrmBlinkMin, 200), Prm(ePrmBlinkMax, 900), Prm(ePrmSelectionMode, 0)));
}

// The request takes a flag and four region values. Flags 1 and 3 pause, store the region and reply
// true; 0 replies false. A short or mistyped list gets the type error and leaves the state
// unchanged.
TEST_F(TrackerTest, SetPauseAnswersThePausedFlag) {
    EyeTracker& t = TrackerOf(u"Tobii");
    auto pause = [&](std::vector<Value> args) { return Request(t, RpcData::EG__SET_PAUSE, args); };
    EXPECT_EQ(
        pause({Int32Value(1), Int32Value(10), Int32Value(20), Int32Value(30), Int32Value(40)}),
        "bool:true");
    EXPECT_EQ(t.Settings().Region().height, 40);
    EXPECT_EQ(pause({Int32Value(3), Int32Value(1), Int32Value(2), Int32Value(3), Int32Value(4)}),
              "bool:true");
    EXPECT_EQ(t.Settings().Region().x, 1);
    EXPECT_EQ(pause({Int32Value(0), Int32Value(1), Int32Value(2), Int32Value(3), Int32Value(4)}),
              "bool:false");
    EXPECT_EQ(pause({Int32Value(1), Int32Value(1), Int32Value(2), Int32Value(3)}),
              orrelin_test::kTypeErrorReply);
    EXPECT_EQ(pause({Int32Value(1), Int32Value(1), BoolValue(true), Int32Value(3), Int32Value(4)}),
              orrelin_test::kTypeErrorReply);
    EXPECT_FALSE(t.Settings().IsPaused()) << "a refused request changes nothing";
}

// Without hardware, start and pause answer hardware-not-present even when the pause has no
// arguments, so presence is checked before the arguments. Stop replies nothing.
TEST_F(TrackerTest, WithoutATrackerStartAndPauseAnswerHardwareNotPresent) {
    MakePrimary(u"Tobii").answers["present"] = "0";
    EyeTracker& t = MakeTracker();
    const std::string absent = "error:EG__HARDWARE_NOT_PRESENT/hardware not present";
    EXPECT_EQ(Request(t, RpcData::EG__START_TRACKING, {BoolValue(true)}), absent);
    EXPECT_EQ(Request(t, RpcData::EG__SET_PAUSE,
                      {Int32Value(1), Int32Value(1), Int32Value(2), Int32Value(3), Int32Value(4)}),
              absent);
    EXPECT_EQ(Request(t, RpcData::EG__SET_PAUSE, {}), absent);
    EXPECT_EQ(Request(t, RpcData::EG__STOP_TRACKING), "");
}

// Start accepts an int32 argument here and replies true.
TEST_F(TrackerTest, StartRepliesTrueAndStopNothing) {
    EyeTracker& t = TrackerOf(u"Tobii");
    EXPECT_EQ(Request(t, RpcData::EG__START_TRACKING, {Int32Value(5)}), "bool:true");
    EXPECT_EQ(Request(t, RpcData::EG__IS_TRACKING), "bool:true");
    EXPECT_EQ(Request(t, RpcData::EG__HW_PRESENT), "bool:true");
    EXPECT_EQ(Request(t, RpcData::EG__STOP_TRACKING), "");
    EXPECT_EQ(Request(t, RpcData::EG__IS_TRACKING), "bool:false");
}

// Only a bool argument is taken: an int32 1 leaves the flag unset.
TEST_F(TrackerTest, TryingToSleepTakesABool) {
    EyeTracker& t = TrackerOf(u"Tobii");
    Request(t, RpcData::EG__SET_TRYING_TO_SLEEP, {Int32Value(1)});
    EXPECT_FALSE(t.Settings().m_bTryingToSleep);
    Request(t, RpcData::EG__SET_TRYING_TO_SLEEP, {BoolValue(true)});
    EXPECT_TRUE(t.Settings().m_bTryingToSleep);
}

// Each row has logic and a distinct function, and every value from EG__START_TRACKING to
// EG__SET_TRYING_TO_SLEEP has exactly one row.
TEST(EyegazeHandlers, EveryTrackerFunctionHasOneRow) {
    std::set<int> functions;
    for (const FamilyHandler<EyeTracker>& row : EyegazeHandlers()) {
        EXPECT_NE(row.logic, nullptr);
        EXPECT_TRUE(functions.insert(row.func).second) << row.func;
    }
    for (int f = RpcData::EG__START_TRACKING; f <= RpcData::EG__SET_TRYING_TO_SLEEP; ++f)
        EXPECT_EQ(functions.count(f), 1u) << f;
}

}  // namespace
