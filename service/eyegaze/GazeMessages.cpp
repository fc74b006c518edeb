/*
 * Builds gaze socket messages, each a category-2 header of type and size followed by a copy of the
 * payload, and wraps a MessageSocketClient that is used only for sending.
 */
#include "GazeMessages.h"

#include <cstring>

#include "Log.h"

using local_socket::SocketMessage;

namespace {

constexpr int32_t kGazeCategory = 2;
constexpr int32_t kPositionType = 0;
constexpr int32_t kBlinkSelectionType = 4;

SocketMessage* MakeMessage(int32_t type, const void* payload, uint32_t size) {
    SocketMessage* message = local_socket::createMessage(size);
    // If createMessage fails, the caller gets null and no header or payload is written.
    if (message == nullptr) return nullptr;
    local_socket::setMessageHeader(message, kGazeCategory, type, size);
    // The payload is copied, so the caller's buffer may go out of scope after return.
    std::memcpy(message->buffer, payload, size);
    return message;
}

local_socket::SocketLogger ServiceLogger() {
    // Forwards only the text to the service log; the other logger arguments are dropped.
    return local_socket::SocketLogger(
        [](const std::string& text, const char*, unsigned int, unsigned int) { Log(text); }, "");
}

}  // namespace

SocketMessage* MakePositionMessage(int32_t x, int32_t y) {
    const int32_t point[2] = {x, y};
    return MakeMessage(kPositionType, point, sizeof(point));
}

SocketMessage* MakeBlinkSelectionMessage() {
    const uint8_t selection = 0;
    return MakeMessage(kBlinkSelectionType, &selection, sizeof(selection));
}

SendingClient::SendingClient(std::string socketFileName, uint32_t maxQueued)
    : m_fileName(std::move(socketFileName)), m_client(0, maxQueued, ServiceLogger()) {}

bool SendingClient::Connect() {
    if (!m_client.connectToPath(local_socket::LocalSocketPath(m_fileName), true)) return false;
    m_client.startSending();
    return true;
}

void SendingClient::Disconnect() {
    m_client.disconnect();
}

void SendingClient::Queue(SocketMessage* message) {
    m_client.queueMessage(message, true);
}
