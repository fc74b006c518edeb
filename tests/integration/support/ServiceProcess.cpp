/*
 * Starts the real service as a child process and collects what it prints, plus the ZeroMQ clients
 * the tests use to talk to it. The constructor forks and execs the binary with a controlled
 * environment, and pipes its standard output to a reader thread. That thread stores complete lines
 * under m_lock and notifies m_changed, which the WaitFor and WaitUntil methods wait on. Running
 * reaps the child without blocking and caches its exit code, and Stop builds on it. Because
 * m_ports is the first member, the port lock is held before the body runs and is released only
 * after the destructor has stopped the child.
 */
#include "ServiceProcess.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The process environment, copied by BuildEnvironment as the base the child inherits.
extern char** environ;

namespace orrelin_test {

// Blocks until this process holds an exclusive flock on the shared file. If the open fails, m_fd
// stays negative and construction goes on without any lock.
ServicePortsLock::ServicePortsLock() {
    // The ports are the machine's, so the lock is too: a fixed path, never one that follows a
    // test's TEMP or TMPDIR.
    m_fd = ::open("/tmp/orrelin-service-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
        // A signal interrupting flock gives EINTR and the call is retried; any other error leaves
        // the descriptor open but unlocked.
        while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

ServicePortsLock::~ServicePortsLock() {
    // Closing the descriptor drops the flock, letting the next waiting process through.
    if (m_fd >= 0) ::close(m_fd);
}

namespace {

// Collects entries into a map so later assignments replace inherited ones. Entries without '=' are
// dropped, and the result comes out sorted by name.
std::vector<std::string> BuildEnvironment(const ServiceOptions& options, const std::string& temp) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    env["TEMP"] = temp;
    // Keep test runs away from any real device library and system folder.
    env["SYSTEMROOT"] = temp + "/systemroot";
    // ... and from the user's own known folders and drives.
    env["APPDATA"] = temp + "/appdata";
    env["LOCALAPPDATA"] = temp + "/localappdata";
    env["PROGRAMDATA"] = temp + "/programdata";
    env["ORRELIN_MOUNT_TABLE"] = temp + "/no-mount-table";
    std::string libraries;
    // Extra paths come first, each followed by ':'. For example, {"/a"} with simulated libraries
    // gives "/a:" plus ORRELIN_LIB_DIR.
    for (const std::string& path : options.extraLibraryPaths) libraries += path + ":";
    // Without simulated libraries, the last entry is a folder under temp that this code never
    // creates.
    libraries += options.withSimulatedLibraries ? ORRELIN_LIB_DIR : temp + "/no-libraries";
    env["LD_LIBRARY_PATH"] = libraries;
    // Applied last, so a test can override TEMP and every other value set above.
    for (const auto& [name, value] : options.env) env[name] = value;

    std::vector<std::string> result;
    for (const auto& [name, value] : env) result.push_back(name + "=" + value);
    return result;
}

// Builds the null-terminated array execve needs. The pointers point into `strings`, so that vector
// must stay alive and unchanged until the exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// beforeStart runs before the fork but after m_ports is constructed, so the ports already belong
// to this test.
ServiceProcess::ServiceProcess(ServiceOptions options) : m_keepLine(std::move(options.keepLine)) {
    if (options.beforeStart) options.beforeStart();
    std::vector<std::string> argv{std::string(ORRELIN_BIN_DIR) + "/Orrelin"};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envp = BuildEnvironment(options, m_temp.path());
    auto argvPointers = Pointers(argv);
    auto envPointers = Pointers(envp);

    int pipeFds[2];
    // O_CLOEXEC on both ends means the service keeps only the stdout copy that dup2 makes, not the
    // originals. Otherwise a stray write end would keep the reader from ever seeing EOF.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int errorFd = -1;
    if (!options.standardErrorFile.empty()) {
        errorFd = ::open(options.standardErrorFile.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errorFd < 0) throw std::runtime_error("cannot create " + options.standardErrorFile);
    }
    m_pid = fork();
    // In the child, standard output goes to the pipe, and standard error goes to the file if one
    // was given. A failed exec exits with 127, which Running then reports as the exit code.
    if (m_pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        if (errorFd >= 0) dup2(errorFd, STDERR_FILENO);
        execve(argvPointers[0], argvPointers.data(), envPointers.data());
        _exit(127);
    }
    // Once the parent's write end is closed, the reader's read returns 0 when the child's copy
    // closes.
    close(pipeFds[1]);
    if (errorFd >= 0) close(errorFd);
    // The reader thread owns the read end and closes it when it finishes.
    m_reader = std::thread([this, fd = pipeFds[0]] { ReadOutput(fd); });
}

// Waits up to five seconds after SIGTERM. If the child still has not been reaped, it is killed and
// waited for, so joining the reader cannot hang on an open pipe.
ServiceProcess::~ServiceProcess() {
    if (Running()) Stop(SIGTERM);
    if (m_pid > 0 && m_exitCode == -1) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) m_reader.join();
}

// Splits the stream on '\n'. A trailing fragment with no newline at EOF is discarded, and keepLine
// runs outside the lock.
void ServiceProcess::ReadOutput(int fd) {
    std::string pending;
    std::array<char, 4096> buffer;
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        // EINTR is retried; EOF or any other error ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer.data(), static_cast<size_t>(n));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (m_keepLine && !m_keepLine(line)) continue;
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.push_back(std::move(line));
            m_changed.notify_all();
        }
    }
    close(fd);
}

// Counts exact matches among all stored lines, including those printed before the call. For
// example, count 2 needs two equal lines; on time-out it returns false.
bool ServiceProcess::WaitForLine(const std::string& line, std::chrono::milliseconds timeout,
                                 int count) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(
        lock, timeout, [&] { return std::count(m_lines.begin(), m_lines.end(), line) >= count; });
}

// Needs 12 lines ending in either suffix. Lines rejected by keepLine are never stored, so they
// never count.
bool ServiceProcess::WaitUntilReady(std::chrono::milliseconds timeout) {
    auto ready = [](const std::string& line) {
        return line.ends_with(" RPC thread ready to handle requests") ||
               line.ends_with(" thread ready to proxy events");
    };
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(
        lock, timeout, [&] { return std::count_if(m_lines.begin(), m_lines.end(), ready) >= 12; });
}

std::vector<std::string> ServiceProcess::Lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::vector<std::string> ServiceProcess::LinesSince(size_t from) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Asking from the end or beyond it gives an empty vector.
    if (from >= m_lines.size()) return {};
    return std::vector<std::string>(m_lines.begin() + static_cast<long>(from), m_lines.end());
}

size_t ServiceProcess::LineCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines.size();
}

// After the child has been reaped, the cached code is used and waitpid is not called again.
bool ServiceProcess::Running() {
    if (m_pid <= 0 || m_exitCode != -1) return false;
    int status = 0;
    pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        // A normal exit gives its status; a signal gives 128 plus its number, so SIGKILL (9)
        // becomes 137.
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// Sends the signal only while the child runs and polls every 5 ms. On time-out it returns -1
// without killing the child; if the child had already ended, it returns the cached code.
int ServiceProcess::Stop(int signalNumber, std::chrono::milliseconds timeout) {
    if (Running()) kill(m_pid, signalNumber);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(5ms);
    }
    // Joining here means Lines() afterwards holds everything the service printed.
    if (m_reader.joinable()) m_reader.join();
    return m_exitCode;
}

// Linger 0 stops close from waiting on unsent frames, and rcvtimeo bounds every recv.
RpcClient::RpcClient(const std::string& endpoint, std::chrono::milliseconds timeout)
    : m_socket(m_context, zmq::socket_type::req) {
    m_socket.set(zmq::sockopt::linger, 0);
    m_socket.set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
    m_socket.connect(endpoint);
}

// Every frame but the last is flagged sndmore so they go out as one message. The reply is read
// until a frame without the more flag.
std::optional<std::vector<std::string>> RpcClient::SendFrames(
    const std::vector<std::string>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        m_socket.send(zmq::buffer(frames[i]),
                      i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }
    std::vector<std::string> reply;
    bool more = true;
    while (more) {
        zmq::message_t frame;
        if (!m_socket.recv(frame)) return std::nullopt;
        reply.push_back(frame.to_string());
        more = frame.more();
    }
    return reply;
}

std::optional<Reply> RpcClient::Call(const zds::orrel::RpcHeader& header,
                                     const zds::orrel::RpcData& request) {
    auto frames = SendFrames({header.SerializeAsString(), request.SerializeAsString()});
    // A reply must be exactly two frames, header then data; anything else, or a frame that fails
    // to parse, gives nullopt.
    if (!frames || frames->size() != 2) return std::nullopt;
    Reply reply;
    if (!reply.header.ParseFromString((*frames)[0]) || !reply.data.ParseFromString((*frames)[1])) {
        return std::nullopt;
    }
    return reply;
}

std::optional<Reply> RpcClient::Call(zds::orrel::RpcHeader::Context context,
                                     zds::orrel::RpcData::Function func,
                                     const std::vector<zds::orrel::Value>& args) {
    zds::orrel::RpcHeader header;
    // Every request made this way carries the id "test".
    header.set_id("test");
    header.set_context(context);
    zds::orrel::RpcData request;
    request.set_func(func);
    for (const auto& arg : args) *request.add_args() = arg;
    return Call(header, request);
}

EventSubscriber::EventSubscriber(int port) : m_socket(m_context, zmq::socket_type::sub) {
    m_socket.set(zmq::sockopt::linger, 0);
    // The empty prefix subscribes to every message.
    m_socket.set(zmq::sockopt::subscribe, "");
    m_socket.connect(fmt::format("tcp://127.0.0.1:{}", port));
}

// Each call reads a single frame, so the later frames of a multi-frame message come back on later
// calls.
std::optional<std::string> EventSubscriber::Receive(std::chrono::milliseconds timeout) {
    m_socket.set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
    zmq::message_t frame;
    if (!m_socket.recv(frame)) return std::nullopt;
    return frame.to_string();
}

}  // namespace orrelin_test
