// The service's socket files seen from outside: the real service binary, the selection
// stand-in and raw AF_UNIX peers, all in a private TEMP folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "../../local_socket/TestSupport.h"
#include "ChildProcess.h"
#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "sim/Control.h"

using namespace test_support;
using orrelin_test::ServiceProcess;

namespace {

const std::string kStandin = ORRELIN_BIN_DIR "/selection-standin";
// Builds failure messages that show the service's whole log.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// These are the four socket files the service creates in its TEMP folder.
const std::vector<std::string> kSocketFiles = {"ov_position_pub.sock", "ov_pos_data_gen.sock",
                                               "ov_selection_comm.sock",
                                               "ov_internal_selection_comm.sock"};

// SetUp waits for the internal socket's start line before waiting for readiness. TearDown closes
// every raw peer opened through peer().
class LocalSocketServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = std::make_unique<ServiceProcess>();
        ASSERT_TRUE(m_service->WaitForLine(
            "Starting internal local socket for two way selection process communication"))
            << joined(m_service->Lines());
        ASSERT_TRUE(m_service->WaitUntilReady()) << joined(m_service->Lines());
    }
    void TearDown() override {
        for (int fd : m_peers) ::close(fd);
    }
    std::string file(const std::string& name) const { return m_service->temp() + "/" + name; }
    // Each descriptor is kept so TearDown closes it even when the test stops early.
    int peer(const std::string& name) {
        int fd = connectTo(file(name));
        EXPECT_GE(fd, 0) << name;
        m_peers.push_back(fd);
        return fd;
    }
    std::unique_ptr<ChildProcess> standin(const std::vector<std::string>& args,
                                          bool pipeStdin = false) {
        auto child = std::make_unique<ChildProcess>(
            kStandin, args, m_service->temp(),
            m_service->temp() + "/../standin-" + std::to_string(m_standins++) + ".out", pipeStdin);
        EXPECT_TRUE(child->started());
        return child;
    }

    std::unique_ptr<ServiceProcess> m_service;
    std::vector<int> m_peers;
    int m_standins = 0;
};

TEST_F(LocalSocketServiceTest, SocketFilesLiveFromStartToStop) {
    for (const auto& name : kSocketFiles) EXPECT_TRUE(std::filesystem::exists(file(name))) << name;

    // The four listeners are up before the internal channel starts.
    const auto lines = m_service->Lines();
    const auto starting = std::find(lines.begin(), lines.end(),
                                    "Starting internal local socket for two way selection "
                                    "process communication");
    // Counting only up to the internal channel's start line checks that one listen line per socket
    // file came before it.
    EXPECT_EQ(std::count(lines.begin(), starting, "Putting the socket into listen mode"), 4);

    // A SIGINT stop must exit with 0. The internal socket's stop line must precede "All threads
    // terminated", and all four files must be gone afterwards.
    const int exitCode = m_service->Stop(SIGINT);
    const auto after = m_service->Lines();
    ASSERT_EQ(exitCode, 0) << joined(after);
    const auto stopping = std::find(after.begin(), after.end(),
                                    "Stopping internal local socket for two way selection "
                                    "process communication");
    EXPECT_NE(stopping, after.end());
    EXPECT_NE(std::find(stopping, after.end(), "All threads terminated"), after.end());
    for (const auto& name : kSocketFiles) EXPECT_FALSE(std::filesystem::exists(file(name))) << name;
}

TEST_F(LocalSocketServiceTest, PositionsReachTheStandinReader) {
    auto reader = standin({"--socket", "ov_position_pub.sock", "--count", "3", "--no-stdin"});
    ASSERT_TRUE(reader->waitForLine("connected " + file("ov_position_pub.sock")));
    int producer = peer("ov_pos_data_gen.sock");
    // Until the reader is accepted, relayed frames have nowhere to go: send a probe until the
    // reader shows one, then the three frames.
    ASSERT_TRUE(waitUntil(
        [&] {
            writeAll(producer, frameBytes(2, 9, {}));
            // Each probe gets a 20 ms window, and the whole loop has 5 seconds.
            return reader->waitForLine("frame category=2 type=9 size=0 hex=", 20ms);
        },
        5000ms));
    std::this_thread::sleep_for(50ms);
    writeAll(producer, frameBytes(2, 0, {0, 0, 0x80, 0x3f, 0, 0, 0, 0x40}));  // 1.0f, 2.0f
    writeAll(producer, frameBytes(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(reader->waitExit(), 0);
    auto lines = reader->outputLines();
    // Probes are removed because how many arrive depends on timing.
    lines.erase(std::remove(lines.begin(), lines.end(), "frame category=2 type=9 size=0 hex="),
                lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "connected " + file("ov_position_pub.sock"),
                         "frame category=2 type=0 size=8 hex=0000803f00000040",
                         "frame category=2 type=1 size=8 hex=0102030405060708",
                     }));
}

TEST_F(LocalSocketServiceTest, AReaderThatStopsReadingCostsTheServiceABoundedQueue) {
    int reader = peer("ov_position_pub.sock");
    int producer = peer("ov_pos_data_gen.sock");
    // Until the reader is accepted, relayed frames have nowhere to go.
    ASSERT_TRUE(waitUntil(
        [&] {
            writeAll(producer, frameBytes(2, 9, {}));
            return readFrame(reader, 20ms).has_value();
        },
        5000ms));
    // Drains leftover probes until 50 ms pass with nothing arriving.
    while (readFrame(reader, 50ms)) {
    }

    // The reader stops reading while 32 frames of 1 MiB pass, each numbered by its type: the
    // connection's queue keeps at most 4 MiB and drops the oldest.
    constexpr int kFrames = 32;
    const std::vector<uint8_t> payload(1024 * 1024, 0xab);
    // The frame types run 100 to 131, so type minus 100 is the frame's index.
    for (int i = 0; i < kFrames; ++i)
        ASSERT_TRUE(writeAll(producer, frameBytes(2, 100 + i, payload)));
    const std::string dropLine = " - Send queue full: dropping its oldest messages";
    ASSERT_TRUE(m_service->WaitForLine(dropLine)) << joined(m_service->Lines());

    std::vector<int32_t> received;
    // Reads until a full second passes with nothing arriving.
    while (auto frame = readFrame(reader, 1000ms)) {
        ASSERT_EQ(frame->payload, payload);
        received.push_back(frame->type - 100);
    }
    ASSERT_FALSE(received.empty());
    // With 32 MiB sent and at most 4 MiB queued, fewer than 16 frames should arrive.
    EXPECT_LT(received.size(), static_cast<size_t>(kFrames) / 2) << "hardly anything dropped";
    // Drops remove only the oldest frames, so the surviving indexes stay ascending and end at 31.
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(received.back(), kFrames - 1) << "the newest frame is never dropped";
    const auto lines = m_service->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), dropLine), 1)
        << "only the first drop is logged";
}

// Both places of the internal socket are the service's own: the IO controller's selection
// client and the eye tracker's notification client. The relay between the selection program and
// the internal socket is seen through the IO controller: its simulated library's journal shows
// what the program sent, and its switches make what the program receives.
class InternalSelectionRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = std::make_unique<orrelin_test::SimulatedDeviceService>("KVXIOController");
        ASSERT_TRUE(m_service->Process().WaitForLine(
            "Starting internal local socket for two way selection process communication"))
            << joined(m_service->Process().Lines());
        ASSERT_TRUE(m_service->Process().WaitUntilReady());
    }
    std::string file(const std::string& name) const {
        return m_service->Process().temp() + "/" + name;
    }
    std::unique_ptr<ChildProcess> standin(const std::vector<std::string>& args,
                                          bool pipeStdin = false) {
        auto child = std::make_unique<ChildProcess>(
            kStandin, args, m_service->Process().temp(),
            m_service->Process().temp() + "/../standin-" + std::to_string(m_standins++) + ".out",
            pipeStdin);
        EXPECT_TRUE(child->started());
        return child;
    }
    // Sends a command to the simulated IO library's control folder and returns its answer, or "no
    // answer".
    std::string press(const std::string& command) {
        return sim::SendCommand(m_service->ControlFolder(), "KVXIOController", command)
            .value_or("no answer");
    }
    // Rereads the whole journal on each check.
    bool journalHas(const std::string& line) {
        const auto lines = m_service->JournalLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::unique_ptr<orrelin_test::SimulatedDeviceService> m_service;
    int m_standins = 0;
};

TEST_F(InternalSelectionRelayTest, SelectionFramesTravelBothWays) {
    auto selection = standin({}, true);
    ASSERT_TRUE(selection->waitForLine("connected " + file("ov_selection_comm.sock")));
    // Outward: an output command reaches the IO controller once the hub has taken the program.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The first command is resent in 50 ms windows, because the hub may not have taken the
            // program yet.
            selection->writeInput("5:0:i32:1,i32:1\n");
            return waitUntil([&] { return journalHas("SetOutput(22, 1)"); }, 50ms);
        },
        5000ms));
    selection->writeInput("5:0:i32:0,i32:4\n");
    EXPECT_TRUE(waitUntil([&] { return journalHas("SetOutput(25, 0)"); }, 5000ms));
    // Inward: a switch press and release reach the program.
    ASSERT_EQ(press("press 4"), "ok");
    EXPECT_TRUE(selection->waitForLine("frame category=2 type=3 size=1 hex=00"));
    ASSERT_EQ(press("release 4"), "ok");
    EXPECT_TRUE(selection->waitForLine("frame category=2 type=2 size=1 hex=00"));
    selection->closeInput();
}

TEST_F(InternalSelectionRelayTest, ASecondSelectionProcessIsServedAfterTheFirstLeaves) {
    auto first = standin({"--exit-after", "300", "--no-stdin"});
    ASSERT_TRUE(first->waitForLine("connected " + file("ov_selection_comm.sock")));
    auto second = standin({"--no-stdin", "--count", "1"});
    ASSERT_TRUE(second->waitForLine("connected " + file("ov_selection_comm.sock")));
    ASSERT_EQ(first->waitExit(), 0);
    // The second is taken once the first has gone: a press reaches it.
    bool delivered = waitUntil(
        [&] {
            press("press 6");
            press("release 6");
            return second->waitForLine("frame category=2 type=3 size=1 hex=00", 50ms);
        },
        5000ms);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(second->waitExit(), 0);
}

// A TEMP folder the socket files cannot live in: each of the four listeners logs "Bad bind
// address" and the path's error text, whose errors end in a line feed of their own (the log line
// is followed by two empty ones), and requests are served all the same.
TEST(LocalSocketServicePaths, AnUnusableTempFolderIsReportedForEverySocketFile) {
    // longTemp is "/" plus 107 characters, 108 in all. deepTemp is 26 + 70 = 96 characters, short
    // enough itself, but adding "/ov_pos_data_gen.sock" gives 117, beyond 107.
    const std::string longTemp = "/" + std::string(107, 't');
    const std::string deepTemp = "/nonexistent-orrelin-test/" + std::string(70, 'd');
    struct Case {
        const char* name;
        std::string temp;
        std::function<std::string(const std::string& file)> error;
    };
    const std::vector<Case> cases = {
        {"empty TEMP", "",
         [](const std::string&) { return "Unable to retrieve environment variable: %Temp%"; }},
        {"TEMP of 108 characters", longTemp,
         [](const std::string&) { return "%Temp% path longer than maximum path size"; }},
        {"full path of more than 107 characters", deepTemp,
         [&](const std::string& file) {
             return "Path: " + deepTemp + "/" + file + " exceeds max path length";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own service with TEMP set to that case's value.
        ServiceProcess service({.env = {{"TEMP", c.temp}}});
        ASSERT_TRUE(service.WaitForLine(
            "Starting internal local socket for two way selection process communication"));
        ASSERT_TRUE(service.WaitUntilReady());
        const auto lines = service.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Bad bind address"), 4) << joined(lines);
        for (const auto& name : kSocketFiles) {
            // std::search needs the error line to be directly followed by two empty lines, once
            // per socket file.
            const std::vector<std::string> reported = {c.error(name), "", ""};
            EXPECT_NE(std::search(lines.begin(), lines.end(), reported.begin(), reported.end()),
                      lines.end())
                << name << "\n"
                << joined(lines);
        }
        // A GET_STATUS request still succeeds although no socket file could be bound.
        orrelin_test::RpcClient client;
        EXPECT_TRUE(client.Call(zds::orrel::RpcHeader::DEFAULT, zds::orrel::RpcData::GET_STATUS));
        EXPECT_EQ(service.Stop(SIGINT), 0);
    }
}

// The stand-in alone.
TEST(SelectionStandinTest, CommandLine) {
    PrivateTemp temp;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string firstLine;
    };
    // Help exits with 0, usage errors with 2, and a failed connection with 1. An all-digit value
    // too large to parse is still reported as not a whole number. With --connect-wait 0 and no
    // socket file present, the connect error carries ENOENT. An empty --socket resolves to TEMP
    // plus "/".
    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage: selection-standin [options]"},
        {{"--bogus"}, 2, "error: unknown or incomplete option: --bogus"},
        {{"--count", "many"}, 2, "error: not a whole number for --count: many"},
        {{"--connect-wait", "99999999999"},
         2,
         "error: not a whole number for --connect-wait: 99999999999"},
        {{"--send", "x:1", "--connect-wait", "0"},
         1,
         "error: could not connect to " + temp.file("ov_selection_comm.sock") +
             " (selection-standin - Error while connecting to socket: " + std::to_string(ENOENT) +
             ")"},
        {{"--socket", ""}, 2, "error: socket path not usable: " + temp.path() + "/"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Each case writes to its own numbered output file beside TEMP.
        ChildProcess child(kStandin, c.args, temp.path(),
                           temp.path() + "/../out-" + std::to_string(index++));
        EXPECT_EQ(child.waitExit(), c.exitCode);
        ASSERT_FALSE(child.outputLines().empty());
        EXPECT_EQ(child.outputLines().front(), c.firstLine);
    }
}

TEST(SelectionStandinTest, TalksToTheOverlaySocket) {
    PrivateTemp temp;
    const std::string path = temp.file("kvx_korvane_selection_result.socket");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    ChildProcess child(kStandin, {"--dravel", "--send", "4:2", "--count", "1", "--no-stdin"},
                       temp.path(), temp.path() + "/../overlay.out");
    int peer = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(readFrame(peer), (RawFrame{4, 2, {}}));
    writeAll(peer, frameBytes(4, 0, {2, 0, 0, 0}));
    EXPECT_EQ(child.waitExit(), 0);
    EXPECT_EQ(child.outputLines(), (std::vector<std::string>{
                                       "connected " + path,
                                       "sent category=4 type=2 size=0 hex=",
                                       "frame category=4 type=0 size=4 hex=02000000",
                                   }));
    ::close(peer);
    ::close(listener);
}

}  // namespace
