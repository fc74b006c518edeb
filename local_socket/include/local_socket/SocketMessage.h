// Framed messages on AF_UNIX stream sockets: a 12-byte header (category, type, payload size,
// native little-endian) followed by `size` payload bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Sockets.h"

namespace local_socket {

// A socket handle; kInvalidSocket (-1) stands for "no socket".
using SocketHandle = platform::SocketHandle;
inline constexpr SocketHandle kInvalidSocket = platform::kInvalidSocket;

// Stop flags are set by one thread and polled by others.
using StopFlag = std::atomic<bool>;

// Capacity used when createMessage is asked for 0 or 0xFFFFFFFF bytes.
inline constexpr uint32_t kDefaultMessageCapacity = 100;
// Capacity value that never designates a usable buffer.
inline constexpr uint32_t kInvalidCapacity = 0xFFFFFFFFu;
// Largest payload a receiver accepts from a peer. A larger frame is read off the stream and
// dropped (reported as OutOfMemory), so an unchecked peer cannot make the process allocate
// gigabytes and the stream stays in step.
inline constexpr uint32_t kMaxReceivedPayload = 16u * 1024u * 1024u;

struct SocketMessageHeader {
    int32_t category;
    int32_t type;
    uint32_t size;
};
static_assert(sizeof(SocketMessageHeader) == 12, "the header is 12 bytes on the wire");

// One frame with a reference count. Created by createMessage, given back by releaseMessage.
struct SocketMessage {
    uint32_t refCount;            // starts at 1
    std::mutex lock;              // guards refCount only
    SocketMessageHeader* header;  // fresh: category 0, type -1, size 0
    uint32_t capacity;            // bytes in buffer
    uint8_t* buffer;
};

enum class SocketIoResult : int {
    Ok = 0,
    Stopped = 1,
    SocketError = 2,
    Closed = 3,
    InvalidParameter = 4,
    OutOfMemory = 5,
};

const char* socketIoResultName(SocketIoResult result);

// New message with one reference, or null when memory runs out. A capacity of 0 or
// 0xFFFFFFFF means 100 bytes.
SocketMessage* createMessage(uint32_t capacity);
// Writes the three header words; false when the message or its header is null. Does not check
// size against the capacity.
bool setMessageHeader(SocketMessage* message, int32_t category, int32_t type, uint32_t size);
// Adds one reference; false for null.
bool addMessageRef(SocketMessage* message);
// Drops one reference and frees the message when it was the last. Null is ignored.
void releaseMessage(SocketMessage* message);

// Moves one whole frame over a non-blocking socket. `stop` may be null. Both wait for the
// socket to become ready (at most 10 ms at a time, so the stop flag is seen within 10 ms).
SocketIoResult recvFullMessage(SocketHandle socket, const StopFlag* stop, SocketMessage* message,
                               uint32_t maxPayload = kMaxReceivedPayload);
SocketIoResult sendFullMessage(SocketHandle socket, const StopFlag* stop, SocketMessage* message);

// Owns one reference of a message; convenience for code that prefers RAII.
class MessageRef {
public:
    MessageRef() = default;
    explicit MessageRef(SocketMessage* adopted) : m_message(adopted) {}
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
    MessageRef(MessageRef&& other) noexcept : m_message(other.release()) {}
    MessageRef& operator=(MessageRef&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~MessageRef() { reset(); }

    SocketMessage* get() const { return m_message; }
    SocketMessage* operator->() const { return m_message; }
    explicit operator bool() const { return m_message != nullptr; }
    SocketMessage* release() {
        SocketMessage* message = m_message;
        m_message = nullptr;
        return message;
    }
    void reset(SocketMessage* adopted = nullptr) {
        releaseMessage(m_message);
        m_message = adopted;
    }

private:
    SocketMessage* m_message = nullptr;
};

}  // namespace local_socket
