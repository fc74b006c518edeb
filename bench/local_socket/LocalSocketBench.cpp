// Latency and carried rate of positions going producer -> "ov_pos_data_gen.sock" -> socket hub
// -> "ov_position_pub.sock" -> reader, next to a raw one-hop AF_UNIX connection measured in
// the same run. Not a test: it prints a table and never fails on a number.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "localsocket/LocalSocketHub.h"

// Environment block of this process; startService copies it so the spawned service inherits
// everything (including the TEMP set in the constructor) plus one extra LD_LIBRARY_PATH entry.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Probe frames only establish the link; readFrames counts and times frames of kDataType alone, so
// probes never appear in latencies.
constexpr int32_t kProbeType = 9;
constexpr int32_t kDataType = 0;
constexpr std::size_t kPayload = 16;  // send time (ns) and sequence number
// Header of three 4-byte fields (category, type, payload size) followed by the 16-byte payload: 12
// + 16 = 28 bytes per frame.
constexpr std::size_t kFrame = 12 + kPayload;

// Producer and reader run in the same process on the same steady clock, so an arrival stamp minus
// a send stamp is a valid one-way latency.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Returns -1 when connect fails, and main treats that as a link failure. The zero-initialised
// address plus copying at most size-1 bytes keeps sun_path terminated.
int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops over partial sends until every byte is written. MSG_NOSIGNAL turns a closed peer into a
// false return instead of SIGPIPE, and a return of 0 also counts as failure.
bool writeAll(int fd, const uint8_t* data, std::size_t length) {
    while (length > 0) {
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Layout: bytes 0-3 category, 4-7 type, 8-11 payload size, 12-19 send time in ns, 20-27 sequence.
// readFrames reads type and send time back at offsets 4 and 12.
bool sendFrame(int fd, int32_t type, uint64_t sequence) {
    uint8_t frame[kFrame];
    const int32_t category = 2;
    const uint32_t size = kPayload;
    const int64_t sent = nowNs();
    std::memcpy(frame, &category, 4);
    std::memcpy(frame + 4, &type, 4);
    std::memcpy(frame + 8, &size, 4);
    std::memcpy(frame + 12, &sent, 8);
    std::memcpy(frame + 20, &sequence, 8);
    return writeAll(fd, frame, kFrame);
}

// One path under measurement: a producer socket and a reader socket.
struct Path {
    std::string name;
    int producer = -1;
    int reader = -1;
};

// Reads frames until `expected` data frames arrived or `deadline`; records latencies.
struct ReadResult {
    std::vector<int64_t> latencies;
    uint64_t received = 0;
};

// Bytes accumulate in one 64 KiB buffer so frames split across recv calls are reassembled. Every
// frame parsed from one recv shares that recv's arrival stamp.
ReadResult readFrames(int fd, uint64_t expected, Clock::time_point deadline) {
    ReadResult result;
    result.latencies.reserve(expected);
    std::vector<uint8_t> buffer(1 << 16);
    std::size_t filled = 0;
    while (result.received < expected && Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // The 10 ms poll timeout makes the loop re-check the deadline even when nothing arrives.
        if (::poll(&entry, 1, 10) <= 0) continue;
        ssize_t got = ::recv(fd, buffer.data() + filled, buffer.size() - filled, MSG_DONTWAIT);
        // Nothing read or an error: retry until expected or the deadline is reached.
        if (got <= 0) continue;
        const int64_t arrived = nowNs();
        filled += static_cast<std::size_t>(got);
        std::size_t offset = 0;
        // Consumes whole 28-byte frames only; a trailing partial frame stays for the next recv.
        while (filled - offset >= kFrame) {
            int32_t type = 0;
            int64_t sent = 0;
            std::memcpy(&type, buffer.data() + offset + 4, 4);
            std::memcpy(&sent, buffer.data() + offset + 12, 8);
            if (type == kDataType) {
                result.latencies.push_back(arrived - sent);
                ++result.received;
            }
            offset += kFrame;
        }
        // Moves the unconsumed tail to the front, e.g. 60 bytes filled gives two frames (56 bytes)
        // and keeps 4.
        std::memmove(buffer.data(), buffer.data() + offset, filled - offset);
        filled -= offset;
    }
    return result;
}

// Sends probes until the reader sees one (the reader's connection is then served), then
// drains whatever else arrives.
bool linkUp(const Path& path) {
    // At most 500 probes, each followed by up to 10 ms of polling, so giving up takes roughly 5 s
    // or more.
    for (int attempt = 0; attempt < 500; ++attempt) {
        sendFrame(path.producer, kProbeType, 0);
        pollfd entry{path.reader, POLLIN, 0};
        if (::poll(&entry, 1, 10) > 0) {
            // Waits for probes still in flight, then empties the reader so leftover probe bytes do
            // not precede the first measured run.
            std::this_thread::sleep_for(50ms);
            uint8_t scratch[4096];
            while (::recv(path.reader, scratch, sizeof(scratch), MSG_DONTWAIT) > 0) {
            }
            return true;
        }
    }
    return false;
}

struct RunResult {
    double p50us = 0;
    double p99us = 0;
    uint64_t sent = 0;
    uint64_t received = 0;
    double achievedRate = 0;  // messages per second the producer managed
};

// Sorts in place and picks index floor(fraction·(n-1)), e.g. n=2000 at 0.99 gives index 1979.
// Dividing by 1000 turns ns into µs. An empty input yields 0.
double percentile(std::vector<int64_t>& values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return static_cast<double>(values[index]) / 1000.0;
}

// Sends `rate` messages a second for `duration`, paced on an absolute schedule.
RunResult runAtRate(const Path& path, double rate, std::chrono::milliseconds duration) {
    // Message count for the run, e.g. 1000/s for 2000 ms gives 2000.
    const uint64_t total =
        static_cast<uint64_t>(rate * static_cast<double>(duration.count()) / 1000);
    ReadResult read;
    std::thread reader(
        [&] { read = readFrames(path.reader, total, Clock::now() + duration + 1s); });
    const auto start = Clock::now();
    uint64_t sent = 0;
    while (sent < total) {
        // Each send time is computed from start, not from the previous send, so sleep overshoot
        // does not accumulate drift.
        const auto due = start + std::chrono::nanoseconds(static_cast<int64_t>(1e9 * sent / rate));
        // Sleeps only when more than 200 µs remain, waking 100 µs early. The busy-wait below then
        // hits the due time precisely.
        if (due > Clock::now() + 200us) std::this_thread::sleep_until(due - 100us);
        while (Clock::now() < due) {
        }
        // Catch up in one go when behind (high rates), never ahead of the schedule.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Number of messages that should have gone out by now, capped at total. At 640000/s with 1
        // ms elapsed that is 641, sent as one burst.
        const uint64_t owed = std::min<uint64_t>(total, static_cast<uint64_t>(elapsed * rate) + 1);
        while (sent < owed) {
            if (!sendFrame(path.producer, kDataType, sent)) break;
            ++sent;
        }
    }
    const double sendSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    reader.join();
    RunResult result;
    result.sent = sent;
    result.received = read.received;
    // The rate covers send time only. The max guards against dividing by zero.
    result.achievedRate = static_cast<double>(sent) / std::max(sendSeconds, 1e-9);
    result.p50us = percentile(read.latencies, 0.50);
    result.p99us = percentile(read.latencies, 0.99);
    return result;
}

// Highest rate of the ladder at which every message arrived and the producer kept pace.
double highestCarriedRate(const Path& path) {
    double best = 0;
    // Ladder 2500, 5000, … 640000: nine steps, each doubling the previous rate.
    for (double rate = 2500; rate <= 640000; rate *= 2) {
        RunResult run = runAtRate(path, rate, 500ms);
        // Carried means no loss and at least 95% of the target pace, e.g. 40000/s needs 38000/s
        // achieved.
        const bool carried = run.received == run.sent && run.achievedRate >= 0.95 * rate;
        fmt::print("    {:<8} {:>8.0f}/s  sent {:>7}  received {:>7}  {}\n", path.name, rate,
                   run.sent, run.received, carried ? "carried" : "NOT carried");
        // Stops at the first failing step. The result is the last carried rate, or 0 if 2500/s
        // already fails.
        if (!carried) break;
        best = rate;
        // Pause between steps so one run's backlog does not bleed into the next.
        std::this_thread::sleep_for(100ms);
    }
    return best;
}

// The raw reference: one AF_UNIX connection on a socket file, no hub in between.
struct RawPath {
    // Named "raw" for the printed rows. The sockets are filled in by the constructor and closed by
    // the destructor.
    Path path{"raw", -1, -1};
    int listener = -1;
    explicit RawPath(const std::string& file) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, file.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(file.c_str());
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 1);
        // Connecting before accepting works from one thread because listen queues the connection
        // in its backlog of 1.
        path.producer = connectTo(file);
        path.reader = ::accept(listener, nullptr, nullptr);
    }
    ~RawPath() {
        ::close(path.producer);
        ::close(path.reader);
        ::close(listener);
    }
};

// The hub under test: the real service as a child process, or a hub in this process.
class HubUnderTest {
public:
    // TEMP is set before either kind of hub starts, and ready() looks for socket files under this
    // same directory.
    HubUnderTest(const std::string& temp, bool inProcess) : m_temp(temp) {
        ::setenv("TEMP", temp.c_str(), 1);
        const std::string binary = std::string(ORRELIN_BIN_DIR) + "/Orrelin";
        // Falls back to an in-process hub when asked to, or when the built binary is missing or
        // not executable.
        if (!inProcess && ::access(binary.c_str(), X_OK) == 0) {
            startService(binary);
        } else {
            // The hub receives m_stop and a callback that ignores its string argument.
            m_hub = std::make_unique<LocalSocketHub>(m_stop, [](const std::string&) {});
            m_hub->start();
            m_description = "LocalSocketHub started in this process";
        }
    }
    // A child service gets SIGINT and is reaped. An in-process hub sees m_stop set before stop()
    // is called.
    ~HubUnderTest() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_hub) {
            m_stop.store(true);
            m_hub->stop();
        }
    }
    // Polls for a socket file every 10 ms, up to 500 times, so roughly 5 s.
    bool ready() const {
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(m_temp + "/ov_internal_selection_comm.sock")) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    const std::string& description() const { return m_description; }

private:
    // The child's stdout goes to service.log in the parent of temp (the mkdtemp root), so
    // remove_all in main deletes it too.
    void startService(const std::string& binary) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back("LD_LIBRARY_PATH=" + std::string(ORRELIN_LIB_DIR));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = m_temp + "/../service.log";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
        // On spawn failure m_pid stays -1, so the destructor kills nothing and ready() times out,
        // which lets main fall back.
        if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        m_description = "the running service (" + binary + ")";
    }

    std::string m_temp;
    pid_t m_pid = -1;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<LocalSocketHub> m_hub;
    std::string m_description;
};

// Prints "-" when the reference is zero or negative, e.g. 150 against 100 gives "1.5x".
std::string ratio(double value, double reference) {
    if (reference <= 0) return "-";
    return fmt::format("{:.1f}x", value / reference);
}

}  // namespace

int main(int argc, char** argv) {
    bool inProcess = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--in-process") {
            inProcess = true;
        } else {
            std::fputs(
                "usage: local_socket_bench [--in-process]\n"
                "  Measures positions through the socket hub (the built service binary when it\n"
                "  exists, else or with --in-process a hub inside this process) against a raw\n"
                "  one-hop AF_UNIX connection, and prints p50/p99 latency and carried rates.\n",
                stderr);
            return 2;
        }
    }
    // mkdtemp replaces the Xs. The root holds temp/, raw.sock and service.log.
    char pattern[] = "/tmp/lsock-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::string temp = root + "/temp";
    std::filesystem::create_directory(temp);
    int exitCode = 0;
    {
        // The inner block makes the hub's destructor stop the service before the directory is
        // removed.
        auto hub = std::make_unique<HubUnderTest>(temp, inProcess);
        if (!hub->ready() && !inProcess) {
            // The service could not start here (for example its TCP ports are taken).
            std::fputs("the service did not open its socket files; using an in-process hub\n",
                       stderr);
            // The new in-process hub is constructed before the assignment destroys the
            // service-backed one.
            hub = std::make_unique<HubUnderTest>(temp, true);
        }
        if (!hub->ready()) {
            std::fputs("the hub's socket files did not appear\n", stderr);
            exitCode = 1;
        } else {
            // The raw socket lives in root, outside the hub's temp directory.
            RawPath raw(root + "/raw.sock");
            Path hubPath{"hub", connectTo(temp + "/ov_pos_data_gen.sock"),
                         connectTo(temp + "/ov_position_pub.sock")};
            // Short-circuit order: the raw path is linked only after the hub path has connected
            // and linked.
            if (hubPath.producer < 0 || hubPath.reader < 0 || !linkUp(hubPath) ||
                !linkUp(raw.path)) {
                std::fputs("could not link the producer to the reader\n", stderr);
                exitCode = 1;
            } else {
                fmt::print("Hub under test: {}\n\n", hub->description());
                fmt::print("{:>10} | {:>10} {:>10} | {:>10} {:>10} | {:>9} {:>9} | {}\n", "rate/s",
                           "hub p50us", "hub p99us", "raw p50us", "raw p99us", "p50 ratio",
                           "p99 ratio", "delivered hub/raw");
                // 120/s runs for 3000 ms (360 messages), 1000/s for 2000 ms (2000 messages).
                for (double rate : {120.0, 1000.0}) {
                    const auto duration = rate < 500 ? 3000ms : 2000ms;
                    // Hub and raw run one after the other at the same rate and duration, so the
                    // ratios compare like with like.
                    RunResult viaHub = runAtRate(hubPath, rate, duration);
                    RunResult viaRaw = runAtRate(raw.path, rate, duration);
                    fmt::print(
                        "{:>10.0f} | {:>10.1f} {:>10.1f} | {:>10.1f} {:>10.1f} | {:>9} {:>9} | "
                        "{}/{} {}/{}\n",
                        rate, viaHub.p50us, viaHub.p99us, viaRaw.p50us, viaRaw.p99us,
                        ratio(viaHub.p50us, viaRaw.p50us), ratio(viaHub.p99us, viaRaw.p99us),
                        viaHub.received, viaHub.sent, viaRaw.received, viaRaw.sent);
                }
                fmt::print(
                    "\nHighest rate carried without loss (ladder of doubling rates, 0.5 s "
                    "each):\n");
                const double hubBest = highestCarriedRate(hubPath);
                const double rawBest = highestCarriedRate(raw.path);
                fmt::print("\n{:>10} | {:>12} {:>12} | {:>9}\n", "", "hub", "raw", "hub/raw");
                fmt::print("{:>10} | {:>10.0f}/s {:>10.0f}/s | {:>9}\n", "carried", hubBest,
                           rawBest, ratio(hubBest, rawBest));
                fmt::print(
                    "\nGoals: p50 under 250 us at 1000/s (hub), at least 20000/s carried.\n");
            }
            ::close(hubPath.producer);
            ::close(hubPath.reader);
        }
    }
    // The error_code overload keeps a cleanup failure from throwing and overriding exitCode.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return exitCode;
}
