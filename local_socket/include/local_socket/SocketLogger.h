#pragma once

#include <functional>
#include <string>

namespace local_socket {

// (message text, source file name, line, column)
using SocketLogCallback =
    std::function<void(const std::string&, const char*, unsigned int, unsigned int)>;

// Everything a client reports goes through here: the callback receives
// name + " - " + message, the file name "MessageSocketClient", the reporting line and column 0.
class SocketLogger {
public:
    SocketLogger(SocketLogCallback callback, std::string name = {})
        : m_callback(std::move(callback)), m_name(std::move(name)) {}

    void log(const std::string& message, unsigned int line) const;

    const std::string& name() const { return m_name; }

private:
    SocketLogCallback m_callback;
    std::string m_name;
};

}  // namespace local_socket
