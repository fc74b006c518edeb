// The control channel of a simulated device library.
//
// Answers: the folder named by KVX_SIM_CONTROL holds "<library>.conf", lines of key=value
// ('#' starts a comment line, blanks around key and value are ignored). The file is read again
// whenever it changes, so a test may rewrite it between calls. Values set live through the
// command socket ("set key=value") take precedence over the file.
//
// Live commands: a library that starts a CommandChannel listens on the datagram socket
// "<KVX_SIM_CONTROL>/<library>.sock"; each datagram is one command line and is answered with
// one reply datagram ("ok", or "error: ..."), sent after the command has taken effect.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace sim {

// The folder named by KVX_SIM_CONTROL; empty when unset.
std::string ControlDirectory();

class Control {
public:
    explicit Control(std::string library);

    const std::string& Library() const { return m_library; }
    // "<control dir>/<library>.conf"; empty without a control folder.
    std::string ConfPath() const;

    std::optional<std::string> Get(std::string_view key);
    // The value read as ParseBoolValue and ParseIntValue do; the default when it does not read.
    bool GetBool(std::string_view key, bool defaultValue);
    int64_t GetInt(std::string_view key, int64_t defaultValue);
    std::string GetString(std::string_view key, std::string defaultValue);

    // A live value, kept until the library is unloaded or the key is set again.
    void Set(std::string key, std::string value);

private:
    void RefreshLocked();

    std::string m_library;
    std::mutex m_lock;
    std::map<std::string, std::string, std::less<>> m_fileValues;
    std::map<std::string, std::string, std::less<>> m_liveValues;
    // Identity of the file last read, to notice changes.
    std::string m_readPath;
    ino_t m_inode = 0;
    off_t m_size = -1;
    timespec m_mtime{};
};

// How a value reads: "1", "true", "yes", "on" are true; "0", "false", "no", "off" false;
// integers in decimal or 0x.. hex. Nothing for anything else.
std::optional<bool> ParseBoolValue(std::string_view value);
std::optional<int64_t> ParseIntValue(std::string_view value);

// Splits "key=value" with blanks trimmed; nothing when there is no '='.
std::optional<std::pair<std::string, std::string>> ParseSetting(std::string_view line);

// Receives live commands for one library on its own thread.
class CommandChannel {
public:
    // Answers a command that is not built in; the returned text is the reply ("ok", or
    // "error: ..."). Runs on the channel's thread.
    using Handler = std::function<std::string(const std::string& command)>;

    // Built-in commands: "ping"; "set key=value" (Control::Set). Others go to handler.
    CommandChannel(Control& control, Handler handler = nullptr);
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // Binds "<control dir>/<library>.sock" and starts the thread; false without a control
    // folder or when the socket cannot be bound. A second call does nothing.
    bool Start();
    void Stop();

    std::string Handle(const std::string& command);

private:
    void Run();

    Control& m_control;
    Handler m_handler;
    std::mutex m_startLock;
    int m_fd = -1;
    std::string m_socketPath;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Test side: sends one command to a library's socket and waits for its reply. Nothing when
// the library does not listen or does not answer within timeoutMs.
std::optional<std::string> SendCommand(const std::string& controlDir, const std::string& library,
                                       const std::string& command, int timeoutMs = 2000);

}  // namespace sim
