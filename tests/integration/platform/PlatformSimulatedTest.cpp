// Platform requests against the simulated platform library: exact calls from its journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"

using namespace platform_test;
using testing::ElementsAreArray;

namespace {

// Each request's reply and the calls it made, one after the other.
void ExpectRequests(const Simulator& simulator, const std::vector<RequestCase>& cases) {
    for (const RequestCase& c : cases) {
        // The journal size is taken before each request, so only the lines this request writes are
        // compared. Lines from startup or from earlier requests are never cleared, so they must be
        // skipped this way.
        const size_t before = simulator.Lines().size();
        EXPECT_EQ(Ask(c.func, c.args), c.reply) << c.name;
        // ElementsAreArray checks both the count and the order of the lines. An empty expected
        // journal means the request must not reach the library at all.
        EXPECT_THAT(simulator.LinesFrom(before), ElementsAreArray(c.journal)) << c.name;
    }
}

// One service runs with the default options, so the simulated libraries are on, and it is shared
// by every test of the suite. The journal is never cleared between tests, which is why the tests
// compare only the lines added after their own starting point.
class SimulatedPlatform : public testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new TempFolder();
        simulator = new Simulator(root->path());
        ServiceOptions options;
        simulator->AddTo(options);
        service = new ServiceProcess(options);
        ASSERT_TRUE(service->WaitUntilReady());
        // The connect sequence must be complete before any test reads the journal or sends a
        // request.
        ASSERT_TRUE(WaitUntilConnected());
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(service->Stop(SIGINT), 0);
        delete service;
        delete simulator;
        delete root;
    }
    // The control text is emptied before each test, so answers configured by one test don't carry
    // over into the next.
    void SetUp() override { simulator->Configure(""); }
    static TempFolder* root;
    static Simulator* simulator;
    static ServiceProcess* service;
};
TempFolder* SimulatedPlatform::root = nullptr;
Simulator* SimulatedPlatform::simulator = nullptr;
ServiceProcess* SimulatedPlatform::service = nullptr;

TEST_F(SimulatedPlatform, StartBindsTheOsLevelObjectThenTheHardwareObject) {
    const auto lines = simulator->Lines();
    // This guards the slice below: with fewer than three lines, lines.begin() + 3 would run past
    // the end.
    ASSERT_GE(lines.size(), kConnectSequence.size());
    // Because the journal is never cleared, the startup lines stay first whichever test runs
    // first. The expected order is: OS-level bind, Release, then hardware bind.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kConnectSequence);
}

TEST_F(SimulatedPlatform, RequestsReachTheLibraryWithTheirArguments) {
    // The lock flag reaches the library as 1 or 0, with the second argument always 15000, and
    // IsOsLocked follows the last setting. A shutdown with its flag left out passes 0. Mode 5
    // gives a value error, and missing or mistyped arguments give a type error; none of these
    // reaches the library. A negative or text power key gets an empty reply with no call, and the
    // later read of 6 shows that neither changed the value. The connection-thread query is
    // answered without any library call.
    ExpectRequests(
        *simulator,
        {
            {"lock",
             RpcData::PLTFM__SET_OS_LOCK,
             {BoolValue(true)},
             "bool:true",
             {"SetOsLock(1, 15000)"}},
            {"locked", RpcData::PLTFM__OS_IS_LOCKED, {}, "bool:true", {"IsOsLocked()"}},
            {"unlock",
             RpcData::PLTFM__SET_OS_LOCK,
             {BoolValue(false)},
             "bool:true",
             {"SetOsLock(0, 15000)"}},
            {"unlocked", RpcData::PLTFM__OS_IS_LOCKED, {}, "bool:false", {"IsOsLocked()"}},
            {"lock without flag", RpcData::PLTFM__SET_OS_LOCK, {}, kTypeErrorReply, {}},
            {"shutdown",
             RpcData::PLTFM__SHUTDOWN_DEVICE,
             {Int32Value(2), BoolValue(true)},
             "bool:true",
             {"ShutdownDevice(2, 1)"}},
            {"shutdown, flag left out",
             RpcData::PLTFM__SHUTDOWN_DEVICE,
             {Int32Value(4)},
             "bool:true",
             {"ShutdownDevice(4, 0)"}},
            {"shutdown mode 5",
             RpcData::PLTFM__SHUTDOWN_DEVICE,
             {Int32Value(5), BoolValue(true)},
             kValueErrorReply,
             {}},
            {"shutdown without mode", RpcData::PLTFM__SHUTDOWN_DEVICE, {}, kTypeErrorReply, {}},
            {"shutdown mode as text",
             RpcData::PLTFM__SHUTDOWN_DEVICE,
             {StringValue("1")},
             kTypeErrorReply,
             {}},
            {"set power key",
             RpcData::PLTFM__SET_POWER_KEY_SETTINGS,
             {Int32Value(6)},
             "",
             {"SetPowerKeySettings(6)"}},
            {"set power key negative",
             RpcData::PLTFM__SET_POWER_KEY_SETTINGS,
             {Int32Value(-2)},
             "",
             {}},
            {"set power key as text",
             RpcData::PLTFM__SET_POWER_KEY_SETTINGS,
             {StringValue("6")},
             "",
             {}},
            {"power key",
             RpcData::PLTFM__GET_POWER_KEY_SETTINGS,
             {},
             "int32:6",
             {"GetPowerKeySettings()"}},
            {"restore", RpcData::PLTFM__RESTORE, {}, "", {"Restore()"}},
            {"standby",
             RpcData::PLTFM__SUPPORTS_CONNECTED_STANDBY,
             {},
             "bool:false",
             {"SupportsConnectedStandby()"}},
            {"app 1 installed",
             RpcData::PLTFM__APP_1_INSTALLED,
             {},
             "bool:false",
             {"IsAppInstalled(1)"}},
            {"app 1 default",
             RpcData::PLTFM__SET_APP_1_AS_DEFAULT,
             {},
             "bool:true",
             {"SetAppAsDefault(1)"}},
            {"hardware",
             RpcData::PLTFM__CHECK_FOR_HARDWARE_CONNECTION,
             {},
             "bool:true",
             {"CheckHardwareConnection()"}},
            {"dedicated mode",
             RpcData::PLTFM__IS_DEDICATED_MODE_OLD_VERSION,
             {},
             "bool:false",
             {"IsDedicatedModeOldVersion()"}},
            {"adaptive brightness",
             RpcData::PLTFM__HAS_ADAPTIVE_BRIGHTNESS,
             {},
             "bool:false",
             {"HasAdaptiveBrightness()"}},
            {"hid info",
             RpcData::PLTFM__GET_HID_BLUETOOTH_INFO,
             {},
             "int32:1 int32:2 int32:3",
             {"GetHidBluetoothInfo(ptr, ptr, ptr)"}},
            {"comm port",
             RpcData::PLTFM__GET_BT_MODULE_COMM_PORT,
             {},
             "bytes:43004f004d0035000000",
             {"GetBtModuleCommPort(ptr, 260, null, 0)"}},
            {"device id",
             RpcData::PLTFM__GET_DEVICE_ID,
             {},
             "int32:6 bytes:5a0000c0ffee",
             {"GetDeviceIdentity()"}},
            {"connection thread ended",
             RpcData::PLTFM__HW_FINISHED_CONNECTING,
             {},
             "bool:true",
             {}},
        });
}

TEST_F(SimulatedPlatform, BluetoothModuleTypes) {
    struct Case {
        int type;
        const char* blueCreation;
        const char* hidBluetooth;
    };
    // Blue creation is true for module types 2 and 3. HID Bluetooth is true only for type 3. Types
    // 0, 1 and 4 give false for both.
    for (const Case& c : {Case{0, "bool:false", "bool:false"}, Case{1, "bool:false", "bool:false"},
                          Case{2, "bool:true", "bool:false"}, Case{3, "bool:true", "bool:true"},
                          Case{4, "bool:false", "bool:false"}}) {
        // Each iteration replaces the whole control text. Each of the two requests must call
        // GetBluetoothModuleType once more, so an answer from an earlier type is never reused.
        simulator->Configure("GetBluetoothModuleType=" + std::to_string(c.type) + "\n");
        ExpectRequests(*simulator, {{"blue creation",
                                     RpcData::PLTFM__HAS_BLUE_CREATION_MODULE,
                                     {},
                                     c.blueCreation,
                                     {"GetBluetoothModuleType()"}},
                                    {"hid bluetooth",
                                     RpcData::PLTFM__HAS_HID_BLUETOOTH,
                                     {},
                                     c.hidBluetooth,
                                     {"GetBluetoothModuleType()"}}});
    }
}

TEST_F(SimulatedPlatform, AnswersTheLibraryIsToldToGive) {
    // The identity reply carries the six configured bytes as they are. The refused HID query and
    // the empty port name give the same replies the generic object gives.
    simulator->Configure(
        "GetDeviceIdentity=000000000000\nGetHidBluetoothInfo=0\nGetBtModuleCommPort=\n");
    ExpectRequests(*simulator, {
                                   {"all-zero identity",
                                    RpcData::PLTFM__GET_DEVICE_ID,
                                    {},
                                    "int32:6 bytes:000000000000",
                                    {"GetDeviceIdentity()"}},
                                   {"hid info refused",
                                    RpcData::PLTFM__GET_HID_BLUETOOTH_INFO,
                                    {},
                                    "int32:0 int32:0 int32:0",
                                    {"GetHidBluetoothInfo(ptr, ptr, ptr)"}},
                                   {"empty port name",
                                    RpcData::PLTFM__GET_BT_MODULE_COMM_PORT,
                                    {},
                                    "bytes:0000",
                                    {"GetBtModuleCommPort(ptr, 260, null, 0)"}},
                               });
}

TEST_F(SimulatedPlatform, UnterminatedPortNameEndsAtTheBuffer) {
    simulator->Configure("GetBtModuleCommPort.unterminated=1\n");
    std::string expected = "bytes:";
    // Each iteration adds four hex digits, which is two bytes. The expected reply is therefore 260
    // equal two-byte units, matching the buffer size passed to the library, followed by one zero
    // unit: 522 bytes in all.
    for (int i = 0; i < 260; ++i) expected += "5800";
    expected += "0000";
    EXPECT_EQ(Ask(RpcData::PLTFM__GET_BT_MODULE_COMM_PORT), expected);
}

TEST_F(SimulatedPlatform, SecurityCodeRoundTripThroughThePlatformCopy) {
    const std::string folder = root->File("codes");
    std::filesystem::create_directories(folder);
    const std::string local = folder + "/KVXKey";
    const std::string copy = folder + "/KVXKeyPlatform";
    const std::string padded = "bytes:" + HexOf(std::string("secret") + std::string(10, '\0'));

    // Storing writes the local file and hands it to the library. Retrieving fetches the platform's
    // copy into a second file. When the two copies are equal, the result is 1.
    ExpectRequests(*simulator, {
                                   {"store",
                                    RpcData::PLTFM__STORE_SECURITY_CODE,
                                    {StringValue(folder), StringValue("secret"), Int32Value(6)},
                                    "bool:true",
                                    {"StoreKeyFile(" + local + ")"}},
                                   {"retrieve local, platform copy equal",
                                    RpcData::PLTFM__RETRIEVE_SECURITY_CODE,
                                    {StringValue(folder), Int32Value(16)},
                                    "int32:1 int32:16 " + padded,
                                    {"FetchKeyFile(" + copy + ")"}},
                               });
    // The library's keystore must hold exactly the bytes of the local file.
    EXPECT_EQ(ReadFile(simulator->Folder() + "/KVXPlatformLib.keystore/KVXKey"), ReadFile(local));

    std::filesystem::remove(local);
    std::filesystem::remove(copy);
    // With both files removed, the code can only come from the platform, giving result 2. A
    // capacity of 20 returns the 16-byte code followed by 4 zero bytes. A capacity of 8 then gives
    // result 4, the needed length 16, and 8 zero bytes, with no library call.
    ExpectRequests(*simulator, {
                                   {"retrieve from the platform",
                                    RpcData::PLTFM__RETRIEVE_SECURITY_CODE,
                                    {StringValue(folder), Int32Value(20)},
                                    "int32:2 int32:16 " + padded + "00000000",
                                    {"FetchKeyFile(" + copy + ")"}},
                                   {"too small",
                                    RpcData::PLTFM__RETRIEVE_SECURITY_CODE,
                                    {StringValue(folder), Int32Value(8)},
                                    "int32:4 int32:16 bytes:0000000000000000",
                                    {}},
                               });
    EXPECT_TRUE(std::filesystem::exists(local));  // the platform's copy was renamed into place
    // The platform's copy no longer exists under its own name.
    EXPECT_FALSE(std::filesystem::exists(copy));

    // The library now reports that it has no copy. The service then hands it the local copy, so
    // the journal shows a fetch followed by a store, and the result is still 1.
    simulator->Configure("FetchKeyFile=0\n");
    ExpectRequests(*simulator, {
                                   {"platform has none: local copy handed to it",
                                    RpcData::PLTFM__RETRIEVE_SECURITY_CODE,
                                    {StringValue(folder), Int32Value(16)},
                                    "int32:1 int32:16 " + padded,
                                    {"FetchKeyFile(" + copy + ")", "StoreKeyFile(" + local + ")"}},
                               });
}

TEST_F(SimulatedPlatform, SecurityCodeArgumentsMissingOrMistypedTakeTheirDefaults) {
    // Empty text and 0: a length of 0 stores nothing, a capacity of 0 is result 3; neither
    // reaches the platform.
    const std::string folder = root->File("defaults");
    std::filesystem::create_directories(folder);
    const std::string refused = "int32:3 int32:0 bytes:";
    // A length given as text falls back to 0. Code sent as bytes counts as empty text, which is
    // too short for a length of 6. A capacity sent as uint32 counts as missing. Each of these is
    // refused without a journal line.
    ExpectRequests(
        *simulator,
        {
            {"store without arguments", RpcData::PLTFM__STORE_SECURITY_CODE, {}, "bool:false", {}},
            {"store without length",
             RpcData::PLTFM__STORE_SECURITY_CODE,
             {StringValue(folder), StringValue("secret")},
             "bool:false",
             {}},
            {"store with length as text",
             RpcData::PLTFM__STORE_SECURITY_CODE,
             {StringValue(folder), StringValue("secret"), StringValue("6")},
             "bool:false",
             {}},
            {"store with code as bytes (empty code, too short for 6)",
             RpcData::PLTFM__STORE_SECURITY_CODE,
             {StringValue(folder), BytesValue("secret"), Int32Value(6)},
             "bool:false",
             {}},
            {"retrieve without arguments", RpcData::PLTFM__RETRIEVE_SECURITY_CODE, {}, refused, {}},
            {"retrieve without capacity",
             RpcData::PLTFM__RETRIEVE_SECURITY_CODE,
             {StringValue(folder)},
             refused,
             {}},
            {"retrieve with capacity as uint32",
             RpcData::PLTFM__RETRIEVE_SECURITY_CODE,
             {StringValue(folder), UInt32Value(16)},
             refused,
             {}},
        });
    // None of these requests wrote a file into the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Runs the service once with the given control text and library path; returns the journal
// lines written until the connection thread ended.
class OneStart : public testing::Test {
protected:
    void Start(const std::string& conf, bool withSimulatedLibraries,
               std::vector<std::string> extraLibraryPaths) {
        // The control text must be set before the service starts, because the startup binds
        // already follow it.
        simulator.Configure(conf);
        ServiceOptions options;
        options.withSimulatedLibraries = withSimulatedLibraries;
        options.extraLibraryPaths = std::move(extraLibraryPaths);
        simulator.AddTo(options);
        service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(service->WaitUntilReady());
        ASSERT_TRUE(WaitUntilConnected());
    }
    void TearDown() override {
        // The service is stopped only if Start created it and it has not been reset since;
        // StopReleasesTheHardwareObject resets it itself.
        if (service) EXPECT_EQ(service->Stop(SIGINT), 0);
    }
    TempFolder root;
    // This relies on declaration order: root is constructed before simulator, which is built from
    // root's path.
    Simulator simulator{root.path()};
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(OneStart, FailingHardwareBindLeavesTheGenericObject) {
    // The hardware bind fails, yet the journal still shows the full connect sequence. Requests
    // then get the generic answers (true, false) instead of the configured ones, and write no
    // journal lines.
    Start("fail.bGetPlatformLib=1\nCheckHardwareConnection=0\nIsOsLocked=1\n", true, {});
    EXPECT_EQ(simulator.Lines(), kConnectSequence);
    ExpectRequests(simulator,
                   {
                       {"generic: hardware answers",
                        RpcData::PLTFM__CHECK_FOR_HARDWARE_CONNECTION,
                        {},
                        "bool:true",
                        {}},
                       {"generic: not locked", RpcData::PLTFM__OS_IS_LOCKED, {}, "bool:false", {}},
                   });
}

TEST_F(OneStart, FailingOsLevelBindNeverAsksForTheHardwareObject) {
    // When the OS-level bind fails, only that one line is written: no Release and no hardware
    // bind. The generic object answers true, although the library was configured to answer 0.
    Start("fail.bGetPlatformLibOsLevelNoHw=1\nCheckHardwareConnection=0\n", true, {});
    EXPECT_EQ(simulator.Lines(), std::vector<std::string>{"bGetPlatformLibOsLevelNoHw(ptr)"});
    EXPECT_EQ(Ask(RpcData::PLTFM__CHECK_FOR_HARDWARE_CONNECTION), "bool:true");
}

TEST_F(OneStart, LibraryPresentOnlyUnderItsDebugNameIsUsed) {
    // The release name can't be loaded from the first folder, but the library is found under its
    // debug name. Its configured false answer differs from the generic true.
    Start("CheckHardwareConnection=0\n", false,
          {UnloadablePlatformLibraryFolder(root.path(), false), DebugNameFolder()});
    EXPECT_EQ(simulator.Lines(), kConnectSequence);
    ExpectRequests(simulator, {
                                  {"library answers",
                                   RpcData::PLTFM__CHECK_FOR_HARDWARE_CONNECTION,
                                   {},
                                   "bool:false",
                                   {"CheckHardwareConnection()"}},
                              });
}

TEST_F(OneStart, StopReleasesTheHardwareObject) {
    Start("", true, {});
    EXPECT_EQ(service->Stop(SIGINT), 0);
    // Resetting the pointer keeps TearDown from stopping the service a second time.
    service.reset();
    std::vector<std::string> expected = kConnectSequence;
    expected.push_back("Release()");
    // Stopping the service adds exactly one Release line after the connect sequence.
    EXPECT_EQ(simulator.Lines(), expected);
}

}  // namespace
