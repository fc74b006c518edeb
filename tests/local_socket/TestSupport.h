// Helpers shared by the local socket tests: a private TEMP folder, raw AF_UNIX peers and
// frame bytes written and read by hand.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace test_support {

using namespace std::chrono_literals;

// A fresh folder set as TEMP for the lifetime of the object; the old value comes back after.
class PrivateTemp {
public:
    // m_folder is built before this body runs, so its path exists when TEMP is pointed at it. A
    // TEMP that was unset is remembered as an empty optional and removed again by the destructor.
    PrivateTemp() {
        if (const char* old = ::getenv("TEMP")) m_old = old;
        ::setenv("TEMP", m_folder.path().c_str(), 1);
    }
    ~PrivateTemp() {
        if (m_old) {
            ::setenv("TEMP", m_old->c_str(), 1);
        } else {
            ::unsetenv("TEMP");
        }
    }
    const std::string& path() const { return m_folder.path(); }
    std::string file(const std::string& name) const { return m_folder.File(name); }

private:
    orrelin_test::TempFolder m_folder;
    std::optional<std::string> m_old;
};

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = 3000ms) {
    // The condition is checked at least once and then about every millisecond on a steady clock;
    // false means it was still false when the deadline passed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A connected pair of AF_UNIX stream sockets: [0] for the code under test, [1] for the test.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end) {
        // Setting the end to -1 makes closing idempotent, so the destructor does not close an end
        // twice.
        if (fd[end] >= 0) ::close(fd[end]);
        fd[end] = -1;
    }
    // The code under test takes over end 0 (it closes it itself).
    int giveAway() {
        int taken = fd[0];
        // After this the destructor closes only end 1.
        fd[0] = -1;
        return taken;
    }
};

inline std::vector<uint8_t> frameBytes(int32_t category, int32_t type,
                                       const std::vector<uint8_t>& payload) {
    // Frame layout: a 12-byte header of category, type and payload size, each four bytes in host
    // byte order, then the payload; frameBytes(5, 0, {1}) gives 13 bytes.
    std::vector<uint8_t> bytes(12 + payload.size());
    const uint32_t size = static_cast<uint32_t>(payload.size());
    std::memcpy(bytes.data(), &category, 4);
    std::memcpy(bytes.data() + 4, &type, 4);
    std::memcpy(bytes.data() + 8, &size, 4);
    if (!payload.empty()) std::memcpy(bytes.data() + 12, payload.data(), payload.size());
    return bytes;
}

inline bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; an
        // error or a zero-byte send ends with false.
        ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads exactly `length` bytes, waiting at most `timeout` in total; empty on time-out/close.
inline std::optional<std::vector<uint8_t>> readExactly(int fd, std::size_t length,
                                                       std::chrono::milliseconds timeout = 3000ms) {
    std::vector<uint8_t> bytes(length);
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (done < length) {
        // The wait left is recomputed on each pass, so all polls and partial reads share one
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        // A poll time-out, error or interruption goes back to the deadline check at the top.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        // MSG_DONTWAIT keeps recv from blocking; a negative result such as EAGAIN just loops
        // again.
        ssize_t got = ::recv(fd, bytes.data() + done, length - done, MSG_DONTWAIT);
        // Zero bytes means the peer closed its end.
        if (got == 0) return std::nullopt;
        if (got > 0) done += static_cast<std::size_t>(got);
    }
    return bytes;
}

struct RawFrame {
    int32_t category;
    int32_t type;
    std::vector<uint8_t> payload;
    // The defaulted comparison checks category, type and payload, so a test can compare whole
    // frames.
    bool operator==(const RawFrame&) const = default;
};

inline std::optional<RawFrame> readFrame(int fd, std::chrono::milliseconds timeout = 3000ms) {
    // The timeout applies to the header and again to the payload, so one frame can take up to
    // twice as long.
    auto header = readExactly(fd, 12, timeout);
    if (!header) return std::nullopt;
    RawFrame frame{};
    uint32_t size = 0;
    std::memcpy(&frame.category, header->data(), 4);
    std::memcpy(&frame.type, header->data() + 4, 4);
    std::memcpy(&size, header->data() + 8, 4);
    if (size > 0) {
        auto payload = readExactly(fd, size, timeout);
        if (!payload) return std::nullopt;
        frame.payload = *payload;
    }
    return frame;
}

// True when nothing arrives on fd within `window`.
inline bool staysQuiet(int fd, std::chrono::milliseconds window = 150ms) {
    pollfd entry{fd, POLLIN, 0};
    // poll returns 0 only when the window passes with no event; readable data, a hang-up or an
    // error all count as not quiet.
    return ::poll(&entry, 1, static_cast<int>(window.count())) == 0;
}

inline int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy copies at most one byte less than sun_path holds, so with the zeroed address the
    // path stays terminated, though a longer one is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // On failure the socket is closed and -1 is returned to the caller.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Collects log lines from any thread.
class LogCapture {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    std::size_t count(const std::string& line) const {
        std::lock_guard<std::mutex> guard(m_lock);
        std::size_t n = 0;
        for (const auto& l : m_lines) n += (l == line);
        return n;
    }
    std::function<void(const std::string&)> sink() {
        // The lambda captures this, so the sink must not be called after the LogCapture is
        // destroyed.
        return [this](const std::string& line) { add(line); };
    }

private:
    // mutable lets the const readers lock it.
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace test_support
