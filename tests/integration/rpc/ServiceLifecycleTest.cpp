// Starting and stopping the real service: start-up lines, console events, exposure, priority.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "ServiceProcess.h"

using namespace orrelin_test;

namespace {

const std::vector<std::string> kInitialisation = {
    "Initializing Platform library",
    "Initializing IO library",
    "Initializing audio library",
    "Initializing EyeGaze library",
    "Initializing Pivora library",
    "Initializing computer access library",
    "Initializing IR communication library",
};

const std::vector<std::string> kShutdown = {
    "Shutting down",
    "Terminating ZMQ context",
    "Done terminating ZMQ context",
    "All worker threads have joined",
    "De-initializing IR communication library",
    "De-initializing computer access library",
    "De-initializing Pivora library",
    "De-initializing EyeGaze library",
    "De-initializing audio library",
    "De-initializing IO library",
    "De-initializing Platform library",
    "All threads terminated",
};

// True when `expected` occurs in `lines` in this order (other lines may stand between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    size_t next = 0;
    for (const std::string& line : lines) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

TEST(ServiceStart, InitialisesTheLibrariesInOrderBeforeServing) {
    ServiceProcess service({.withSimulatedLibraries = false});
    ASSERT_TRUE(service.WaitUntilReady());
    auto lines = service.Lines();
    ASSERT_GE(lines.size(), kInitialisation.size());
    EXPECT_TRUE(InOrder(lines, kInitialisation));
    EXPECT_EQ(lines.back().find("Initializing"), std::string::npos);  // serving begins after them

    RpcClient client;
    EXPECT_TRUE(
        client.Call(zds::orrel::RpcHeader::DEFAULT, zds::orrel::RpcData::GET_STATUS).has_value());
}

// REQ clients, four per header context, each in a ZeroMQ context of its own so that they connect
// in parallel, whose GET_STATUS requests are queued before the service starts; they reconnect
// every millisecond, so they reach the request port the moment it is bound.
class EarlyClients {
public:
    static constexpr int kClients = 32;

    EarlyClients() : m_contexts(kClients) {
        for (int i = 0; i < kClients; ++i) {
            zmq::socket_t& socket = m_sockets.emplace_back(m_contexts[i], zmq::socket_type::req);
            socket.set(zmq::sockopt::linger, 0);
            socket.set(zmq::sockopt::reconnect_ivl, 1);
            socket.connect("tcp://127.0.0.1:7060");
            zds::orrel::RpcHeader header;
            header.set_id(std::to_string(i));
            header.set_context(static_cast<zds::orrel::RpcHeader::Context>(i % 8));
            zds::orrel::RpcData request;
            request.set_func(zds::orrel::RpcData::GET_STATUS);
            socket.send(zmq::buffer(header.SerializeAsString()), zmq::send_flags::sndmore);
            socket.send(zmq::buffer(request.SerializeAsString()), zmq::send_flags::none);
        }
    }

    // The clients whose request got no echo of its own header within five seconds in all.
    std::vector<int> Unanswered() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::vector<int> unanswered;
        for (int i = 0; i < kClients; ++i) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            m_sockets[i].set(zmq::sockopt::rcvtimeo, static_cast<int>(std::max(left.count(), 1L)));
            zmq::message_t header, payload;
            zds::orrel::RpcHeader echoed;
            bool answered = m_sockets[i].recv(header) && header.more() &&
                            m_sockets[i].recv(payload) &&
                            echoed.ParseFromArray(header.data(), static_cast<int>(header.size())) &&
                            echoed.id() == std::to_string(i);
            if (!answered) unanswered.push_back(i);
        }
        return unanswered;
    }

private:
    std::vector<zmq::context_t> m_contexts;
    std::vector<zmq::socket_t> m_sockets;
};

TEST(ServiceStart, RequestsQueuedBeforeTheStartAreAllAnswered) {
    // A request that reached the broker before its worker had connected used to be lost; that
    // depends on timing, so the start is repeated (and the service killed each time: an orderly
    // stop is not what this test is about).
    for (int start = 0; start < 20; ++start) {
        std::optional<EarlyClients> clients;
        ServiceProcess service({.beforeStart = [&] { clients.emplace(); }});
        EXPECT_EQ(clients->Unanswered(), std::vector<int>{}) << "start " << start;
        clients.reset();
        service.Stop(SIGKILL);
    }
}

class ConsoleEvents : public testing::TestWithParam<int> {};

TEST_P(ConsoleEvents, StopTheServiceInOrderWithExitCodeZero) {
    ServiceProcess service;
    ASSERT_TRUE(service.WaitUntilReady());
    EXPECT_EQ(service.Stop(GetParam()), 0);
    auto lines = service.Lines();
    EXPECT_TRUE(InOrder(lines, kShutdown)) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_EQ(lines.back(), "All threads terminated");
    // Every worker and proxy said goodbye before the context was gone.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.starts_with("Exiting ") && l.ends_with(" thread");
                            }),
              12);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleEvents, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(ConsoleEvents, AStopDuringStartUpIsStillOrderly) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        ServiceProcess service;
        ASSERT_TRUE(
            service.WaitForLine("Initializing Platform library"));  // the handler is in place
        EXPECT_EQ(service.Stop(SIGINT), 0);
        auto lines = service.Lines();
        EXPECT_TRUE(InOrder(lines, kShutdown)) << fmt::format("{}", fmt::join(lines, "\n"));
    }
}

TEST(ConsoleEvents, AStopWhileAHandlerRunsIsStillOrderly) {
    // The IR library's journal is a FIFO that the test fills, so the next journaled call blocks
    // inside its handler until the test reads again.
    TempFolder dir;
    const std::string journal = dir.File("ir.journal");
    ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
    int reader = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ServiceProcess service({.env = {{"KVX_SIM_JOURNAL_KVXIRController", journal}}});
    ASSERT_TRUE(service.WaitUntilReady());
    int filler = ::open(journal.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string block(512, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);

    RpcClient client;
    std::thread request([&] {
        client.Call(zds::orrel::RpcHeader::REMOTE_CONTROL, zds::orrel::RpcData::RC__HAVE_BLASTER);
    });
    ASSERT_TRUE(service.WaitForLine("Handling request: RC__HAVE_BLASTER"));
    kill(service.pid(), SIGINT);
    // Another worker has left its loop: the context is shut down while the handler still runs.
    ASSERT_TRUE(service.WaitForLine("Exiting GENERAL RPC thread"));
    std::array<char, 65536> drained;
    while (::read(reader, drained.data(), drained.size()) > 0) {
    }

    EXPECT_EQ(service.Stop(SIGINT), 0);
    request.join();
    ::close(reader);
    auto lines = service.Lines();
    EXPECT_TRUE(InOrder(lines, kShutdown)) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exiting IRCOMM RPC thread"), 1);
}

TEST(ConsoleEvents, OtherSignalsDoNotStopTheService) {
    ServiceProcess service;
    ASSERT_TRUE(service.WaitUntilReady());
    kill(service.pid(), SIGCHLD);  // ignored by default, like a logoff event
    kill(service.pid(), SIGWINCH);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(service.Running());
    RpcClient client;
    EXPECT_TRUE(
        client.Call(zds::orrel::RpcHeader::DEFAULT, zds::orrel::RpcData::GET_STATUS).has_value());
}

// The local addresses the service listens on for a TCP port, from /proc/net/tcp (hex, IPv4).
std::vector<std::string> ListeningAddresses(int port) {
    std::vector<std::string> addresses;
    for (const std::string& line : ReadLines("/proc/net/tcp")) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.ends_with(fmt::format(":{:04X}", port)))
            addresses.push_back(local.substr(0, 8));
    }
    return addresses;
}

struct ExposureCase {
    std::vector<std::string> args;
    bool exposed;
};

class Exposure : public testing::TestWithParam<ExposureCase> {};

TEST_P(Exposure, OnlyASingleSlashNArgumentOpensEveryInterface) {
    ServiceProcess service({.args = GetParam().args});
    ASSERT_TRUE(service.WaitUntilReady());
    const std::string any = "00000000", loopback = "0100007F";
    for (int port : {7060, 7061, 7062, 7063}) {
        EXPECT_EQ(ListeningAddresses(port),
                  std::vector<std::string>{GetParam().exposed ? any : loopback})
            << port;
    }
    auto lines = service.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exposing server to wider network"),
              GetParam().exposed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Exposure,
                         testing::Values(ExposureCase{{}, false}, ExposureCase{{"/n"}, true},
                                         ExposureCase{{"/N"}, true},
                                         ExposureCase{{"/n", "x"}, false},
                                         ExposureCase{{"n"}, false}, ExposureCase{{"/nn"}, false}),
                         [](const testing::TestParamInfo<ExposureCase>& info) {
                             std::string name = "args";
                             for (const std::string& arg : info.param.args) name += "_" + arg;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

// Nice value of a running process (field 19 of /proc/PID/stat).
int NiceOf(pid_t pid) {
    std::string stat = ReadFile(fmt::format("/proc/{}/stat", pid));
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19; ++i) fields >> field;
    return std::stoi(field);
}

TEST(Priority, TheDesiredClassReachesTheRunningProcess) {
    ServiceProcess service({.env = {{"DESIRED_TRACKER_PRIORITY", "Below normal"}}});
    ASSERT_TRUE(service.WaitUntilReady());
    EXPECT_EQ(NiceOf(service.pid()), 5);
}

TEST(Priority, ARefusedChangeIsLoggedAndTheServiceRuns) {
    // Raising the priority needs privilege; without it the refusal is logged.
    if (geteuid() == 0) {
        ServiceProcess service({.env = {{"DESIRED_TRACKER_PRIORITY", "High"}}});
        ASSERT_TRUE(service.WaitUntilReady());
        EXPECT_EQ(NiceOf(service.pid()), -10);
        return;
    }
    ServiceProcess service({.env = {{"DESIRED_TRACKER_PRIORITY", "High"}}});
    ASSERT_TRUE(service.WaitUntilReady());
    EXPECT_EQ(
        service.Lines().front(),
        fmt::format(
            "SetPriorityClass failed with currentProcess = {} and iDesiredTrackerPriority = 128",
            service.pid()));
}

}  // namespace
