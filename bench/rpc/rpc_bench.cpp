// Round trips through the service's broker against a raw ZeroMQ REQ/REP echo of the same two
// frames, measured in the same run; and throughput of nine clients on nine contexts against one.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "ServiceProcess.h"
#include "orrelin.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
// The broker's fixed endpoint. Because it is fixed, main holds ServicePortsLock for the whole run
// before it starts the service.
constexpr const char* kServiceEndpoint = "tcp://127.0.0.1:7060";
constexpr const char* kEchoEndpoint = "tcp://127.0.0.1:7070";

// Builds the two frames that every request sends: a serialized RpcHeader carrying the given
// context value cast to its enum, then an RpcData asking for GET_STATUS. The echo and the broker
// receive the same bytes, so the comparison differs only in what lies between send and reply.
std::pair<std::string, std::string> StatusRequest(int context) {
    zds::orrel::RpcHeader header;
    header.set_id("bench");
    header.set_context(static_cast<zds::orrel::RpcHeader::Context>(context));
    zds::orrel::RpcData data;
    data.set_func(zds::orrel::RpcData::GET_STATUS);
    return {header.SerializeAsString(), data.SerializeAsString()};
}

// The reference: a REP socket that sends the two frames straight back.
[[noreturn]] void RunEchoServer() {
    // A context of its own, because this runs in the re-executed child and not in the benchmark's
    // process.
    zmq::context_t context;
    zmq::socket_t rep(context, zmq::socket_type::rep);
    rep.bind(kEchoEndpoint);
    for (;;) {
        zmq::message_t header, payload;
        // A REP socket must receive before it may send, so after a failed receive it goes back to
        // waiting instead of replying.
        if (!rep.recv(header) || !rep.recv(payload)) continue;
        // The header goes back with sndmore, so the client gets one two-frame reply, as it does
        // from the broker.
        rep.send(header, zmq::send_flags::sndmore);
        rep.send(payload, zmq::send_flags::none);
    }
}

// Forks and execs argv[0] with stdout sent to /dev/null, so the children's output does not mix
// with the tables. The parent keeps the pid for kill and waitpid.
pid_t Spawn(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the atexit handlers and stdio buffers the
        // child inherited through fork.
        _exit(127);
    }
    return pid;
}

// A REQ socket keeps strict send/receive alternation, so one Client has exactly one request in
// flight.
class Client {
public:
    Client(zmq::context_t& context, const char* endpoint, int requestContext)
        : m_socket(context, zmq::socket_type::req), m_request(StatusRequest(requestContext)) {
        m_socket.set(zmq::sockopt::linger, 0);
        // After 5 s without a reply, recv fails and RoundTrip returns false instead of blocking.
        m_socket.set(zmq::sockopt::rcvtimeo, 5000);
        m_socket.connect(endpoint);
    }
    bool RoundTrip() {
        m_socket.send(zmq::buffer(m_request.first), zmq::send_flags::sndmore);
        m_socket.send(zmq::buffer(m_request.second), zmq::send_flags::none);
        zmq::message_t frame;
        // Reads every frame of the reply until the last, so a reply of any frame count counts as
        // one round trip.
        do {
            if (!m_socket.recv(frame)) return false;
        } while (frame.more());
        return true;
    }

private:
    zmq::socket_t m_socket;
    std::pair<std::string, std::string> m_request;
};

struct Latency {
    double p50us, p99us;
};

// Sorts a copy and picks index floor((n-1)*fraction) without interpolation. With 500 samples and
// 0.99: 499*0.99 = 494.01, so index 494.
double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(static_cast<double>(values.size() - 1) * fraction)];
}

// Round trips of one client, in microseconds.
std::vector<double> RoundTrips(Client& client, const char* endpoint, int count) {
    // Each sample runs from before the send to after the last reply frame. The first unanswered
    // request ends the whole process.
    std::vector<double> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        if (!client.RoundTrip()) {
            fmt::print(stderr, "no answer from {}\n", endpoint);
            std::exit(1);
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return samples;
}

struct LatencyComparison {
    Latency raw, broker;
    std::vector<double> batchRatios;  // broker p50 / raw p50 of each pair of batches
};

// The echo and the broker in alternating batches, so that both see the same machine: on a
// shared or virtual machine the cost of a wake-up changes over seconds, and a ratio of two
// runs one after the other would mostly measure that change.
LatencyComparison CompareLatency(zmq::context_t& context, int count) {
    // With count 20000 the loop runs 40 batch pairs. A count that is not a multiple of 500 rounds
    // up: 20100 gives 41 pairs, 20500 samples per path.
    constexpr int kBatch = 500;
    Client raw(context, kEchoEndpoint, 0), broker(context, kServiceEndpoint, 0);
    // The warm-up samples are discarded, so connection setup and first-use costs stay out of the
    // figures.
    RoundTrips(raw, kEchoEndpoint, kBatch);  // warm up
    RoundTrips(broker, kServiceEndpoint, kBatch);
    std::vector<double> rawAll, brokerAll;
    LatencyComparison result;
    for (int done = 0; done < count; done += kBatch) {
        auto rawBatch = RoundTrips(raw, kEchoEndpoint, kBatch);
        auto brokerBatch = RoundTrips(broker, kServiceEndpoint, kBatch);
        result.batchRatios.push_back(Percentile(brokerBatch, 0.5) / Percentile(rawBatch, 0.5));
        rawAll.insert(rawAll.end(), rawBatch.begin(), rawBatch.end());
        brokerAll.insert(brokerAll.end(), brokerBatch.begin(), brokerBatch.end());
    }
    // Pooled over all batches, unlike batchRatios, which compares each broker batch only with its
    // neighbouring echo batch.
    result.raw = {Percentile(rawAll, 0.5), Percentile(rawAll, 0.99)};
    result.broker = {Percentile(brokerAll, 0.5), Percentile(brokerAll, 0.99)};
    return result;
}

// Requests completed in `duration` by `clients` clients, client i on context i % 8.
long MeasureThroughput(zmq::context_t& context, int clients, std::chrono::milliseconds duration) {
    // Atomic because each thread adds its own count once, after its loop ends.
    std::atomic<long> total{0};
    std::vector<std::thread> threads;
    // One deadline for all threads, so a thread that starts late gets a slightly shorter window.
    auto end = Clock::now() + duration;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            // The client is built inside its thread, so each socket is used only by the thread
            // that created it. i % 8 is the RpcHeader context, not a ZeroMQ context: all clients
            // share the one context_t, and with nine clients, clients 0 and 8 both send 0.
            Client client(context, kServiceEndpoint, i % 8);
            long done = 0;
            while (Clock::now() < end && client.RoundTrip()) ++done;
            total += done;
        });
    }
    for (auto& t : threads) t.join();
    return total;
}

// Uses a fresh REQ socket per attempt, because a REQ socket whose reply timed out cannot send
// again. 50 attempts at 100 ms each give up after about five seconds.
bool WaitForService(zmq::context_t& context) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        zmq::socket_t probe(context, zmq::socket_type::req);
        probe.set(zmq::sockopt::linger, 0);
        probe.set(zmq::sockopt::rcvtimeo, 100);
        probe.connect(kServiceEndpoint);
        auto request = StatusRequest(0);
        probe.send(zmq::buffer(request.first), zmq::send_flags::sndmore);
        probe.send(zmq::buffer(request.second), zmq::send_flags::none);
        zmq::message_t frame;
        if (probe.recv(frame)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The re-executed child enters here, and RunEchoServer never returns.
    if (argc > 1 && std::string(argv[1]) == "--echo-server") RunEchoServer();
    // Otherwise the first argument is the number of round trips per path.
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;

    // The service's ports are fixed: take turns with tests (and other benchmarks) that use them,
    // or the figures could come from somebody else's service.
    orrelin_test::ServicePortsLock ports;
    // /proc/self/exe re-runs this same binary in echo mode.
    pid_t echo = Spawn({"/proc/self/exe", "--echo-server"});
    pid_t service = Spawn({std::string(ORRELIN_BIN_DIR) + "/Orrelin"});
    zmq::context_t context;
    if (!WaitForService(context)) {
        fmt::print(stderr, "Orrelin did not answer\n");
        return 1;
    }

    LatencyComparison latency = CompareLatency(context, count);
    const Latency& raw = latency.raw;
    const Latency& broker = latency.broker;
    auto window = std::chrono::milliseconds(2000);
    // The one-client and nine-client runs follow each other with the same window, so their counts
    // are directly comparable.
    long one = MeasureThroughput(context, 1, window);
    long nine = MeasureThroughput(context, 9, window);

    fmt::print("Round trip of GET_STATUS, {} requests each in alternating batches (microseconds)\n",
               count);
    fmt::print("  {:<28} {:>9} {:>9}\n", "", "p50", "p99");
    fmt::print("  {:<28} {:>9.1f} {:>9.1f}\n", "raw ZeroMQ REQ/REP echo", raw.p50us, raw.p99us);
    fmt::print("  {:<28} {:>9.1f} {:>9.1f}\n", "through Orrelin's broker", broker.p50us,
               broker.p99us);
    fmt::print("  {:<28} {:>9.2f}x {:>8.2f}x\n", "ratio", broker.p50us / raw.p50us,
               broker.p99us / raw.p99us);
    // The median and quartiles of the per-pair ratios are less affected by slow drift of the
    // machine than the pooled ratio printed above.
    fmt::print(
        "  p50 ratio of {} batch pairs:  median {:.2f}x, quartiles {:.2f}x to {:.2f}x   "
        "(goal: median <= 1.5)\n",
        latency.batchRatios.size(), Percentile(latency.batchRatios, 0.5),
        Percentile(latency.batchRatios, 0.25), Percentile(latency.batchRatios, 0.75));
    fmt::print("Throughput over {} ms\n", window.count());
    fmt::print("  1 client:                     {:>8} requests ({:.0f}/s)\n", one,
               one * 1000.0 / window.count());
    fmt::print("  9 clients on 9 contexts:      {:>8} requests ({:.0f}/s)\n", nine,
               nine * 1000.0 / window.count());
    fmt::print("  ratio:                        {:>8.2f}x   (goal: >= 3)\n",
               static_cast<double>(nine) / one);

    kill(service, SIGINT);
    // The echo child loops forever with no way to stop, hence SIGKILL. The waitpid calls then reap
    // both children.
    kill(echo, SIGKILL);
    waitpid(service, nullptr, 0);
    waitpid(echo, nullptr, 0);
    return 0;
}
