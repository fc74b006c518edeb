// Throws mutated inputs at the running service for a bounded time and checks that it stays
// well: RPC frames through a DEALER on the request port, raw ZeroMQ wire bytes on every TCP
// port, and 12-byte framed messages on its socket files. Fails (exit code 1) when the service
// ends, logs a fatal error, leaves a request unanswered, stops answering or does not stop in
// order. A failing run is repeated with the seed it prints.
//
//   frame_fuzz [--seconds N] [--seed S]
#include <arpa/inet.h>
#include <fmt/format.h>
#include <google/protobuf/stubs/logging.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include <zmq.hpp>

#include "Mutator.h"
#include "ServiceProcess.h"
#include "orrelin.pb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fuzz::Mutator;
using orrelin_test::ServiceProcess;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

// Also one of kTcpPorts; WireTarget opens a DEALER session on this port and a SUB session on the
// others.
constexpr int kRequestPort = 7060;
constexpr int kTcpPorts[] = {7060, 7061, 7062, 7063};
const char* const kSocketFiles[] = {"ov_pos_data_gen.sock", "ov_position_pub.sock",
                                    "ov_selection_comm.sock", "ov_internal_selection_comm.sock"};

// Thrown for each detected problem; Run catches it, along with any other std::exception, and
// prints the seed.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- RPC frames ---------------------------------------------------------------------------

// Requests through a DEALER, so that any frame layout can be sent; every request must be
// answered by exactly one message.
class RpcTarget {
public:
    RpcTarget(Mutator& mutator, std::string sandbox)
        : m_mutator(mutator), m_sandbox(std::move(sandbox)), m_dealer(m_context, ZMQ_DEALER) {
        // Linger 0 lets the socket close without waiting on unsent requests; the 5 s receive
        // timeout turns a missing answer into a failed recv instead of a hang.
        m_dealer.set(zmq::sockopt::linger, 0);
        m_dealer.set(zmq::sockopt::rcvtimeo, 5000);
        m_dealer.connect(fmt::format("tcp://127.0.0.1:{}", kRequestPort));
    }

    // Sends a batch of requests, then waits for every answer.
    void RunBatch() {
        // All 64 requests go out before any answer is read, so the service has a backlog of queued
        // requests to work through.
        constexpr int kBatch = 64;
        for (int i = 0; i < kBatch; ++i) {
            std::vector<std::string> frames = Request();
            // The REQ delimiter, then the frames.
            m_dealer.send(zmq::message_t(),
                          frames.empty() ? zmq::send_flags::none : zmq::send_flags::sndmore);
            // Every frame but the last carries sndmore, so the delimiter and the frames form one
            // multipart message.
            for (size_t f = 0; f < frames.size(); ++f) {
                m_dealer.send(zmq::buffer(frames[f]), f + 1 < frames.size()
                                                          ? zmq::send_flags::sndmore
                                                          : zmq::send_flags::none);
            }
        }
        for (int i = 0; i < kBatch; ++i) {
            zmq::message_t frame;
            // Reading until more() is false consumes one whole message, so answers are counted per
            // message, not per frame. A timed-out recv throws with i answers already in: i = 60
            // reports 4 of 64.
            do {
                if (!m_dealer.recv(frame)) {
                    throw Failure(fmt::format("{} of {} requests unanswered", kBatch - i, kBatch));
                }
            } while (frame.more());
        }
        m_requests += kBatch;
    }

    long Requests() const { return m_requests; }

private:
    // The frames after the delimiter: usually header and payload, generated or mutated.
    std::vector<std::string> Request() {
        RpcHeader header;
        // An id of 0 to 16 random bytes, and a context from the first ten numbers whether or not
        // the enum names them.
        header.set_id(m_mutator.RandomBytes(m_mutator.Below(17)));
        header.set_context(static_cast<RpcHeader::Context>(m_mutator.Below(10)));
        RpcData payload;
        const auto* functions = zds::orrel::RpcData_Function_descriptor();
        // One request in 16 uses any number below 5000 as the function; the rest pick one of the
        // values the descriptor declares.
        payload.set_func(static_cast<RpcData::Function>(
            m_mutator.OneIn(16)
                ? static_cast<int>(m_mutator.Below(5000))
                : functions->value(static_cast<int>(m_mutator.Below(functions->value_count())))
                      ->number()));
        for (uint64_t n = m_mutator.Below(5); n > 0; --n) *payload.add_args() = RandomValue();

        std::vector<std::string> frames = {header.SerializeAsString(), payload.SerializeAsString()};
        // Each frame is mutated half the time, the header capped at 64 bytes and the payload at
        // 4096, splicing in pieces of the previous request's payload.
        if (m_mutator.OneIn(2)) frames[0] = m_mutator.Mutate(frames[0], 64, m_lastPayload);
        if (m_mutator.OneIn(2)) frames[1] = m_mutator.Mutate(frames[1], 4096, m_lastPayload);
        // Kept after mutation, so later mutants can build on earlier ones.
        m_lastPayload = frames[1];
        // One case in 16 each drops the payload, adds a third frame of up to 31 random bytes, or
        // sends no frames at all, leaving only the delimiter.
        switch (m_mutator.Below(16)) {
            case 0:
                frames.pop_back();
                break;
            case 1:
                frames.push_back(m_mutator.RandomBytes(m_mutator.Below(32)));
                break;
            case 2:
                frames.clear();
                break;
            default:
                break;
        }
        // Applied after every change to the frames, so it sees exactly what will be sent.
        KeepFilesInSandbox(frames);
        return frames;
    }

    Value RandomValue() {
        static const int32_t kNumbers[] = {0,
                                           1,
                                           2,
                                           3,
                                           4,
                                           5,
                                           7,
                                           8,
                                           16,
                                           20,
                                           255,
                                           256,
                                           1 << 20,
                                           -1,
                                           INT32_MIN,
                                           INT32_MAX,
                                           (1 << 20) + 1};
        Value value;
        // Below(10) has ten outcomes; cases 0 to 8 take one each and the default only 9, so tone
        // settings come up as often as any other kind.
        switch (m_mutator.Below(10)) {
            case 0:
                value.set_bool_(m_mutator.OneIn(2));
                break;
            case 1:
                value.set_int32(kNumbers[m_mutator.Below(std::size(kNumbers))]);
                break;
            case 2:
                // Any 32-bit pattern, negative numbers included after the cast.
                value.set_int32(static_cast<int32_t>(m_mutator.Below(1ull << 32)));
                break;
            case 3:
                value.set_uint32(
                    static_cast<uint32_t>(kNumbers[m_mutator.Below(std::size(kNumbers))]));
                break;
            case 4:
                value.set_float_(static_cast<float>(m_mutator.Below(1000)) / 7.0f);
                break;
            case 5:
                value.set_double_(-static_cast<double>(m_mutator.Below(1000)) / 3.0);
                break;
            case 6:
                value.set_string(m_mutator.RandomBytes(m_mutator.Below(40)));  // often not UTF-8
                break;
            case 7:
                value.set_bytes(m_mutator.RandomBytes(
                    m_mutator.OneIn(4) ? 256 * (1 + m_mutator.Below(3)) : m_mutator.Below(40)));
                break;
            case 8: {
                auto* audio = value.mutable_audiosettingsdata();
                audio->set_destination(kNumbers[m_mutator.Below(std::size(kNumbers))]);
                audio->set_volume(static_cast<int32_t>(m_mutator.Below(30)) - 5);
                audio->set_beepvolume(static_cast<int32_t>(m_mutator.Below(10)) - 2);
                audio->set_enabledest(m_mutator.OneIn(2));
                audio->set_enablebeep(m_mutator.OneIn(2));
                break;
            }
            default: {
                auto* tone = value.mutable_tonesettingsdata();
                tone->set_source(static_cast<int32_t>(m_mutator.Below(5)) - 1);
                tone->set_basslevel(kNumbers[m_mutator.Below(std::size(kNumbers))]);
                tone->set_treblelevel(static_cast<int32_t>(m_mutator.Below(12)) - 1);
                break;
            }
        }
        return value;
    }

    // The security-code requests and the calibration quality request write, move and delete
    // files in the folder they name: that folder is always one inside the harness's own, whatever
    // the mutation made of it. (A request that the worker cannot parse reaches no handler; one it
    // can parse is parsed the same way here.)
    void KeepFilesInSandbox(std::vector<std::string>& frames) {
        // Only a header and payload pair is rewritten, and only when the payload parses; anything
        // else passes unchanged.
        if (frames.size() != 2) return;
        RpcData payload;
        if (!payload.ParseFromString(frames[1])) return;
        if (payload.func() != RpcData::PLTFM__STORE_SECURITY_CODE &&
            payload.func() != RpcData::PLTFM__RETRIEVE_SECURITY_CODE &&
            payload.func() != RpcData::EG__GET_CALIBRATION_QUALITY) {
            return;
        }
        // With no arguments an empty one is added, so argument 0 exists before it is set.
        if (payload.args_size() == 0) payload.add_args();
        // One of four folders under the sandbox, e.g. <sandbox>/folder2, so a request can meet
        // files left by an earlier one.
        payload.mutable_args(0)->set_string(
            fmt::format("{}/folder{}", m_sandbox, m_mutator.Below(4)));
        frames[1] = payload.SerializeAsString();
    }

    Mutator& m_mutator;
    std::string m_sandbox;
    zmq::context_t m_context;
    zmq::socket_t m_dealer;
    std::string m_lastPayload;
    long m_requests = 0;
};

// ---- raw ZeroMQ wire bytes ----------------------------------------------------------------

std::string BigEndian(uint64_t value, int bytes) {
    // Most significant byte first: BigEndian(0x0102, 4) gives 00 00 01 02.
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out += static_cast<char>(value >> shift);
    }
    return out;
}

// One frame of the current wire version: flags, size (short or long), body.
std::string WireFrame(const std::string& body, uint8_t flags) {
    // Short form: the flags byte and a one-byte size, so a 1-byte body makes 3 bytes in all.
    if (body.size() < 256)
        return std::string(1, static_cast<char>(flags)) + char(body.size()) + body;
    // Bodies of 256 bytes or more set the long-size flag 0x02 and carry an eight-byte big-endian
    // size.
    return std::string(1, static_cast<char>(flags | 0x02)) + BigEndian(body.size(), 8) + body;
}

// A valid session opening for a peer of `socketType`: greeting, READY, then `messages`.
std::string WireSession(const std::string& socketType, const std::vector<std::string>& messages) {
    std::string mechanism = "NULL";
    mechanism.resize(20, '\0');
    std::string session = std::string("\xff\0\0\0\0\0\0\0\0\x7f", 10) + "\x03\x00" + mechanism;
    session += std::string(1 + 31, '\0');  // as-server, filler
    // A property is a one-byte name length, the name, a four-byte big-endian value length, then
    // the value.
    const std::string property = "\x0bSocket-Type" + BigEndian(socketType.size(), 4) + socketType;
    // Flag 0x04 marks READY as a command rather than a message.
    session += WireFrame("\x05READY" + property, 0x04);
    for (size_t i = 0; i < messages.size(); ++i) {
        // Flag 0x01 on every frame but the last ties the frames into one message.
        session += WireFrame(messages[i], i + 1 < messages.size() ? 0x01 : 0x00);
    }
    return session;
}

// Sends `bytes` on a fresh connection and reads whatever comes back for a moment.
void Exchange(int fd, const std::string& bytes) {
    // Each write waits at most 50 ms for room and stops at the first timeout or error, so a peer
    // that stops reading cannot stall the run; MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE.
    size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, 50) <= 0) break;
        ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::array<char, 4096> buffer;
    // Replies are drained and thrown away until 5 ms pass with nothing to read.
    for (pollfd readable{fd, POLLIN, 0}; ::poll(&readable, 1, 5) > 0;) {
        if (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0) break;
    }
    ::close(fd);
}

class WireTarget {
public:
    explicit WireTarget(Mutator& mutator) : m_mutator(mutator) {}

    void RunSession() {
        const int port = kTcpPorts[m_mutator.Below(std::size(kTcpPorts))];
        std::string bytes;
        // On the request port the other sessions open as a DEALER sending an empty delimiter and a
        // platform request; elsewhere as a SUB whose single 0x01 frame subscribes to everything.
        if (m_mutator.OneIn(8)) {
            // A header of the first wire version announcing any length at all.
            bytes = "\xff" + BigEndian(m_mutator.Below(UINT64_MAX), 8) + std::string(1, '\0');
        } else if (port == kRequestPort) {
            RpcHeader header;
            header.set_context(RpcHeader::PLATFORM);
            RpcData payload;
            payload.set_func(RpcData::PLTFM__OS_IS_LOCKED);
            bytes = WireSession("DEALER",
                                {"", header.SerializeAsString(), payload.SerializeAsString()});
        } else {
            bytes = WireSession("SUB", {"\x01"});
        }
        // Seven sessions in eight are mutated, up to 8192 bytes; the rest go out exactly as built.
        if (m_mutator.OneIn(8) == false) bytes = m_mutator.Mutate(bytes, 8192);

        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Every TCP port is expected to listen, so a refused connection fails the run.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            throw Failure(fmt::format("port {} refuses connections", port));
        }
        Exchange(fd, bytes);
        ++m_sessions;
    }

    long Sessions() const { return m_sessions; }

private:
    Mutator& m_mutator;
    long m_sessions = 0;
};

// ---- socket frames ------------------------------------------------------------------------

std::string SocketFrame(int32_t category, int32_t type, uint32_t size, const std::string& payload) {
    // Category, type and size in host byte order make a 12-byte header ahead of the payload.
    std::string frame(12, '\0');
    std::memcpy(frame.data(), &category, 4);
    std::memcpy(frame.data() + 4, &type, 4);
    std::memcpy(frame.data() + 8, &size, 4);
    return frame + payload;
}

class SocketTarget {
public:
    SocketTarget(Mutator& mutator, std::string folder)
        : m_mutator(mutator), m_folder(std::move(folder)) {}

    void RunSession() {
        const std::string file = kSocketFiles[m_mutator.Below(std::size(kSocketFiles))];
        std::string bytes;
        for (uint64_t n = 1 + m_mutator.Below(6); n > 0; --n) {
            static const int32_t kCategories[] = {2, 4, 5, 0, -1};
            // Usually a category from kCategories, one time in eight any 32-bit value; the type is
            // 0 to 7 or, one time in eight, any 32-bit value.
            const int32_t category = m_mutator.OneIn(8)
                                         ? static_cast<int32_t>(m_mutator.Below(1ull << 32))
                                         : kCategories[m_mutator.Below(5)];
            const int32_t type =
                static_cast<int32_t>(m_mutator.Below(m_mutator.OneIn(8) ? 1ull << 32 : 8));
            // Payloads are mostly under 64 bytes, one in 16 under 64 KiB and one in 256 exactly 1
            // MiB, a later draw overriding an earlier one.
            size_t size = m_mutator.Below(64);
            if (m_mutator.OneIn(16)) size = m_mutator.Below(64 * 1024);
            if (m_mutator.OneIn(256)) size = 1024 * 1024;
            const std::string payload = m_mutator.RandomBytes(size);
            // Now and then the header announces another size than follows.
            const uint32_t announced = m_mutator.OneIn(16)
                                           ? static_cast<uint32_t>(m_mutator.Below(1ull << 32))
                                           : static_cast<uint32_t>(size);
            bytes += SocketFrame(category, type, announced, payload);
        }
        // One session in four has its bytes mutated, capped at 2 MiB.
        if (m_mutator.OneIn(4)) bytes = m_mutator.Mutate(bytes, 2 * 1024 * 1024);

        // Not blocking: a connect to a full accept queue fails (EAGAIN) instead of waiting for a
        // place that a listener whose places are all held never frees.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than sun_path, so the zeroed address keeps a terminating
        // zero.
        std::strncpy(address.sun_path, (m_folder + "/" + file).c_str(),
                     sizeof address.sun_path - 1);
        // Unlike the TCP case, a failed connect does not fail the run and is not counted as a
        // session.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);  // a socket file whose accept queue is full: try another next time
            return;
        }
        Exchange(fd, bytes);
        ++m_sessions;
    }

    long Sessions() const { return m_sessions; }

private:
    Mutator& m_mutator;
    std::string m_folder;
    long m_sessions = 0;
};

// ---- the run ------------------------------------------------------------------------------

bool Answers(ServiceProcess& service) {
    if (!service.Running()) return false;
    orrelin_test::RpcClient client("tcp://127.0.0.1:7060", 5s);
    auto reply = client.Call(RpcHeader::DEFAULT, RpcData::GET_STATUS);
    // The reply must echo GET_STATUS as its function; no reply within the client's 5 s or any
    // other function counts as not answering.
    return reply && reply->data.func() == RpcData::GET_STATUS;
}

long PeakMemoryKiB(pid_t pid) {
    for (const std::string& line : orrelin_test::ReadLines(fmt::format("/proc/{}/status", pid))) {
        // VmHWM is the resident set's high-water mark; stol skips the leading spaces and stops at
        // the " kB" unit. -1 when the line is missing.
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

// The lines worth keeping from a long run: not the one or two the service writes per request.
bool WorthKeeping(const std::string& line) {
    // Lines starting with "Fatal" are kept, so the check after the stop still sees them.
    return !line.starts_with("Handling request: ") && !line.starts_with("Error: ") &&
           !line.starts_with(" - ");
}

int Run(double seconds, uint64_t seed) {
    fmt::print("frame_fuzz: {} s, seed {}\n", seconds, seed);
    // The harness itself serializes strings that are not UTF-8 on purpose.
    google::protobuf::SetLogHandler(nullptr);
    orrelin_test::TempFolder sandbox;
    orrelin_test::ServiceOptions options;
    options.env["KVX_SIM_CONTROL"] = sandbox.path();  // the simulated platform's key files
    options.keepLine = WorthKeeping;
    ServiceProcess service(options);
    // The service must be ready within 10 s and answer a status call before any input is thrown at
    // it.
    if (!service.WaitUntilReady(10s) || !Answers(service)) {
        fmt::print(stderr, "frame_fuzz: the service did not start\n");
        return 1;
    }
    Mutator mutator(seed);
    RpcTarget rpc(mutator, sandbox.path());
    WireTarget wire(mutator);
    SocketTarget sockets(mutator, service.temp());
    // All three targets draw from the one mutator, so the choice of steps follows from the seed as
    // well.
    const std::function<void()> steps[] = {[&] { rpc.RunBatch(); }, [&] { wire.RunSession(); },
                                           [&] { sockets.RunSession(); }};

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto nextCheck = Clock::now();
    try {
        while (Clock::now() < end) {
            steps[mutator.Below(std::size(steps))]();
            // The health check runs at most every 250 ms however short the steps are, and once
            // more after the loop.
            if (Clock::now() >= nextCheck) {
                if (!Answers(service)) throw Failure("the service stopped answering");
                nextCheck = Clock::now() + 250ms;
            }
        }
        if (!Answers(service)) throw Failure("the service stopped answering");
    } catch (const std::exception& error) {
        fmt::print(stderr, "frame_fuzz: FAILED with seed {}: {}\n", seed, error.what());
        if (!service.Running()) fmt::print(stderr, "frame_fuzz: the service has ended\n");
        return 1;
    }

    // Read before the stop, while /proc still holds the process.
    const long peakKiB = PeakMemoryKiB(service.pid());
    const int exitCode = service.Stop(SIGINT, 10s);
    const auto lines = service.Lines();
    // Scans only the kept lines, which WorthKeeping has already filtered.
    const bool fatal = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("Fatal"); });
    fmt::print("  RPC requests:          {:>8}\n", rpc.Requests());
    fmt::print("  ZeroMQ wire sessions:  {:>8}\n", wire.Sessions());
    fmt::print("  socket file sessions:  {:>8}\n", sockets.Sessions());
    fmt::print("  service peak memory:   {:>8} KiB\n", peakKiB);
    if (exitCode != 0 || fatal) {
        fmt::print(stderr, "frame_fuzz: FAILED with seed {}: the stop ended with exit code {}{}\n",
                   seed, exitCode, fatal ? " after a fatal error" : "");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    // Without --seed a fresh seed is drawn; Run prints it first so a failing run can be repeated.
    uint64_t seed = std::random_device{}();
    // Options come in name and value pairs; an unknown name or a value that does not parse prints
    // the usage and exits with 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        try {
            if (option == "--seconds") {
                seconds = std::stod(argv[i + 1]);
            } else if (option == "--seed") {
                seed = std::stoull(argv[i + 1]);
            } else {
                throw std::invalid_argument(option);
            }
        } catch (const std::exception&) {
            fmt::print(stderr, "usage: frame_fuzz [--seconds N] [--seed S]\n");
            return 2;
        }
    }
    // An even argc leaves a name without a value, as in frame_fuzz --seed.
    if (argc % 2 == 0) {
        fmt::print(stderr, "usage: frame_fuzz [--seconds N] [--seed S]\n");
        return 2;
    }
    return Run(seconds, seed);
}
