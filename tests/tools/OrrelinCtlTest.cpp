// The command-line client against the running service.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"

using namespace orrelin_test;

namespace {

struct CtlRun {
    int exitCode;
    std::string out;
};

CtlRun RunCtl(const std::string& arguments) {
    std::string command = std::string(ORRELIN_BIN_DIR) + "/orrelin-ctl " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 512> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(OrrelinCtl, CallsPrintRepliesAndExitCodesTellErrors) {
    ServiceProcess service;
    ASSERT_TRUE(service.WaitUntilReady());

    CtlRun status = RunCtl("call GET_STATUS --id ticket-7");
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.out, "id: ticket-7  context: DEFAULT\nfunc: GET_STATUS\n(no values)\n");

    CtlRun json = RunCtl("call reset --context platform --json");
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out,
              "{\"header\":{\"id\":\"b3JyZWxpbi1jdGw=\",\"context\":\"PLATFORM\"},\"reply\":{"
              "\"func\":\"RESET\"}}\n");

    CtlRun refused = RunCtl("call NONE");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("[0] error: BAD_REQUEST: invalid function"), std::string::npos)
        << refused.out;

    CtlRun badContext = RunCtl("call GET_STATUS --context 8");
    EXPECT_EQ(badContext.exitCode, 1);
    EXPECT_NE(badContext.out.find("unrecognized context"), std::string::npos) << badContext.out;

    CtlRun badArgument = RunCtl("call AUDIO__BEEP int32:x");
    EXPECT_EQ(badArgument.exitCode, 64);
    EXPECT_EQ(badArgument.out, "orrelin-ctl: 'x' is not a valid int32 value\n");
}

TEST(OrrelinCtl, NeverHangsWhenTheServiceIsDown) {
    // Holding the ports means that no other test run's service is up meanwhile.
    ServicePortsLock ports;
    CtlRun down = RunCtl("call GET_STATUS --timeout 200");
    EXPECT_EQ(down.exitCode, 2);
    EXPECT_EQ(
        down.out,
        "orrelin-ctl: no answer from tcp://127.0.0.1:7060 within 200 ms: is Orrelin running?\n");
}

// What a person trying the system does: the service on the simulated libraries, "watch io" in
// one terminal and "sim io press 4" in another.
TEST(OrrelinCtl, ASimulatedSwitchPressIsWatchedAsAnIoEvent) {
    TempFolder folder;
    SimulatedLibraryRig rig("KVXIOController", folder.File("control"));
    ServiceOptions options;
    rig.AddTo(options);
    ServiceProcess service(options);
    ASSERT_TRUE(service.WaitUntilReady());
    const std::string control = " --control " + rig.Folder();

    CtlRun watched{};
    std::atomic<bool> bWatched{false};
    std::thread watch([&] {
        watched = RunCtl("watch io --count 1");
        bWatched.store(true);
    });
    // Until the subscription carries events: press and release joystick select.
    CtlRun press{}, release{};
    for (int attempt = 0; attempt < 200; ++attempt) {
        press = RunCtl("sim io press 4" + control);
        release = RunCtl("sim io release 4" + control);
        if (bWatched.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    watch.join();
    EXPECT_EQ(press.exitCode, 0);
    EXPECT_EQ(press.out, "ok\n");
    EXPECT_EQ(release.out, "ok\n");
    EXPECT_EQ(watched.exitCode, 0);
    EXPECT_TRUE(watched.out ==
                    "{\"type\":\"SWITCH\",\"switch\":{\"state\":\"DOWN\",\"switch_type\":"
                    "\"SW_JSELECT\"}}\n" ||
                watched.out ==
                    "{\"type\":\"SWITCH\",\"switch\":{\"state\":\"UP\",\"switch_type\":"
                    "\"SW_JSELECT\"}}\n")
        << watched.out;

    CtlRun refused = RunCtl("sim KVXIOController press 40" + control);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "error: input codes are 0..32\n");
    CtlRun nobody = RunCtl("sim io press 4 --timeout 200 --control " + folder.File("elsewhere"));
    EXPECT_EQ(nobody.exitCode, 2);
    EXPECT_NE(nobody.out.find("no answer from"), std::string::npos) << nobody.out;
}

TEST(OrrelinCtl, HelpDocumentsTheCommands) {
    CtlRun help = RunCtl("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"call FUNCTION", "watch eyegaze|io|logging", "--json", "--context",
                             "bytes:0a0b", "sim LIBRARY COMMAND"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
