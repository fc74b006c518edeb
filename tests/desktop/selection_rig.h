// What the selection program's desktop tests and its benchmark put around it: the program as a
// child process whose log lines are kept, the overlay's end of the selection channel (dravel's
// own channel object in this process), and a stand-in for the service's socket hub that a test
// feeds positions, blink selections and switch presses through.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kvx_korvane/tvl/selection_ipc_channel.h"

// posix_spawn is given this process's environment, so the child inherits the test's variables.
extern char** environ;

namespace selection_test {

using namespace std::chrono_literals;
namespace tvl = kvx_korvane::tvl;

// Default time limit for wait_for, wait_connected, next_message and accept.
inline constexpr auto patience = 20s;

// The selection program (build/bin/selection) with its standard output kept line by line.
class selection_process {
public:
    // `program`: a program of the build's bin folder.
    explicit selection_process(const std::vector<std::string>& arguments,
                               const std::string& program_name = "selection") {
        // Both ends close on exec, but the dup2 onto standard output makes a copy without that
        // flag, so the child keeps only its standard output.
        int from_child[2];
        if (::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        // ORRELIN_BIN_DIR must be a string defined at compile time.
        const std::string program = std::string(ORRELIN_BIN_DIR) + "/" + program_name;
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv points into the strings of `all`, so `all` must stay alive until posix_spawn
        // returns.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + program);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(from_child[1]);
        // The parent's write end was closed just above, so once the child side closes its standard
        // output, getline reaches end of file and read_lines sets m_closed; the thread owns fd
        // from here on.
        m_reader = std::thread([this, fd = from_child[0]] { read_lines(fd); });
    }

    // join returns only after the pipe reaches end of file, which stop makes likely by ending the
    // child first.
    ~selection_process() {
        stop();
        m_reader.join();
    }

    pid_t pid() const { return m_pid; }

    // SIGTERM and the exit status (-1 when it had to be killed).
    int stop() {
        // Repeated calls return the stored status, because the first call sets m_pid to -1.
        if (m_pid <= 0) return m_status;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // Polls every 5 ms, up to 1000 times, so a child gets about 5 s to exit after SIGTERM.
        for (int i = 0; i < 1000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        // If the loop already reaped the child, this call returns -1 rather than 0, so the else
        // branch uses the status the loop stored.
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_status = -1;
        } else {
            // A normal exit(3) gives 3; death by a signal gives -1.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        m_pid = -1;
        return m_status;
    }

    // Waits for the next line (after the previous match) that contains `text`.
    std::optional<std::string> wait_for(const std::string& text,
                                        std::chrono::milliseconds timeout = patience) {
        std::unique_lock lock(m_lock);
        const auto found = [&] {
            // m_next is a shared cursor. Lines that don't match are skipped for good, so a later
            // wait_for for other text never sees them. Example: lines "a", "b x", "c x" and two
            // calls with "x" return "b x" and then "c x".
            for (; m_next < m_lines.size(); ++m_next) {
                if (m_lines[m_next].find(text) != std::string::npos) return true;
            }
            return false;
        };
        // The predicate also stops on m_closed. found() is checked again, so a closed stream
        // without a match gives nullopt instead of reading past the end.
        if (m_changed.wait_for(lock, timeout, [&] { return found() || m_closed; }) && found()) {
            return m_lines[m_next++];
        }
        return std::nullopt;
    }

    // Returns a copy made under the lock, so log and count iterate without holding it.
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_lock);
        return m_lines;
    }

    // Every line, for failure messages.
    std::string log() const {
        std::string text;
        for (const std::string& line : lines()) text += line + "\n";
        return text;
    }

    // Counts over all lines, regardless of the wait_for cursor.
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const std::string& line : lines()) n += line.find(text) != std::string::npos;
        return n;
    }

private:
    void read_lines(int fd) {
        // fclose below closes fd as well, since the FILE owns it.
        FILE* input = ::fdopen(fd, "r");
        char* line = nullptr;
        size_t capacity = 0;
        ssize_t length;
        while ((length = ::getline(&line, &capacity, input)) > 0) {
            std::string text(line, static_cast<std::size_t>(length));
            // A last line without a newline is kept as it is.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            std::lock_guard lock(m_lock);
            m_lines.push_back(std::move(text));
            m_changed.notify_all();
        }
        std::free(line);
        std::fclose(input);
        // Set under the lock and followed by a notify, so a waiting wait_for wakes and gives up
        // instead of sleeping out its timeout.
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    pid_t m_pid = -1;
    int m_status = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    // Index of the first line wait_for has not yet scanned.
    std::size_t m_next = 0;
    bool m_closed = false;
};

// dravel's selection channel, bound in this process's TEMP and run on its own thread.
class overlay_peer {
public:
    // m_channel is declared before m_thread, so it is built before the thread that calls run
    // starts.
    overlay_peer()
        : m_channel(std::make_unique<tvl::selection_ipc_channel>(
              [] { return tvl::access_method_settings{}; })),
          m_thread([this] { m_channel->run(); }) {}
    ~overlay_peer() {
        // stop comes before join so that run can return and the join can finish.
        m_channel->stop();
        m_thread.join();
    }

    tvl::selection_ipc_channel& channel() { return *m_channel; }

    // Polls is_connected every 5 ms until the deadline.
    bool wait_connected(std::chrono::milliseconds timeout = patience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_channel->is_connected()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // The next message from the selection program as (category, type); nothing on time-out.
    std::optional<std::pair<int, int>> next_message(std::chrono::milliseconds timeout = patience) {
        auto message = m_channel->wait_for_received_message(timeout);
        if (!message) return std::nullopt;
        return std::pair<int, int>{message->header->category, message->header->type};
    }

    // True when nothing arrives within `window`.
    bool quiet(std::chrono::milliseconds window) {
        // A message that arrives within the window is taken off the channel and lost to
        // next_message.
        return !m_channel->wait_for_received_message(window);
    }

private:
    std::unique_ptr<tvl::selection_ipc_channel> m_channel;
    std::thread m_thread;
};

// dwell is used only when selection_type is 1. Example: eye_settings(1, 800) sets dwell_time 800,
// and eye_settings(2, 800) sets -1; acceptance and next_delay pass through unchanged.
inline tvl::access_method_settings eye_settings(int selection_type, int dwell, int acceptance = -1,
                                                int next_delay = -1) {
    tvl::access_method_settings s;
    s.access_method = 1;
    s.selection_type = selection_type;
    s.dwell_time = selection_type == 1 ? dwell : -1;
    s.switch_acceptance_time = acceptance;
    s.switch_next_selection_delay = next_delay;
    s.extra_hardware_buttons_restricted = 0;
    return s;
}

// One listening socket file in TEMP that accepts one peer and writes frames to it, as the
// service's hub does for "ov_selection_comm.sock" and "ov_position_pub.sock".
class hub_socket {
public:
    explicit hub_socket(const std::string& path) : m_path(path) {
        ::unlink(path.c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Longer paths are cut to fit sun_path; the zeroed address keeps the terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
    }
    ~hub_socket() {
        if (m_peer >= 0) ::close(m_peer);
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }

    // Waits for the selection program to connect.
    bool accept(std::chrono::milliseconds timeout = patience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        ::fcntl(m_listener, F_SETFL, O_NONBLOCK);
        // The listener was made non-blocking just above, so accept4 returns at once and the loop
        // polls every 5 ms; it stays non-blocking afterwards.
        while (std::chrono::steady_clock::now() < deadline) {
            const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0) {
                // A later accept replaces the current peer and closes the old one.
                if (m_peer >= 0) ::close(m_peer);
                m_peer = peer;
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    bool send(std::int32_t category, std::int32_t type, const std::vector<std::uint8_t>& payload) {
        // Frame layout: category, type and payload size as host-order 32-bit words, then the
        // payload. Example: position(10, 20) sends 12 + 8 = 20 bytes with size 8.
        std::vector<std::uint8_t> bytes(12 + payload.size());
        const auto size = static_cast<std::uint32_t>(payload.size());
        std::memcpy(bytes.data(), &category, 4);
        std::memcpy(bytes.data() + 4, &type, 4);
        std::memcpy(bytes.data() + 8, &size, 4);
        if (size) std::memcpy(bytes.data() + 12, payload.data(), size);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent =
                ::send(m_peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Category 2 with two 32-bit ints, x then y, as payload.
    bool position(int x, int y, int type = 0) {
        std::vector<std::uint8_t> payload(8);
        const std::int32_t xy[2] = {x, y};
        std::memcpy(payload.data(), xy, 8);
        return send(2, type, payload);
    }
    // These three send one-byte payloads in category 2, differing only in type and byte value.
    bool switch_down() { return send(2, 3, {1}); }
    bool switch_up() { return send(2, 2, {0}); }
    bool blink() { return send(2, 4, {0}); }

private:
    std::string m_path;
    int m_listener = -1;
    // -1 until accept succeeds; send fails while it is -1.
    int m_peer = -1;
};

}  // namespace selection_test
