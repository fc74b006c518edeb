/*
 * Runs the listening side of a local stream socket server. openListener keeps trying to create,
 * bind and listen on the socket file until it succeeds, meets a fatal error or sees the shutdown
 * flag. Each acceptPending call then prunes disconnected clients and takes at most one pending
 * connection, wraps it in a MessageSocketClient started in the configured mode, and adds it to
 * m_clients. collectMessages takes at most one received message per client, and broadcastMessages
 * queues each given message to every client. m_lock guards the client list and count, while the
 * listener handle and listening flag are atomics read without it.
 */
#include "local_socket/LocalSocketServer.h"

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "platform/Sockets.h"

namespace local_socket {
namespace {

constexpr int kRetryPauseMs = 500;
constexpr int kAcceptErrorPauseMs = 500;
constexpr int kStopCheckMs = 10;

}  // namespace

// Drops one reference of each message and empties the list, so the list owns nothing afterwards.
void releaseMessages(MessageList& messages) {
    for (SocketMessage* message : messages) releaseMessage(message);
    messages.clear();
}

LocalSocketServer::LocalSocketServer(const std::string& fileName, int32_t maxClients,
                                     SocketServerMode mode, const StopFlag& shutdown,
                                     ServerLogFunction log, uint32_t connectionQueueLimit,
                                     std::size_t connectionQueueBytes)
    : m_maxClients(maxClients),
      m_connectionQueueLimit(connectionQueueLimit),
      m_connectionQueueBytes(connectionQueueBytes),
      m_path(fileName),
      m_mode(mode),
      m_shutdown(shutdown),
      m_log(std::move(log)) {}

LocalSocketServer::~LocalSocketServer() {
    // The exchange leaves kInvalidSocket behind, so a handle already taken by closeListener is not
    // closed a second time.
    SocketHandle listener = m_listenSocket.exchange(kInvalidSocket);
    if (listener != kInvalidSocket) platform::CloseSocket(listener);
    m_bListening.store(false);
    if (m_path.isValid()) platform::RemoveSocketFile(m_path.getFullPath());
    std::lock_guard<std::mutex> guard(m_lock);
    m_clients.clear();  // each client disconnects as it is destroyed
    m_currentClients = 0;
}

void LocalSocketServer::openListener() {
    // A bad path or folder cannot improve by retrying, so this returns at once. The loop below
    // otherwise ends on success, a fatal error or shutdown.
    if (!m_path.isValid() || !m_path.isDirectoryReady()) {
        m_log("Bad bind address");
        m_log(m_path.getErrorText());
        return;
    }
    while (!m_shutdown.load()) {
        bool fatal = false;
        if (tryOpenListenerOnce(fatal) || fatal) return;
        // A failed attempt is repeated after a short pause rather than at once, so a listener
        // that cannot bind does not spin a core and flood the log.
        pauseUnlessShutdown(kRetryPauseMs);
    }
}

// Sleeps in 10 ms steps and checks the flag before each step, so a 500 ms pause is 50 steps and
// ends within about 10 ms of a shutdown. A flag already set returns without sleeping.
void LocalSocketServer::pauseUnlessShutdown(int milliseconds) const {
    for (int waited = 0; waited < milliseconds && !m_shutdown.load(); waited += kStopCheckMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
    }
}

bool LocalSocketServer::tryOpenListenerOnce(bool& fatal) {
    // Logs the text and the error code, closes the listener only once it has been stored, and lets
    // the error code decide whether openListener stops retrying.
    auto fail = [&](const char* text, int error, bool close) {
        m_log(text);
        m_log(std::to_string(error));
        if (close) closeListener();
        fatal = platform::IsFatalSocketError(error);
        return false;
    };

    m_log("Attempting to create listener socket");
    SocketHandle listener = platform::CreateLocalStreamSocket(false);
    if (listener == kInvalidSocket) {
        return fail("Failed to create listener socket. Error code: ", platform::LastSocketError(),
                    false);
    }
    // Stored before the later steps so that closeListener, called from fail, can close it when one
    // of them fails.
    m_listenSocket.store(listener);

    m_log("Listener socket created successfully");
    m_log("Setting socket to non-blocking");
    if (!platform::SetNonBlocking(listener)) {
        return fail("Failed to make listener socket non-blocking. Error code: ",
                    platform::LastSocketError(), true);
    }

    m_log("Attempting to bind listener socket to: ");
    m_log(m_path.getFullPath());
    // The file is removed first because a file left at the path by an earlier listener would stop
    // the bind. A failed removal is only logged, and the bind is still tried.
    deleteSocketFile(true);
    if (!platform::BindLocalSocket(listener, m_path.getFullPath())) {
        return fail("Failed to bind listener socket. Error code: ", platform::LastSocketError(),
                    true);
    }

    m_log("Socket bind successful");
    m_log("Putting the socket into listen mode");
    // A limit of 0 means no client limit, so the backlog becomes the platform maximum. Otherwise
    // the backlog equals the limit, for example 4 clients give a backlog of 4.
    const int backlog = m_maxClients == 0 ? platform::MaxListenBacklog() : m_maxClients;
    if (!platform::ListenOnSocket(listener, backlog)) {
        return fail("Failed to put socket in listen mode. Closing socket",
                    platform::LastSocketError(), true);
    }
    m_bListening.store(true);
    return true;
}

void LocalSocketServer::deleteSocketFile(bool logFailure) {
    const std::string fullPath = m_path.getFullPath();
    const int error = platform::RemoveSocketFile(fullPath);
    if (error != 0 && logFailure) {
        m_log("Unable to delete existing bind file at: " + fullPath +
              " Error code: " + std::to_string(error));
    }
}

void LocalSocketServer::closeListener() {
    SocketHandle listener = m_listenSocket.exchange(kInvalidSocket);
    if (listener != kInvalidSocket) platform::CloseSocket(listener);
    m_bListening.store(false);
    // Failure to delete is not logged here, unlike before a bind.
    if (m_path.isValid()) deleteSocketFile(false);
}

std::unique_ptr<MessageSocketClient> LocalSocketServer::makeClient() {
    // The lambda holds a copy of the log function. Both queue limits use m_connectionQueueLimit
    // and the byte limit m_connectionQueueBytes.
    ServerLogFunction log = m_log;
    SocketLogger logger(
        [log](const std::string& text, const char*, unsigned int, unsigned int) { log(text); }, "");
    return std::make_unique<MessageSocketClient>(m_connectionQueueLimit, m_connectionQueueLimit,
                                                 std::move(logger), m_connectionQueueBytes);
}

bool LocalSocketServer::acceptPending() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Pruning comes before the limit check so that slots of dropped clients are usable by this
        // accept. With a limit of 2, two clients and one of them disconnected, the count falls to
        // 1 and the accept goes ahead.
        int32_t pruned = 0;
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (!(*it)->isConnected()) {
                it = m_clients.erase(it);
                ++pruned;
            } else {
                ++it;
            }
        }
        m_currentClients -= pruned;
        if (m_maxClients != 0 && m_currentClients >= m_maxClients) return false;
    }
    const SocketHandle listener = m_listenSocket.load();
    if (listener == kInvalidSocket || !m_bListening.load()) return false;

    SocketHandle accepted = platform::AcceptConnection(listener);
    if (accepted == kInvalidSocket) {
        const int error = platform::LastSocketError();
        // Would-block only means no connection is pending. That case returns false silently.
        if (!platform::IsSocketWouldBlock(error)) {
            m_log("Failed to complete socket connection request. Error Code: ");
            m_log(std::to_string(error));
            if (platform::IsFatalSocketError(error)) {
                closeListener();
                return false;
            }
            // A lasting error (for example no descriptors left) keeps the listener readable:
            // pause as before so the accept loop does not spin, but see a stop within 10 ms.
            pauseUnlessShutdown(kAcceptErrorPauseMs);
        }
        return false;
    }

    std::unique_ptr<MessageSocketClient> client = makeClient();
    // The notifier is set before any worker starts, so the first received message already triggers
    // it.
    if (m_pNotifier != nullptr) client->setReceiveNotifier(m_pNotifier);
    // On failure attachSocket has already shut down and closed the accepted socket, and the unused
    // client is destroyed here.
    if (!client->attachSocket(accepted, true)) return false;
    switch (m_mode) {
        case SocketServerMode::SendOnly:
            client->startSending();
            break;
        case SocketServerMode::ReceiveOnly:
            client->startReceiving();
            break;
        case SocketServerMode::Bidirectional:
            client->startSending();
            client->startReceiving();
            break;
    }
    // Only attached and started clients enter the list. The count rises together with the list so
    // both stay equal.
    std::lock_guard<std::mutex> guard(m_lock);
    m_clients.push_front(std::move(client));
    ++m_currentClients;
    return true;
}

SocketHandle LocalSocketServer::pollHandle() const {
    // While not listening, or full, no handle is offered, so a caller polling it attempts no
    // accept. The count reflects only the last pruning in acceptPending.
    if (!m_bListening.load()) return kInvalidSocket;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_maxClients != 0 && m_currentClients >= m_maxClients) return kInvalidSocket;
    return m_listenSocket.load();
}

int32_t LocalSocketServer::clientCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_currentClients;
}

MessageList LocalSocketServer::collectMessages() {
    MessageList messages;
    if (m_mode == SocketServerMode::SendOnly) return messages;
    std::lock_guard<std::mutex> guard(m_lock);
    // At most one message per client per call. push_front makes the list order the reverse of
    // client order, and the caller receives one reference of each.
    for (auto& client : m_clients) {
        if (SocketMessage* message = client->popReceivedMessage()) messages.push_front(message);
    }
    return messages;
}

bool LocalSocketServer::broadcastMessages(MessageList& messages) {
    if (m_mode == SocketServerMode::ReceiveOnly) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // queueMessage without transfer adds one reference per client. With 3 clients a message at
        // count 1 reaches 4, and releaseMessages then drops the caller's reference to leave 3. In
        // ReceiveOnly mode the list is left untouched.
        for (SocketMessage* message : messages) {
            for (auto& client : m_clients) client->queueMessage(message, false);
        }
    }
    releaseMessages(messages);
    return true;
}

}  // namespace local_socket
