#include "local_socket/SocketLogger.h"

namespace local_socket {

void SocketLogger::log(const std::string& message, unsigned int line) const {
    if (m_callback) m_callback(m_name + " - " + message, "MessageSocketClient", line, 0);
}

}  // namespace local_socket
