// A queue of framed messages bounded by count and by bytes; a full queue drops its oldest
// messages. Not thread-safe: its owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "local_socket/SocketMessage.h"

namespace local_socket {

class MessageQueue {
public:
    // 0 means no limit. The bytes counted are those of the messages' buffers (their capacity).
    MessageQueue(uint32_t maxMessages, std::size_t maxBytes)
        : m_maxMessages(maxMessages), m_maxBytes(maxBytes) {}
    ~MessageQueue() { clear(); }
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Appends a message carrying its own reference, then drops (releases) the oldest messages
    // while a limit is exceeded; the newest message always stays, so one message larger than
    // the byte limit still goes through. Returns how many messages were dropped.
    std::size_t push(SocketMessage* message);
    // The oldest message (the caller owns its reference), or null.
    SocketMessage* pop();
    void clear();

    bool empty() const { return m_messages.empty(); }
    std::size_t size() const { return m_messages.size(); }
    std::size_t bytes() const { return m_bytes; }

private:
    void dropOldest();

    std::deque<SocketMessage*> m_messages;
    std::size_t m_bytes = 0;
    uint32_t m_maxMessages;
    std::size_t m_maxBytes;
};

}  // namespace local_socket
