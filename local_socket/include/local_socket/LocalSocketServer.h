// A listening AF_UNIX socket on one socket file with its accepted connections, each served by
// a MessageSocketClient.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "local_socket/LocalSocketPath.h"
#include "local_socket/MessageNotifier.h"
#include "local_socket/MessageSocketClient.h"
#include "local_socket/SocketMessage.h"

namespace local_socket {

enum class SocketServerMode : int {
    SendOnly = 0,       // send thread per connection; collect yields nothing
    ReceiveOnly = 1,    // receive thread per connection; broadcast refused
    Bidirectional = 2,  // send thread, then receive thread
};

// Longest receive and send queue of an accepted connection, in messages and in bytes. A peer
// that stops reading (or a producer that outpaces the relay) then loses its oldest messages
// instead of growing the service's memory without bound. At 120 positions a second the count
// is over a minute of data; the byte bound only bites for messages of more than 512 bytes on
// average (the service's own frames are tens of bytes) and keeps a reader that stalls behind
// large frames at 4 MiB, or at the one newest frame when that alone is larger.
inline constexpr uint32_t kConnectionQueueLimit = 8192;
inline constexpr std::size_t kConnectionQueueByteLimit = 4u * 1024u * 1024u;

// One log line, no prefix (the service passes its Log).
using ServerLogFunction = std::function<void(const std::string&)>;

// Messages handed over between servers; each entry owns one reference.
using MessageList = std::list<SocketMessage*>;
void releaseMessages(MessageList& messages);

class LocalSocketServer {
public:
    // maxClients 0 = unlimited (listen backlog SOMAXCONN). `shutdown` is the owner's stop flag,
    // checked before every listener attempt. Accepted connections get both queues bounded to
    // `connectionQueueLimit` messages and `connectionQueueBytes` bytes (0 = unbounded).
    LocalSocketServer(const std::string& fileName, int32_t maxClients, SocketServerMode mode,
                      const StopFlag& shutdown, ServerLogFunction log,
                      uint32_t connectionQueueLimit = kConnectionQueueLimit,
                      std::size_t connectionQueueBytes = kConnectionQueueByteLimit);
    ~LocalSocketServer();
    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;

    // Creates, binds and listens; returns when listening, on a fatal error or on shutdown.
    void openListener();
    // Prunes dead connections and accepts at most one new one; true when one was accepted.
    // Does not sleep when nobody is waiting (callers wait on pollHandle()); pauses 500 ms after
    // an accept error that is not fatal.
    bool acceptPending();
    void closeListener();
    // At most one received message per connection (the list owns the references).
    MessageList collectMessages();
    // Queues every message to every connection and releases the list's references; false
    // (and nothing done) in ReceiveOnly mode. The list is emptied either way it is consumed.
    bool broadcastMessages(MessageList& messages);

    // The listening socket when a pending connection could be accepted now (listening and
    // below the maximum), else -1: what an accept loop should wait on.
    SocketHandle pollHandle() const;
    // Receive threads of accepted connections tell this notifier about every queued message.
    void setMessageNotifier(MessageNotifier* notifier) { m_pNotifier = notifier; }

    bool isListening() const { return m_bListening.load(); }
    int32_t clientCount() const;
    int32_t maxClients() const { return m_maxClients; }
    SocketServerMode mode() const { return m_mode; }
    const LocalSocketPath& path() const { return m_path; }

private:
    bool tryOpenListenerOnce(bool& fatal);
    // Sleeps, looking at the shutdown flag every 10 ms.
    void pauseUnlessShutdown(int milliseconds) const;
    void deleteSocketFile(bool logFailure);
    std::unique_ptr<MessageSocketClient> makeClient();

    int32_t m_maxClients;
    int32_t m_currentClients = 0;
    uint32_t m_connectionQueueLimit;
    std::size_t m_connectionQueueBytes;
    LocalSocketPath m_path;
    std::atomic<SocketHandle> m_listenSocket{kInvalidSocket};
    std::atomic<bool> m_bListening{false};
    SocketServerMode m_mode;
    std::list<std::unique_ptr<MessageSocketClient>> m_clients;  // newest first
    mutable std::mutex m_lock;

    const StopFlag& m_shutdown;
    ServerLogFunction m_log;
    MessageNotifier* m_pNotifier = nullptr;
};

}  // namespace local_socket
