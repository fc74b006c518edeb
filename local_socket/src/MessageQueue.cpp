/*
 * Keeps a FIFO of messages, each holding one reference, and tracks their total capacity in bytes.
 * push drops the oldest entries while a count or byte limit is exceeded. pop hands its reference
 * to the caller.
 */
#include "local_socket/MessageQueue.h"

namespace local_socket {
namespace {

std::size_t bytesOf(const SocketMessage* message) {
    return message->capacity;
}

}  // namespace

std::size_t MessageQueue::push(SocketMessage* message) {
    m_messages.push_back(message);
    m_bytes += bytesOf(message);
    std::size_t dropped = 0;
    auto overLimit = [this] {
        return (m_maxMessages != 0 && m_messages.size() > m_maxMessages) ||
               (m_maxBytes != 0 && m_bytes > m_maxBytes);
    };
    // The size check keeps at least the newest message even when it alone exceeds the byte limit.
    // A limit of 0 turns that check off.
    while (m_messages.size() > 1 && overLimit()) {
        dropOldest();
        ++dropped;
    }
    return dropped;
}

SocketMessage* MessageQueue::pop() {
    if (m_messages.empty()) return nullptr;
    SocketMessage* message = m_messages.front();
    m_messages.pop_front();
    m_bytes -= bytesOf(message);
    return message;
}

void MessageQueue::clear() {
    while (!m_messages.empty()) dropOldest();
}

void MessageQueue::dropOldest() {
    releaseMessage(pop());
}

}  // namespace local_socket
