// One socket file the selection program connects to, kept connected: a lost connection (the
// peer restarted, the socket file appeared late) is tried again every quarter second, and the
// changes are logged once each.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "local_socket/LocalSocketPath.h"
#include "local_socket/MessageNotifier.h"
#include "local_socket/MessageSocketClient.h"
#include "local_socket/SocketMessage.h"

namespace selection {

using log_function = std::function<void(const std::string&)>;

class socket_link {
public:
    // `notifier` is told about every received message (shared by all links of the program).
    socket_link(std::string file_name, local_socket::MessageNotifier& notifier, log_function log);
    ~socket_link();
    socket_link(const socket_link&) = delete;
    socket_link& operator=(const socket_link&) = delete;

    // Connects when not connected and the last attempt is a quarter second ago; true while
    // connected. The socket path is formed anew for each attempt.
    bool maintain(std::chrono::steady_clock::time_point now);
    bool connected() const { return m_client.isConnected(); }
    // The oldest received message, or an empty reference.
    local_socket::MessageRef take();
    // Queues one frame (dropped while not connected).
    bool send(std::int32_t category, std::int32_t type, const void* payload, std::uint32_t size);
    const std::string& name() const { return m_file_name; }

private:
    std::string m_file_name;
    log_function m_log;
    bool m_was_connected = false;
    bool m_reported_failure = false;
    std::chrono::steady_clock::time_point m_last_attempt{};
    std::mutex m_error_lock;  // the client reports from its worker threads too
    std::string m_last_error;
    local_socket::MessageSocketClient m_client;
};

}  // namespace selection
