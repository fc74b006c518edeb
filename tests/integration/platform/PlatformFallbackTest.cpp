// Platform requests with no platform library that can be loaded: the generic object answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"

using namespace platform_test;

namespace {

class NoPlatformLibrary : public testing::Test {
protected:
    // Runs once for the whole suite, and the order matters: the simulator must add itself to the
    // options before the service is built from them. The service must be ready before any test
    // sends a request.
    static void SetUpTestSuite() {
        root = new TempFolder();
        simulator = new Simulator(root->path());
        ServiceOptions options;
        // Both settings are needed: without them the simulated library would be found and loaded,
        // and the generic object would never answer.
        options.withSimulatedLibraries = false;
        options.extraLibraryPaths = {UnloadablePlatformLibraryFolder(root->path())};
        simulator->AddTo(options);
        service = new ServiceProcess(options);
        ASSERT_TRUE(service->WaitUntilReady());
    }
    // The service is stopped and deleted before the simulator and the folder it uses. Stop with
    // SIGINT must return exit status 0.
    static void TearDownTestSuite() {
        EXPECT_EQ(service->Stop(SIGINT), 0);
        delete service;
        delete simulator;
        delete root;
    }
    // These pointers are shared by every test of the suite. They are null until SetUpTestSuite
    // creates the objects.
    static TempFolder* root;
    static Simulator* simulator;
    static ServiceProcess* service;
};
TempFolder* NoPlatformLibrary::root = nullptr;
Simulator* NoPlatformLibrary::simulator = nullptr;
ServiceProcess* NoPlatformLibrary::service = nullptr;

TEST_F(NoPlatformLibrary, GenericAnswers) {
    // The background connection thread must have ended first. Otherwise the "connection thread
    // ended" case below could answer false.
    ASSERT_TRUE(WaitUntilConnected());
    // Each case holds a function, its arguments, the reply as Describe writes it, and an empty
    // journal. The cases run in order, so "power key unchanged" checks that setting 5, then -5,
    // then nothing still leaves the value read back at 0. Shutdown accepts modes 0 and 4 and
    // treats a missing flag as false. Modes 7 and -1 give a value error, and missing or mistyped
    // arguments give a type error. A capacity of 0 gives result 3 with length 0 and no bytes.
    const RequestCase cases[] = {
        {"hardware answers", RpcData::PLTFM__CHECK_FOR_HARDWARE_CONNECTION, {}, "bool:true", {}},
        {"not locked", RpcData::PLTFM__OS_IS_LOCKED, {}, "bool:false", {}},
        {"lock refused", RpcData::PLTFM__SET_OS_LOCK, {BoolValue(true)}, "bool:false", {}},
        {"lock without flag", RpcData::PLTFM__SET_OS_LOCK, {}, kTypeErrorReply, {}},
        {"lock with number", RpcData::PLTFM__SET_OS_LOCK, {Int32Value(1)}, kTypeErrorReply, {}},
        {"shutdown",
         RpcData::PLTFM__SHUTDOWN_DEVICE,
         {Int32Value(0), BoolValue(false)},
         "bool:false",
         {}},
        {"shutdown, flag left out",
         RpcData::PLTFM__SHUTDOWN_DEVICE,
         {Int32Value(4)},
         "bool:false",
         {}},
        {"shutdown mode 7",
         RpcData::PLTFM__SHUTDOWN_DEVICE,
         {Int32Value(7), BoolValue(false)},
         kValueErrorReply,
         {}},
        {"shutdown mode -1",
         RpcData::PLTFM__SHUTDOWN_DEVICE,
         {Int32Value(-1), BoolValue(true)},
         kValueErrorReply,
         {}},
        {"shutdown without mode", RpcData::PLTFM__SHUTDOWN_DEVICE, {}, kTypeErrorReply, {}},
        {"shutdown mode as bool",
         RpcData::PLTFM__SHUTDOWN_DEVICE,
         {BoolValue(true)},
         kTypeErrorReply,
         {}},
        {"shutdown flag as number",
         RpcData::PLTFM__SHUTDOWN_DEVICE,
         {Int32Value(1), Int32Value(1)},
         kTypeErrorReply,
         {}},
        {"restore", RpcData::PLTFM__RESTORE, {}, "", {}},
        {"power key", RpcData::PLTFM__GET_POWER_KEY_SETTINGS, {}, "int32:0", {}},
        {"set power key", RpcData::PLTFM__SET_POWER_KEY_SETTINGS, {Int32Value(5)}, "", {}},
        {"set power key negative",
         RpcData::PLTFM__SET_POWER_KEY_SETTINGS,
         {Int32Value(-5)},
         "",
         {}},
        {"set power key missing", RpcData::PLTFM__SET_POWER_KEY_SETTINGS, {}, "", {}},
        {"power key unchanged", RpcData::PLTFM__GET_POWER_KEY_SETTINGS, {}, "int32:0", {}},
        {"app 1 installed", RpcData::PLTFM__APP_1_INSTALLED, {}, "bool:false", {}},
        {"app 1 default", RpcData::PLTFM__SET_APP_1_AS_DEFAULT, {}, "bool:false", {}},
        {"connection thread ended", RpcData::PLTFM__HW_FINISHED_CONNECTING, {}, "bool:true", {}},
        {"blue creation", RpcData::PLTFM__HAS_BLUE_CREATION_MODULE, {}, "bool:false", {}},
        {"dedicated mode", RpcData::PLTFM__IS_DEDICATED_MODE_OLD_VERSION, {}, "bool:false", {}},
        {"adaptive brightness", RpcData::PLTFM__HAS_ADAPTIVE_BRIGHTNESS, {}, "bool:false", {}},
        {"hid bluetooth", RpcData::PLTFM__HAS_HID_BLUETOOTH, {}, "bool:false", {}},
        {"hid info", RpcData::PLTFM__GET_HID_BLUETOOTH_INFO, {}, "int32:0 int32:0 int32:0", {}},
        {"comm port", RpcData::PLTFM__GET_BT_MODULE_COMM_PORT, {}, "bytes:0000", {}},
        {"retrieve capacity 0",
         RpcData::PLTFM__RETRIEVE_SECURITY_CODE,
         {StringValue(root->path()), Int32Value(0)},
         "int32:3 int32:0 bytes:",
         {}},
    };
    // The case name is streamed into each failure message, so a failing row can be identified.
    for (const RequestCase& c : cases) EXPECT_EQ(Ask(c.func, c.args), c.reply) << c.name;
    // An empty journal shows the simulated library was never loaded, even though its control
    // folder exists.
    EXPECT_TRUE(simulator->Lines().empty()) << "the simulated library must not have been loaded";
}

TEST_F(NoPlatformLibrary, DeviceIdentityHasSixBytes) {
    // Whatever the machine yields (or six zeros): the generic object always has an identity.
    const std::string reply = Ask(RpcData::PLTFM__GET_DEVICE_ID);
    // Only the shape of the reply is checked: a length of 6 and exactly 12 lowercase hex digits,
    // whatever their values.
    EXPECT_THAT(reply, testing::MatchesRegex("int32:6 bytes:[0-9a-f]{12}"));
}

TEST_F(NoPlatformLibrary, ConnectedStandbyFollowsTheSelectedSuspendVariant) {
    // The kernel marks the selected suspend variant in brackets. The reply must be true only when
    // s2idle is the one selected. If the file can't be read, the text is empty and false is
    // expected.
    std::ifstream memSleep("/sys/power/mem_sleep");
    const std::string text((std::istreambuf_iterator<char>(memSleep)), {});
    const bool expected = text.find("[s2idle]") != std::string::npos;
    EXPECT_EQ(Ask(RpcData::PLTFM__SUPPORTS_CONNECTED_STANDBY),
              expected ? "bool:true" : "bool:false");
}

TEST_F(NoPlatformLibrary, StoredCodeIsKeptLocallyThoughTheStoreAnswersFalse) {
    const std::string folder = root->File("codes");
    std::filesystem::create_directories(folder);
    // The store answers false, yet it still writes the code to the local file.
    EXPECT_EQ(Ask(RpcData::PLTFM__STORE_SECURITY_CODE,
                  {StringValue(folder), StringValue("12345"), Int32Value(5)}),
              "bool:false");
    // The code is padded to 16 bytes: "12345" followed by 11 zero bytes.
    EXPECT_EQ(std::filesystem::file_size(folder + "/KVXKey"), 16u);
    // A capacity of 16 gives result 1, length 16 and the padded bytes.
    EXPECT_EQ(Ask(RpcData::PLTFM__RETRIEVE_SECURITY_CODE, {StringValue(folder), Int32Value(16)}),
              "int32:1 int32:16 bytes:" + HexOf(std::string("12345") + std::string(11, '\0')));
    // A capacity of 8 is too small: the reply is result 4, the needed length 16, and 8 zero bytes.
    EXPECT_EQ(Ask(RpcData::PLTFM__RETRIEVE_SECURITY_CODE, {StringValue(folder), Int32Value(8)}),
              "int32:4 int32:16 bytes:0000000000000000");
    // Without code and length the length is 0: nothing is stored, the file stays as it was.
    const std::string stored = ReadFile(folder + "/KVXKey");
    EXPECT_EQ(Ask(RpcData::PLTFM__STORE_SECURITY_CODE, {StringValue(folder)}), "bool:false");
    EXPECT_EQ(ReadFile(folder + "/KVXKey"), stored);
    // With the capacity missing, it defaults to 0, which gives result 3 with length 0 and no
    // bytes.
    EXPECT_EQ(Ask(RpcData::PLTFM__RETRIEVE_SECURITY_CODE, {StringValue(folder)}),
              "int32:3 int32:0 bytes:");
}

}  // namespace
