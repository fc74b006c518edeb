// The gaze path through the running service: the simulated tracker streams at 120 and 1200 Hz
// and the bench reports (a) the time the service spends in the library's callback per sample,
// (b) sample to position message at a reader of "ov_position_pub.sock", next to a raw two-hop
// AF_UNIX relay, (c) sample to TRACKING_POINT at a subscriber of 7061, next to a raw
// PUSH -> proxy -> PUB -> SUB chain, (d) the service's CPU time per 1000 samples and (e) the
// samples that never became a position or a tracking point. The references are measured in the
// same run at the same rates. Not a test: it prints a table and never fails on a number.
//
// The simulated library's probe numbers the samples through their gaze points and records when
// each was handed to the callback and how long the callback took (see the library's `probe`).
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "LatencyFigures.h"
#include "RawRelay.h"
#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "TestSupport.h"
#include "orrelin.pb.h"

using namespace orrelin_test;
using zds::orrel::EyeGazeEvent;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;

namespace {

using bench::Clock;
using bench::NowNs;
using bench::PercentileUs;

struct Latencies : bench::LatencySamples {
    size_t expected = 0;
    size_t Missing() const { return expected - std::min(expected, ns.size()); }
};

// Arrival times by key, filled by a reader thread until stopped.
struct Arrivals {
    std::map<int64_t, int64_t> at;
    std::atomic<bool> stop{false};
};

// ---- The service ----

struct ProbeRecord {
    int64_t sequence, timestampUs, sendNs, callbackNs;
};

std::vector<ProbeRecord> ReadProbe(const std::string& path) {
    std::vector<ProbeRecord> records;
    std::ifstream file(path);
    ProbeRecord r{};
    while (file >> r.sequence >> r.timestampUs >> r.sendNs >> r.callbackNs) records.push_back(r);
    return records;
}

// User and system time of a process in clock ticks.
int64_t CpuTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // Fields after the name start at "state" (3); utime and stime are 14 and 15.
    return fields.size() > 13 ? std::stoll(fields[11]) + std::stoll(fields[12]) : 0;
}

// Positions (x = n mod 1000, y = n / 1000 with the probe) read from "ov_position_pub.sock".
void ReadPositions(int fd, Arrivals& arrivals) {
    std::vector<uint8_t> buffer(1 << 16);
    size_t filled = 0;
    while (!arrivals.stop.load()) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer.data() + filled, buffer.size() - filled, 0);
        if (got <= 0) break;
        const int64_t now = NowNs();
        filled += static_cast<size_t>(got);
        size_t offset = 0;
        while (filled - offset >= 12) {
            uint32_t size = 0;
            std::memcpy(&size, buffer.data() + offset + 8, 4);
            if (filled - offset < 12 + size) break;
            if (size == 8) {
                int32_t x = 0, y = 0;
                std::memcpy(&x, buffer.data() + offset + 12, 4);
                std::memcpy(&y, buffer.data() + offset + 16, 4);
                arrivals.at.emplace(int64_t{y} * 1000 + x, now);
            }
            offset += 12 + size;
        }
        std::memmove(buffer.data(), buffer.data() + offset, filled - offset);
        filled -= offset;
    }
}

// Tracking points from 7061, by their sample's timestamp.
void ReadTrackingPoints(zmq::socket_t& subscriber, Arrivals& arrivals) {
    while (!arrivals.stop.load()) {
        zmq::message_t message;
        if (!subscriber.recv(message, zmq::recv_flags::none)) continue;
        const int64_t now = NowNs();
        EyeGazeEvent event;
        if (event.ParseFromArray(message.data(), static_cast<int>(message.size())) &&
            event.type() == EyeGazeEvent::TRACKING_POINT)
            arrivals.at.emplace(event.tracking().timestamp(), now);
    }
}

struct ServiceRun {
    std::vector<int64_t> callbackNs;
    Latencies positions, trackingPoints;
    double cpuMsPer1000 = 0;
};

class GazeService {
public:
    explicit GazeService(const std::string& folder)
        : m_folder(folder), m_rig("KVXEyegazeLib", folder + "/control") {
        m_rig.Configure("camera_hz = 0\n");
        ServiceOptions options;
        m_rig.AddTo(options);
        options.env["DISPLAY"] = "";
        options.env["ORRELIN_HEADLESS_SCREEN"] = "1920x1080";
        options.keepLine = [](const std::string& line) {
            return line.rfind("Handling request", 0) != 0;
        };
        m_service = std::make_unique<ServiceProcess>(options);
    }

    bool Ready() {
        return m_service->WaitUntilReady(10s) &&
               m_service->WaitForLine(
                   "Starting internal local socket for two way selection process communication",
                   10s);
    }

    ServiceRun Stream(int rateHz, std::chrono::milliseconds duration) {
        const std::string probe = fmt::format("{}/probe-{}.txt", m_folder, rateHz);
        m_rig.Configure(
            fmt::format("camera_hz = 0\nrate = {}\nscript = fixate 500 500 1000000\nprobe = {}\n",
                        rateHz, probe));
        // Raw points, so that a position is its sample's number.
        CallService(RpcHeader::EYEGAZE, RpcData::EG__SET_SMOOTHING_INDEX, {Int32Value(1)});

        zmq::context_t context;
        zmq::socket_t subscriber(context, zmq::socket_type::sub);
        subscriber.set(zmq::sockopt::subscribe, "");
        subscriber.set(zmq::sockopt::rcvtimeo, 50);
        subscriber.connect("tcp://127.0.0.1:7061");
        // A stop with nothing to stop publishes two events: the subscription carries events.
        for (int attempt = 0; attempt < 50; ++attempt) {
            CallService(RpcHeader::EYEGAZE, RpcData::EG__STOP_TRACKING);
            zmq::message_t message;
            if (subscriber.recv(message, zmq::recv_flags::none)) break;
        }
        while (true) {
            zmq::message_t message;
            if (!subscriber.recv(message, zmq::recv_flags::none)) break;
        }
        const int reader = test_support::connectTo(m_service->temp() + "/ov_position_pub.sock");

        Arrivals positions, points;
        std::thread positionThread([&] { ReadPositions(reader, positions); });
        std::thread pointThread([&] { ReadTrackingPoints(subscriber, points); });

        CallService(RpcHeader::EYEGAZE, RpcData::EG__START_TRACKING);
        const int64_t cpuBefore = CpuTicks(m_service->pid());
        std::this_thread::sleep_for(duration);
        const int64_t cpuAfter = CpuTicks(m_service->pid());
        CallService(RpcHeader::EYEGAZE, RpcData::EG__STOP_TRACKING);
        for (int i = 0; i < 100 && !std::filesystem::exists(probe); ++i)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(300ms);  // the last messages on their way
        positions.stop.store(true);
        points.stop.store(true);
        positionThread.join();
        pointThread.join();
        ::close(reader);

        ServiceRun run;
        const std::vector<ProbeRecord> records = ReadProbe(probe);
        run.positions.expected = records.size();
        for (const ProbeRecord& r : records) {
            run.callbackNs.push_back(r.callbackNs);
            if (auto it = positions.at.find(r.sequence); it != positions.at.end())
                run.positions.ns.push_back(it->second - r.sendNs);
            // One sample in five becomes a tracking point.
            if (auto it = points.at.find(r.timestampUs); it != points.at.end())
                run.trackingPoints.ns.push_back(it->second - r.sendNs);
        }
        run.trackingPoints.expected = records.size() / 5;
        const double seconds = std::chrono::duration<double>(duration).count();
        const double samples = seconds * rateHz;
        run.cpuMsPer1000 = static_cast<double>(cpuAfter - cpuBefore) * 1000.0 /
                           static_cast<double>(::sysconf(_SC_CLK_TCK)) / samples * 1000.0;
        return run;
    }

private:
    std::string m_folder;
    SimulatedLibraryRig m_rig;
    std::unique_ptr<ServiceProcess> m_service;
};

// ---- The references ----

// Sends `count` numbered messages at `rateHz` on an absolute schedule; returns their send times.
template <typename Send>
std::vector<int64_t> SendPaced(int rateHz, size_t count, Send send) {
    std::vector<int64_t> sent(count);
    const auto start = Clock::now();
    for (size_t n = 0; n < count; ++n) {
        std::this_thread::sleep_until(
            start + std::chrono::nanoseconds(1'000'000'000LL * static_cast<int64_t>(n) / rateHz));
        sent[n] = NowNs();
        send(static_cast<int64_t>(n));
    }
    return sent;
}

Latencies Compare(const std::vector<int64_t>& sent, const Arrivals& arrivals) {
    Latencies latencies;
    latencies.expected = sent.size();
    for (size_t n = 0; n < sent.size(); ++n)
        if (auto it = arrivals.at.find(static_cast<int64_t>(n)); it != arrivals.at.end())
            latencies.ns.push_back(it->second - sent[n]);
    return latencies;
}

// Producer -> relay thread -> reader over two AF_UNIX connections, the messages framed as the
// service frames positions (12-byte header, x = n mod 1000, y = n / 1000).
Latencies RawRelay(int rateHz, size_t count) {
    bench::RawRelay relay;
    Arrivals arrivals;
    std::thread reader([&] { ReadPositions(relay.Reader(), arrivals); });
    const std::vector<int64_t> sent = SendPaced(rateHz, count, [&](int64_t n) {
        const int32_t x = static_cast<int32_t>(n % 1000), y = static_cast<int32_t>(n / 1000);
        std::vector<uint8_t> payload(8);
        std::memcpy(payload.data(), &x, 4);
        std::memcpy(payload.data() + 4, &y, 4);
        test_support::writeAll(relay.Writer(), test_support::frameBytes(2, 0, payload));
    });
    std::this_thread::sleep_for(300ms);
    relay.Finish();
    arrivals.stop.store(true);
    reader.join();
    return Compare(sent, arrivals);
}

// PUSH -> proxy (PULL to PUB) -> SUB over TCP on the loopback, the messages tracking-point
// events.
Latencies RawPubSub(int rateHz, size_t count) {
    zmq::context_t context;
    zmq::socket_t pull(context, zmq::socket_type::pull), pub(context, zmq::socket_type::xpub),
        control(context, zmq::socket_type::pair), steer(context, zmq::socket_type::pair);
    pull.bind("inproc://gaze-bench-events");
    pub.bind("tcp://127.0.0.1:*");
    const std::string endpoint = pub.get(zmq::sockopt::last_endpoint);
    control.bind("inproc://gaze-bench-control");
    steer.connect("inproc://gaze-bench-control");
    std::thread proxy([&] { zmq::proxy_steerable(pull, pub, zmq::socket_ref(), control); });

    zmq::socket_t push(context, zmq::socket_type::push), sub(context, zmq::socket_type::sub);
    push.connect("inproc://gaze-bench-events");
    sub.set(zmq::sockopt::subscribe, "");
    sub.set(zmq::sockopt::rcvtimeo, 50);
    sub.connect(endpoint);
    auto event = [](int64_t n) {
        EyeGazeEvent e;
        e.set_type(EyeGazeEvent::TRACKING_POINT);
        e.mutable_tracking()->set_timestamp(n);
        return e.SerializeAsString();
    };
    // Until the subscription carries messages.
    for (int attempt = 0; attempt < 100; ++attempt) {
        push.send(zmq::buffer(event(-1)), zmq::send_flags::none);
        zmq::message_t message;
        if (sub.recv(message, zmq::recv_flags::none)) break;
    }
    Arrivals arrivals;
    std::thread reader([&] { ReadTrackingPoints(sub, arrivals); });
    const std::vector<int64_t> sent = SendPaced(rateHz, count, [&](int64_t n) {
        const std::string e = event(n);
        push.send(zmq::buffer(e), zmq::send_flags::none);
    });
    std::this_thread::sleep_for(300ms);
    arrivals.stop.store(true);
    reader.join();
    steer.send(zmq::str_buffer("TERMINATE"), zmq::send_flags::none);
    proxy.join();
    return Compare(sent, arrivals);
}

std::string Ratio(double value, double reference) {
    return reference > 0 ? fmt::format("{:.2f}x", value / reference) : "-";
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(1.0, std::stod(argv[++i]));
        } else {
            std::fputs(
                "usage: gaze_bench [--seconds S]\n"
                "  Streams the simulated tracker through the built service at 120 and 1200 Hz\n"
                "  for S seconds each (default 5) and prints the gaze path's figures next to raw\n"
                "  references measured in the same run.\n",
                stderr);
            return 2;
        }
    }
    const auto duration = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    TempFolder folder;
    GazeService service(folder.path());
    if (!service.Ready()) {
        std::fputs("the service did not start\n", stderr);
        return 1;
    }
    fmt::print("{:>5} | {:>15} | {:>27} | {:>27} | {:>9} | {}\n", "Hz", "(a) callback us",
               "(b) position p50/p99 us", "(c) tracking pt p50/p99 us", "(d) cpu ms",
               "(e) missing");
    fmt::print("{:>5} | {:>15} | {:>27} | {:>27} | {:>9} | {}\n", "", "p50 / p99",
               "service | relay | ratio", "service | proxy | ratio", "/1000 smp",
               "positions, points");
    for (int rate : {120, 1200}) {
        const ServiceRun run = service.Stream(rate, duration);
        const size_t count = static_cast<size_t>(seconds * rate);
        const Latencies relay = RawRelay(rate, count);
        const Latencies proxy = RawPubSub(rate / 5, count / 5);
        fmt::print(
            "{:>5} | {:>6.2f} / {:>6.2f} | {:>5.0f}/{:<5.0f} {:>4.0f}/{:<4.0f} {:>5} | "
            "{:>5.0f}/{:<5.0f} {:>4.0f}/{:<4.0f} {:>5} | {:>9.2f} | {}/{}, {}/{}\n",
            rate, PercentileUs(run.callbackNs, 0.5), PercentileUs(run.callbackNs, 0.99),
            run.positions.P50(), run.positions.P99(), relay.P50(), relay.P99(),
            Ratio(run.positions.P50(), relay.P50()), run.trackingPoints.P50(),
            run.trackingPoints.P99(), proxy.P50(), proxy.P99(),
            Ratio(run.trackingPoints.P50(), proxy.P50()), run.cpuMsPer1000, run.positions.Missing(),
            run.positions.expected, run.trackingPoints.Missing(), run.trackingPoints.expected);
        if (relay.Missing() + proxy.Missing() > 0)
            fmt::print("      references lost {} relayed and {} published messages\n",
                       relay.Missing(), proxy.Missing());
    }
    fmt::print(
        "\nGoals: (a) p50 under 10 us; (b) p50 at most 2x the relay; (c) p50 at most 1.5x the\n"
        "proxy chain; (e) no position missing at 1200 Hz.\n");
    return 0;
}
