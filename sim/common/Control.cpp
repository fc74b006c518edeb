/*
 * Implements a library's settings and its live command socket. Control::Get looks first in values
 * set live, then in the settings file under the control folder. RefreshLocked parses that file
 * again only when its path, inode, size or modification time changed. CommandChannel binds a
 * datagram socket, and its thread polls it, hands each datagram to Handle and sends the reply back
 * to the sender's address. The built-in "set" command writes into the same Control, and
 * SendCommand is the client side of this exchange.
 */
#include "sim/Control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace sim {

namespace {

// Strips spaces, tabs, CR and LF from both ends; empty or all-blank text yields an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A path that would leave no room for the terminating NUL in sun_path is refused rather than
    // truncated.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// How long the receive thread waits before it looks at m_stop again, so Stop returns within about
// this time.
constexpr int kPollMs = 200;
// Largest datagram read in either direction; the bytes of a longer datagram beyond this size are
// lost on receive.
constexpr size_t kMaxCommand = 64 * 1024;

}  // namespace

std::string ControlDirectory() {
    const char* dir = std::getenv("KVX_SIM_CONTROL");
    return dir == nullptr ? std::string() : std::string(dir);
}

std::optional<std::pair<std::string, std::string>> ParseSetting(std::string_view line) {
    // Splits at the first '=', so the value keeps any later ones: "a = b=c" gives key "a" and
    // value "b=c". An empty key is allowed here.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return std::make_pair(std::string(Trimmed(line.substr(0, equals))),
                          std::string(Trimmed(line.substr(equals + 1))));
}

Control::Control(std::string library) : m_library(std::move(library)) {}

std::string Control::ConfPath() const {
    const std::string dir = ControlDirectory();
    return dir.empty() ? std::string() : dir + "/" + m_library + ".conf";
}

void Control::RefreshLocked() {
    const std::string path = ConfPath();
    struct stat info {};
    // No folder or no file: the file's values are dropped and m_readPath is cleared, so a file
    // that appears later is read in full.
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        m_fileValues.clear();
        m_readPath.clear();
        return;
    }
    // Same path and file identity as the last read: the parsed values are kept without reopening
    // the file.
    if (path == m_readPath && info.st_ino == m_inode && info.st_size == m_size &&
        info.st_mtim.tv_sec == m_mtime.tv_sec && info.st_mtim.tv_nsec == m_mtime.tv_nsec) {
        return;
    }
    // The old values go first, so a key removed from the file stops answering; a later line with
    // the same key overrides an earlier one.
    m_fileValues.clear();
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view text = Trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (auto setting = ParseSetting(text)) m_fileValues[setting->first] = setting->second;
    }
    m_readPath = path;
    m_inode = info.st_ino;
    m_size = info.st_size;
    m_mtime = info.st_mtim;
}

std::optional<std::string> Control::Get(std::string_view key) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A live value wins, and the file is not even checked for changes.
    if (auto live = m_liveValues.find(key); live != m_liveValues.end()) return live->second;
    RefreshLocked();
    if (auto fromFile = m_fileValues.find(key); fromFile != m_fileValues.end()) {
        return fromFile->second;
    }
    return std::nullopt;
}

std::optional<bool> ParseBoolValue(std::string_view value) {
    if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
    if (value == "0" || value == "false" || value == "no" || value == "off") return false;
    return std::nullopt;
}

std::optional<int64_t> ParseIntValue(std::string_view value) {
    if (value.empty()) return std::nullopt;
    const std::string text(value);
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-0 octal, so "010" reads as 8; leading blanks and
    // a sign are accepted too.
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    // Any trailing character, as in "12ms", rejects the whole value.
    if (end == nullptr || *end != '\0') return std::nullopt;
    return parsed;
}

bool Control::GetBool(std::string_view key, bool defaultValue) {
    const auto value = Get(key);
    // A value that is present but does not read, such as "maybe", also yields the default.
    return value ? ParseBoolValue(*value).value_or(defaultValue) : defaultValue;
}

int64_t Control::GetInt(std::string_view key, int64_t defaultValue) {
    const auto value = Get(key);
    return value ? ParseIntValue(*value).value_or(defaultValue) : defaultValue;
}

std::string Control::GetString(std::string_view key, std::string defaultValue) {
    auto value = Get(key);
    return value ? *value : std::move(defaultValue);
}

void Control::Set(std::string key, std::string value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_liveValues[std::move(key)] = std::move(value);
}

CommandChannel::CommandChannel(Control& control, Handler handler)
    : m_control(control), m_handler(std::move(handler)) {}

CommandChannel::~CommandChannel() {
    Stop();
}

bool CommandChannel::Start() {
    std::lock_guard<std::mutex> guard(m_startLock);
    // Already started: true, without touching the socket or the thread.
    if (m_fd >= 0) return true;
    const std::string dir = ControlDirectory();
    if (dir.empty()) return false;
    const std::string path = dir + "/" + m_control.Library() + ".sock";
    sockaddr_un address{};
    if (!FillAddress(path, address)) return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file still on disk would make bind fail because the address is in use.
    unlink(path.c_str());  // left over from an earlier run
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_socketPath = path;
    // Cleared before the thread starts, so a channel that was stopped can be started again.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CommandChannel::Stop() {
    std::lock_guard<std::mutex> guard(m_startLock);
    if (m_fd < 0) return;
    // The thread sees the flag once its current poll returns, at most kPollMs later. The
    // descriptor is closed only after the join, so Run never reads from a closed descriptor.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
    unlink(m_socketPath.c_str());
    m_fd = -1;
}

std::string CommandChannel::Handle(const std::string& command) {
    const std::string_view text = Trimmed(command);
    if (text == "ping") return "ok";
    // The text is already trimmed, so "set" must be followed by a space and a setting; "set =1" is
    // refused for its empty key.
    if (text.starts_with("set ")) {
        auto setting = ParseSetting(text.substr(4));
        if (!setting || setting->first.empty()) return "error: expected set key=value";
        m_control.Set(setting->first, setting->second);
        return "ok";
    }
    // A custom handler receives the trimmed text, not the raw datagram.
    if (m_handler) return m_handler(std::string(text));
    return "error: unknown command";
}

void CommandChannel::Run() {
    std::string buffer(kMaxCommand, '\0');
    while (!m_stop) {
        pollfd ready{m_fd, POLLIN, 0};
        // A time-out or an interrupted poll just loops back to the stop check.
        if (poll(&ready, 1, kPollMs) <= 0) continue;
        sockaddr_un peer{};
        socklen_t peerLength = sizeof(peer);
        const ssize_t n = recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (n < 0) continue;
        const std::string reply = Handle(buffer.substr(0, static_cast<size_t>(n)));
        // A sender whose address holds only the family is unbound and cannot be answered, so its
        // reply is dropped.
        if (peerLength > sizeof(sa_family_t)) {
            sendto(m_fd, reply.data(), reply.size(), MSG_NOSIGNAL,
                   reinterpret_cast<sockaddr*>(&peer), peerLength);
        }
    }
}

std::optional<std::string> SendCommand(const std::string& controlDir, const std::string& library,
                                       const std::string& command, int timeoutMs) {
    sockaddr_un target{};
    if (!FillAddress(controlDir + "/" + library + ".sock", target)) return std::nullopt;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // An automatically chosen abstract address, so that the reply can find its way back.
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    std::optional<std::string> reply;
    // Binding with only the family's length makes Linux choose an abstract address automatically.
    // The command counts as sent only if it went out whole as one datagram.
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) == 0 &&
        sendto(fd, command.data(), command.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof(target)) == static_cast<ssize_t>(command.size())) {
        pollfd ready{fd, POLLIN, 0};
        // The reply must arrive within timeoutMs; otherwise, or when the receive fails, nothing is
        // returned.
        if (poll(&ready, 1, timeoutMs) > 0) {
            std::string buffer(kMaxCommand, '\0');
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n >= 0) reply = buffer.substr(0, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

}  // namespace sim
