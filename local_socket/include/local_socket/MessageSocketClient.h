// One connected socket endpoint with a receive queue and a send queue, each served by its own
// worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "local_socket/LocalSocketPath.h"
#include "local_socket/MessageNotifier.h"
#include "local_socket/MessageQueue.h"
#include "local_socket/SocketLogger.h"
#include "local_socket/SocketMessage.h"

namespace local_socket {

class MessageSocketClient {
public:
    // Queue lengths of 0 mean unbounded; `maxQueueBytes` bounds each queue's bytes as well (0:
    // unbounded). A full queue drops its oldest messages; the first drop of each queue is
    // logged.
    MessageSocketClient(uint32_t maxReceiveQueue, uint32_t maxSendQueue, SocketLogger logger,
                        std::size_t maxQueueBytes = 0);
    ~MessageSocketClient();
    MessageSocketClient(const MessageSocketClient&) = delete;
    MessageSocketClient& operator=(const MessageSocketClient&) = delete;

    // Connects to the socket file; restarts the worker threads that were running before.
    // Never waits for a place: a listener whose accept queue is full refuses at once.
    bool connectToPath(const LocalSocketPath& path, bool clearQueues);
    // Adopts an already connected socket (-1 is refused and changes nothing).
    bool attachSocket(SocketHandle socket, bool clearQueues);

    bool startReceiving();
    bool startSending();
    // Stops and joins both threads and closes the socket; queued messages stay queued.
    void disconnect();

    // transferOwnership true: the caller's reference passes to the queue; false: the queue
    // takes a reference of its own. False for null.
    bool queueMessage(SocketMessage* message, bool transferOwnership);
    // Oldest received message (the caller owns its reference) or null.
    SocketMessage* popReceivedMessage();
    // Once the filter has an entry, only pairs whose entry is true are queued.
    void setMessageFilter(int32_t category, int32_t type, bool accept);
    void clearQueues();

    bool isConnected() const { return m_socket.load() != kInvalidSocket; }
    bool isReceiving() const { return m_bReceiving.load(); }
    bool isSending() const { return m_bSending.load(); }

    // Told after every message the receive thread queues (optional; not owned; set it before
    // startReceiving and keep it alive while the client lives).
    void setReceiveNotifier(MessageNotifier* notifier) { m_pReceiveNotifier.store(notifier); }

    std::size_t receiveQueueLength() const;
    std::size_t sendQueueLength() const;

private:
    void receiveLoop(SocketHandle socket);
    void sendLoop();
    bool acceptedByFilter(const SocketMessageHeader& header);
    // Logs the first time a queue drops messages.
    void reportDrops(std::size_t dropped, std::atomic<bool>& logged, const char* queueName,
                     unsigned int line) const;
    void enqueueReceived(SocketMessage* message);
    SocketMessage* takeNextToSend(std::size_t& remaining);
    bool waitForSendWork(std::chrono::milliseconds timeout);
    bool peerHasClosed(SocketHandle socket) const;
    // Called by a worker that met a dead connection: shuts the socket down and marks the
    // client disconnected. The descriptor is closed later, by disconnect, after both workers
    // have been joined, so a worker never writes to a reused descriptor number.
    void dropConnection();
    void closeRetiredSocket();
    void restartThreads(bool receiving, bool sending);
    void cleanupSocketApi();

    SocketLogger m_logger;
    LocalSocketPath m_path;
    std::atomic<SocketHandle> m_socket{kInvalidSocket};
    std::atomic<SocketHandle> m_retiredSocket{kInvalidSocket};
    std::atomic<bool> m_bLibraryStarted{false};

    MessageQueue m_receiveQueue;
    std::atomic<bool> m_bReceiveDropLogged{false};
    std::map<std::pair<int32_t, int32_t>, bool> m_filter;
    mutable std::mutex m_receiveQueueLock;
    std::mutex m_filterLock;
    std::thread m_receiveThread;
    std::atomic<bool> m_bReceiving{false};
    StopFlag m_bStopReceiving{false};
    std::atomic<MessageNotifier*> m_pReceiveNotifier{nullptr};

    MessageQueue m_sendQueue;
    std::atomic<bool> m_bSendDropLogged{false};
    mutable std::mutex m_sendQueueLock;
    std::condition_variable m_sendWork;
    std::thread m_sendThread;
    std::atomic<bool> m_bSending{false};
    StopFlag m_bStopSending{false};
};

}  // namespace local_socket
