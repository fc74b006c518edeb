#include "local_socket/MessageSocketClient.h"

#include <string>

#include "platform/Sockets.h"

namespace local_socket {
namespace {

// Longest stretch a worker waits before it looks at its stop flag again.
constexpr std::chrono::milliseconds kStopCheckPeriod{10};

void joinIfJoinable(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

}  // namespace

MessageSocketClient::MessageSocketClient(uint32_t maxReceiveQueue, uint32_t maxSendQueue,
                                         SocketLogger logger, std::size_t maxQueueBytes)
    : m_logger(std::move(logger)),
      m_receiveQueue(maxReceiveQueue, maxQueueBytes),
      m_sendQueue(maxSendQueue, maxQueueBytes) {}

MessageSocketClient::~MessageSocketClient() {
    disconnect();
    clearQueues();
}

bool MessageSocketClient::connectToPath(const LocalSocketPath& path, bool clearQueuesFirst) {
    const bool wasReceiving = isReceiving();
    const bool wasSending = isSending();
    disconnect();
    if (clearQueuesFirst) clearQueues();
    m_path = path;

    if (!m_path.isValid()) {
        m_logger.log("Provided local socket path is not valid: " + m_path.getFullPath(), __LINE__);
        m_logger.log(m_path.getErrorText(), __LINE__);
        return false;
    }
    if (!m_bLibraryStarted.load()) {
        if (!platform::SocketApiStartup()) {
            m_logger.log("Windows socket API failed to start", __LINE__);
            return false;
        }
        m_bLibraryStarted.store(true);
    }

    // Non-blocking already for connect: a listener whose accept queue is full then refuses at
    // once (EAGAIN) instead of blocking the caller until a place frees up, possibly forever.
    SocketHandle socket = platform::CreateLocalStreamSocket(true);
    if (socket == kInvalidSocket) {
        m_logger.log("Unable to create socket!", __LINE__);
        return false;
    }
    if (!platform::ConnectLocalSocket(socket, m_path.getFullPath())) {
        m_logger.log(
            "Error while connecting to socket: " + std::to_string(platform::LastSocketError()),
            __LINE__);
        platform::CloseSocket(socket);
        cleanupSocketApi();
        return false;
    }
    if (!platform::SetNonBlocking(socket)) {
        m_logger.log(
            "Setting socket to non-blocking failed: " + std::to_string(platform::LastSocketError()),
            __LINE__);
        platform::ShutdownSocket(socket);
        platform::CloseSocket(socket);
        cleanupSocketApi();
        return false;
    }
    m_socket.store(socket);
    restartThreads(wasReceiving, wasSending);
    return true;
}

bool MessageSocketClient::attachSocket(SocketHandle socket, bool clearQueuesFirst) {
    if (socket == kInvalidSocket) return false;
    const bool wasReceiving = isReceiving();
    const bool wasSending = isSending();
    disconnect();
    if (clearQueuesFirst) clearQueues();
    if (!platform::SetNonBlocking(socket)) {
        m_logger.log("Setting provided socket to non-blocking failed: " +
                         std::to_string(platform::LastSocketError()),
                     __LINE__);
        platform::ShutdownSocket(socket);
        platform::CloseSocket(socket);
        return false;
    }
    m_socket.store(socket);
    restartThreads(wasReceiving, wasSending);
    return true;
}

void MessageSocketClient::restartThreads(bool receiving, bool sending) {
    if (receiving) startReceiving();
    if (sending) startSending();
}

bool MessageSocketClient::startReceiving() {
    if (m_bReceiving.load()) return false;
    joinIfJoinable(m_receiveThread);
    const SocketHandle socket = m_socket.load();
    if (socket == kInvalidSocket) return false;
    m_bStopReceiving.store(false);
    // Marked running before the thread exists, so isReceiving is true as soon as this returns.
    m_bReceiving.store(true);
    // The thread gets the socket now: if the send thread drops the connection before the
    // receive thread first runs, the frames already in the socket are still read.
    m_receiveThread = std::thread(&MessageSocketClient::receiveLoop, this, socket);
    return true;
}

bool MessageSocketClient::startSending() {
    if (m_bSending.load()) return false;
    joinIfJoinable(m_sendThread);
    if (m_socket.load() == kInvalidSocket) return false;
    m_bStopSending.store(false);
    m_bSending.store(true);
    m_sendThread = std::thread(&MessageSocketClient::sendLoop, this);
    return true;
}

void MessageSocketClient::disconnect() {
    m_bStopReceiving.store(true);
    joinIfJoinable(m_receiveThread);
    {
        std::lock_guard<std::mutex> guard(m_sendQueueLock);
        m_bStopSending.store(true);
    }
    m_sendWork.notify_all();
    joinIfJoinable(m_sendThread);

    SocketHandle socket = m_socket.exchange(kInvalidSocket);
    if (socket != kInvalidSocket) {
        platform::ShutdownSocket(socket);
        platform::CloseSocket(socket);
    }
    closeRetiredSocket();
    cleanupSocketApi();
}

void MessageSocketClient::cleanupSocketApi() {
    if (m_bLibraryStarted.exchange(false)) platform::SocketApiCleanup();
}

void MessageSocketClient::dropConnection() {
    SocketHandle socket = m_socket.exchange(kInvalidSocket);
    if (socket == kInvalidSocket) return;
    platform::ShutdownSocket(socket);  // also wakes the other worker out of its wait
    m_retiredSocket.store(socket);
    cleanupSocketApi();
}

void MessageSocketClient::closeRetiredSocket() {
    SocketHandle socket = m_retiredSocket.exchange(kInvalidSocket);
    if (socket != kInvalidSocket) platform::CloseSocket(socket);
}

bool MessageSocketClient::queueMessage(SocketMessage* message, bool transferOwnership) {
    if (message == nullptr) return false;
    if (!transferOwnership) addMessageRef(message);
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_sendQueueLock);
        dropped = m_sendQueue.push(message);
    }
    m_sendWork.notify_one();
    reportDrops(dropped, m_bSendDropLogged, "Send", __LINE__);
    return true;
}

void MessageSocketClient::reportDrops(std::size_t dropped, std::atomic<bool>& logged,
                                      const char* queueName, unsigned int line) const {
    if (dropped == 0 || logged.exchange(true)) return;
    m_logger.log(std::string(queueName) + " queue full: dropping its oldest messages", line);
}

SocketMessage* MessageSocketClient::popReceivedMessage() {
    std::lock_guard<std::mutex> guard(m_receiveQueueLock);
    return m_receiveQueue.pop();
}

void MessageSocketClient::setMessageFilter(int32_t category, int32_t type, bool accept) {
    std::lock_guard<std::mutex> guard(m_filterLock);
    m_filter[{category, type}] = accept;
}

void MessageSocketClient::clearQueues() {
    {
        std::lock_guard<std::mutex> guard(m_receiveQueueLock);
        m_receiveQueue.clear();
    }
    std::lock_guard<std::mutex> guard(m_sendQueueLock);
    m_sendQueue.clear();
}

std::size_t MessageSocketClient::receiveQueueLength() const {
    std::lock_guard<std::mutex> guard(m_receiveQueueLock);
    return m_receiveQueue.size();
}

std::size_t MessageSocketClient::sendQueueLength() const {
    std::lock_guard<std::mutex> guard(m_sendQueueLock);
    return m_sendQueue.size();
}

bool MessageSocketClient::acceptedByFilter(const SocketMessageHeader& header) {
    std::lock_guard<std::mutex> guard(m_filterLock);
    if (m_filter.empty()) return true;
    // A pair without an entry in a non-empty filter is not accepted.
    auto entry = m_filter.find({header.category, header.type});
    return entry != m_filter.end() && entry->second;
}

void MessageSocketClient::enqueueReceived(SocketMessage* message) {
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_receiveQueueLock);
        dropped = m_receiveQueue.push(message);
    }
    if (MessageNotifier* notifier = m_pReceiveNotifier.load()) notifier->notify();
    reportDrops(dropped, m_bReceiveDropLogged, "Receive", __LINE__);
}

void MessageSocketClient::receiveLoop(SocketHandle socket) {
    // recvFullMessage waits on the socket itself (at most 10 ms at a time), so the loop needs
    // no sleep of its own and takes frames as fast as they arrive. It keeps reading the socket
    // it started on even when the send thread has retired it, so frames that arrived before
    // the peer closed are still delivered (the descriptor stays open until disconnect).
    while (!m_bStopReceiving.load()) {
        SocketMessage* message = createMessage(kDefaultMessageCapacity);
        if (message == nullptr) {
            std::this_thread::sleep_for(kStopCheckPeriod);
            continue;
        }
        switch (recvFullMessage(socket, &m_bStopReceiving, message)) {
            case SocketIoResult::SocketError:
            case SocketIoResult::Closed:
                m_logger.log(
                    "Message recieve failed due to socket being shutdown or experiencing and "
                    "unrecoverable error. Stopping and disconnecting",
                    __LINE__);
                dropConnection();
                m_bStopReceiving.store(true);
                releaseMessage(message);
                break;
            case SocketIoResult::InvalidParameter:
                m_logger.log("Invalid parameter was passed to recvFullMessage", __LINE__);
                m_bStopReceiving.store(true);
                releaseMessage(message);
                break;
            case SocketIoResult::Ok:
                if (acceptedByFilter(*message->header)) {
                    enqueueReceived(message);
                } else {
                    releaseMessage(message);
                }
                break;
            default:
                releaseMessage(message);
                break;
        }
    }
    m_bReceiving.store(false);
}

SocketMessage* MessageSocketClient::takeNextToSend(std::size_t& remaining) {
    std::lock_guard<std::mutex> guard(m_sendQueueLock);
    SocketMessage* message = m_sendQueue.pop();
    remaining = m_sendQueue.size();
    return message;
}

bool MessageSocketClient::waitForSendWork(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_sendQueueLock);
    return m_sendWork.wait_for(guard, timeout,
                               [&] { return !m_sendQueue.empty() || m_bStopSending.load(); });
}

bool MessageSocketClient::peerHasClosed(SocketHandle socket) const {
    // A socket already dropped by the receive thread counts as closed as well.
    if (socket == kInvalidSocket) return true;
    return platform::PeerHasClosed(socket);
}

void MessageSocketClient::sendLoop() {
    while (!m_bStopSending.load()) {
        // The receive thread dropped the connection: leave queued messages for the next one.
        if (m_socket.load() == kInvalidSocket) {
            m_bStopSending.store(true);
            break;
        }
        std::size_t remaining = 0;
        SocketMessage* message = takeNextToSend(remaining);
        if (message != nullptr) {
            const SocketIoResult result =
                sendFullMessage(m_socket.load(), &m_bStopSending, message);
            if (result == SocketIoResult::SocketError || result == SocketIoResult::Closed) {
                m_logger.log(
                    "Unable to send message. Socket was shutdown or experienced and unrecoverable "
                    "error. Stopping and disconnecting.",
                    __LINE__);
                dropConnection();
                m_bStopSending.store(true);
            } else if (result == SocketIoResult::InvalidParameter) {
                m_logger.log("Send failed due to an invalid parameter", __LINE__);
                m_bStopSending.store(true);
            }
            releaseMessage(message);
            if (result != SocketIoResult::Ok) m_logger.log("Message send failed", __LINE__);
            continue;
        }
        // Idle: a peer that closed is noticed here (the equivalent of FD_CLOSE), then the
        // thread sleeps until a message is queued or the stop period ends.
        if (peerHasClosed(m_socket.load())) {
            dropConnection();
            m_bStopSending.store(true);
            break;
        }
        waitForSendWork(kStopCheckPeriod);
    }
    m_bSending.store(false);
}

}  // namespace local_socket
