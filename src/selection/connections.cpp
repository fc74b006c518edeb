/*
 * Keeps a client connection to a local socket file alive and carries messages over it. maintain
 * has to be called again and again: it tries to connect at most every 250 ms, logs a lost
 * connection once, and logs only the first failure of a run of failures. take and send use the
 * connection maintain has set up, and send refuses while it is down.
 */
#include "selection/connections.h"

#include <cstring>

namespace selection {

using namespace std::chrono_literals;

socket_link::socket_link(std::string file_name, local_socket::MessageNotifier& notifier,
                         log_function log)
    : m_file_name(std::move(file_name)),
      m_log(std::move(log)),
      m_client(0, 0,
               local_socket::SocketLogger(
                   // Connection attempts fail quietly until one succeeds; the reason is kept.
                   [this](const std::string& text, const char*, unsigned, unsigned) {
                       // The lock is shared with maintain, which reads m_last_error while it
                       // builds its log line.
                       std::lock_guard<std::mutex> guard(m_error_lock);
                       m_last_error = text;
                   },
                   "selection")) {
    m_client.setReceiveNotifier(&notifier);
}

socket_link::~socket_link() {
    m_client.disconnect();
}

bool socket_link::maintain(std::chrono::steady_clock::time_point now) {
    if (m_client.isConnected()) return true;
    // Clearing the flag means the loss is logged once per dropped connection.
    if (m_was_connected) {
        m_was_connected = false;
        m_log("lost connection to " + m_file_name);
    }
    // Example: after an attempt at time t, a call at t + 100 ms returns false at once, and one at
    // t + 250 ms tries again.
    if (now - m_last_attempt < 250ms) return false;
    m_last_attempt = now;
    const local_socket::LocalSocketPath path(m_file_name);
    if (!path.isValid()) {
        // m_reported_failure stays set until a connect succeeds, so a run of failures logs only
        // its first.
        if (!m_reported_failure) {
            m_log("socket path not usable: " + path.getFullPath() + ": " + path.getErrorText());
            m_reported_failure = true;
        }
        return false;
    }
    // Whatever was received on the old connection has been taken; what waited to be sent
    // was meant for the peer that is gone.
    if (!m_client.connectToPath(path, true)) {
        if (!m_reported_failure) {
            std::lock_guard<std::mutex> guard(m_error_lock);
            m_log("waiting for " + path.getFullPath() + " (" + m_last_error + ")");
            m_reported_failure = true;
        }
        return false;
    }
    // Receiving and sending start only once a connect has succeeded.
    m_client.startReceiving();
    m_client.startSending();
    m_was_connected = true;
    m_reported_failure = false;
    m_log("connected to " + m_file_name);
    return true;
}

local_socket::MessageRef socket_link::take() {
    return local_socket::MessageRef(m_client.popReceivedMessage());
}

bool socket_link::send(std::int32_t category, std::int32_t type, const void* payload,
                       std::uint32_t size) {
    // While disconnected nothing is built or queued for later; the message is simply refused.
    if (!m_client.isConnected()) return false;
    local_socket::SocketMessage* message = local_socket::createMessage(size);
    if (message == nullptr) return false;
    local_socket::setMessageHeader(message, category, type, size);
    // The payload is copied into the message, so the caller's buffer is not needed after the call;
    // with size 0 it is never read.
    if (size > 0) std::memcpy(message->buffer, payload, size);
    return m_client.queueMessage(message, true);
}

}  // namespace selection
