#include "local_socket/SocketMessage.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace local_socket {
namespace {

// How long one wait for socket readiness may last before the stop flag is looked at again.
constexpr int kReadinessWaitMs = 10;

bool stopSeen(const StopFlag* stop) {
    return stop != nullptr && stop->load();
}

bool messageUsable(const SocketMessage* message) {
    return message != nullptr && message->header != nullptr && message->buffer != nullptr &&
           message->capacity != kInvalidCapacity && message->capacity >= message->header->size;
}

// One step of a transfer: counts what moved into `done` or waits for the socket to become
// ready (nothing to return: the transfer goes on), or gives the result that ends it.
std::optional<SocketIoResult> advance(const platform::SocketTransfer& step, std::size_t& done,
                                      SocketHandle socket, void (*waitReady)(SocketHandle, int)) {
    switch (step.outcome) {
        case platform::SocketTransfer::Outcome::Moved:
            done += step.bytes;
            return std::nullopt;
        case platform::SocketTransfer::Outcome::WouldBlock:
            waitReady(socket, kReadinessWaitMs);
            return std::nullopt;
        case platform::SocketTransfer::Outcome::PeerClosed:
            return SocketIoResult::Closed;
        case platform::SocketTransfer::Outcome::Failed:
            break;
    }
    return SocketIoResult::SocketError;
}

// Reads exactly `length` bytes into `target`, waiting on the socket between pieces.
SocketIoResult receiveExactly(SocketHandle socket, const StopFlag* stop, uint8_t* target,
                              std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        if (stopSeen(stop)) return SocketIoResult::Stopped;
        const auto got = platform::ReceiveSome(socket, target + done, length - done);
        if (const auto end = advance(got, done, socket, platform::WaitReadable)) return *end;
    }
    return SocketIoResult::Ok;
}

// Reads and throws away `length` payload bytes, keeping the stream at a frame boundary.
SocketIoResult discardPayload(SocketHandle socket, const StopFlag* stop, uint32_t length) {
    std::vector<uint8_t> scratch(4096);
    uint32_t left = length;
    while (left > 0) {
        std::size_t piece = left < scratch.size() ? left : scratch.size();
        SocketIoResult result = receiveExactly(socket, stop, scratch.data(), piece);
        if (result != SocketIoResult::Ok) return result;
        left -= static_cast<uint32_t>(piece);
    }
    return SocketIoResult::OutOfMemory;
}

}  // namespace

const char* socketIoResultName(SocketIoResult result) {
    switch (result) {
        case SocketIoResult::Ok:
            return "Ok";
        case SocketIoResult::Stopped:
            return "Stopped";
        case SocketIoResult::SocketError:
            return "SocketError";
        case SocketIoResult::Closed:
            return "Closed";
        case SocketIoResult::InvalidParameter:
            return "InvalidParameter";
        case SocketIoResult::OutOfMemory:
            return "OutOfMemory";
    }
    return "Unknown";
}

SocketMessage* createMessage(uint32_t capacity) {
    if (capacity == 0 || capacity == kInvalidCapacity) capacity = kDefaultMessageCapacity;
    auto* message = new (std::nothrow) SocketMessage{};
    if (message == nullptr) return nullptr;
    message->header = static_cast<SocketMessageHeader*>(std::malloc(sizeof(SocketMessageHeader)));
    message->buffer = static_cast<uint8_t*>(std::malloc(capacity));
    if (message->header == nullptr || message->buffer == nullptr) {
        std::free(message->header);
        std::free(message->buffer);
        delete message;
        return nullptr;
    }
    *message->header = SocketMessageHeader{0, -1, 0};
    message->refCount = 1;
    message->capacity = capacity;
    return message;
}

bool setMessageHeader(SocketMessage* message, int32_t category, int32_t type, uint32_t size) {
    if (message == nullptr || message->header == nullptr) return false;
    *message->header = SocketMessageHeader{category, type, size};
    return true;
}

bool addMessageRef(SocketMessage* message) {
    if (message == nullptr) return false;
    std::lock_guard<std::mutex> guard(message->lock);
    ++message->refCount;
    return true;
}

void releaseMessage(SocketMessage* message) {
    if (message == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(message->lock);
        if (message->refCount > 1) {
            --message->refCount;
            return;
        }
        message->refCount = 0;
    }
    std::free(message->header);
    std::free(message->buffer);
    delete message;
}

SocketIoResult recvFullMessage(SocketHandle socket, const StopFlag* stop, SocketMessage* message,
                               uint32_t maxPayload) {
    if (socket == kInvalidSocket || !messageUsable(message)) {
        return SocketIoResult::InvalidParameter;
    }
    SocketIoResult result = receiveExactly(
        socket, stop, reinterpret_cast<uint8_t*>(message->header), sizeof(SocketMessageHeader));
    if (result != SocketIoResult::Ok) return result;

    const uint32_t size = message->header->size;
    if (size > maxPayload) return discardPayload(socket, stop, size);
    if (message->capacity < size) {
        void* grown = std::realloc(message->buffer, size);
        if (grown == nullptr) return discardPayload(socket, stop, size);
        message->buffer = static_cast<uint8_t*>(grown);
        message->capacity = size;
    }
    if (size == 0) return SocketIoResult::Ok;
    return receiveExactly(socket, stop, message->buffer, size);
}

SocketIoResult sendFullMessage(SocketHandle socket, const StopFlag* stop, SocketMessage* message) {
    if (socket == kInvalidSocket || !messageUsable(message)) {
        return SocketIoResult::InvalidParameter;
    }
    // Header and payload go out in one call when the socket takes them (one wake-up for the
    // reader); a partial write continues piece by piece. The size word is re-read each pass.
    std::size_t done = 0;
    for (;;) {
        const std::size_t total = sizeof(SocketMessageHeader) + message->header->size;
        if (done >= total) return SocketIoResult::Ok;
        if (stopSeen(stop)) return SocketIoResult::Stopped;

        platform::SendPiece pieces[2];
        std::size_t count = 0;
        if (done < sizeof(SocketMessageHeader)) {
            pieces[count++] = {reinterpret_cast<uint8_t*>(message->header) + done,
                               sizeof(SocketMessageHeader) - done};
            if (message->header->size > 0) {
                pieces[count++] = {message->buffer, message->header->size};
            }
        } else {
            std::size_t offset = done - sizeof(SocketMessageHeader);
            pieces[count++] = {message->buffer + offset, message->header->size - offset};
        }
        const auto sent = platform::SendSome(socket, std::span(pieces, count));
        if (const auto end = advance(sent, done, socket, platform::WaitWritable)) return *end;
    }
}

}  // namespace local_socket
