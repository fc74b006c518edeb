/*
 * Runs four local socket servers on three threads. The accept thread opens every listener, flags
 * readiness, then loops: it accepts pending peers and waits up to 10 ms on the listener handles.
 * The position relay moves frames from the generator socket to the publisher socket. The selection
 * relay moves frames both ways between the external and internal selection sockets. Both relays
 * sleep on a MessageNotifier sequence that the servers' receive threads advance. A 10 ms cap on
 * every wait lets all threads see the shared shutdown flag, which the hub reads but never sets.
 */
#include "localsocket/LocalSocketHub.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "platform/Sockets.h"

using local_socket::LocalSocketServer;
using local_socket::SocketServerMode;

namespace {

// Longest wait of any hub thread before it looks at the shutdown flag again.
constexpr std::chrono::milliseconds kStopCheckPeriod{10};

}  // namespace

LocalSocketHub::LocalSocketHub(const std::atomic<bool>& shutdown,
                               std::function<void(const std::string&)> log)
    : m_shutdown(shutdown),
      m_log(std::move(log)),
      m_positionPub(LocalSocketFiles::kPositionPub, 1, SocketServerMode::SendOnly, shutdown, m_log),
      m_posDataGen(LocalSocketFiles::kPosDataGen, 1, SocketServerMode::ReceiveOnly, shutdown,
                   m_log),
      m_selectionComm(LocalSocketFiles::kSelectionComm, 1, SocketServerMode::Bidirectional,
                      shutdown, m_log),
      m_internalSelectionComm(LocalSocketFiles::kInternalSelectionComm, 2,
                              SocketServerMode::Bidirectional, shutdown, m_log) {
    m_posDataGen.setMessageNotifier(&m_positionArrivals);
    m_selectionComm.setMessageNotifier(&m_selectionArrivals);
    // Both selection servers share one notifier, because a single loop relays both directions.
    m_internalSelectionComm.setMessageNotifier(&m_selectionArrivals);
}

LocalSocketHub::~LocalSocketHub() {
    stop();
}

void LocalSocketHub::start() {
    if (m_bStarted.load()) return;
    if (!platform::SocketApiStartup()) {
        const int error = platform::LastSocketError();
        // On failure no thread is started and m_bStarted stays false, so a later stop does
        // nothing.
        platform::SocketApiCleanup();
        m_log("Windows sockets failed to start! Error Code: ");
        m_log(std::to_string(error));
        return;
    }
    m_acceptThread = std::thread(&LocalSocketHub::acceptThreadMain, this);
    // start blocks until the listeners are open; if shutdown comes first, the relays still start
    // and leave at their first flag check.
    waitForListenersOrShutdown();
    m_positionRelayThread = std::thread(&LocalSocketHub::positionRelayMain, this);
    m_selectionRelayThread = std::thread(&LocalSocketHub::selectionRelayMain, this);
    m_bStarted.store(true);
}

void LocalSocketHub::waitForListenersOrShutdown() {
    // Short steps, so that a stop request during a long bind retry is seen promptly.
    std::unique_lock<std::mutex> guard(m_readyLock);
    while (!m_bListenersReady && !m_shutdown.load()) {
        // Waits in timed steps because whoever sets the shutdown flag does not notify this
        // condition.
        m_readyChanged.wait_for(guard, kStopCheckPeriod);
    }
}

void LocalSocketHub::stop() {
    if (!m_bStarted.load()) return;
    // This join returns only after the shutdown flag has been set, because the accept loop ends
    // only then.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    {
        std::lock_guard<std::mutex> guard(m_readyLock);
        // Reset so that a later start waits for its own accept thread's listeners instead of
        // passing at once.
        m_bListenersReady = false;
    }
    if (m_positionRelayThread.joinable()) m_positionRelayThread.join();
    if (m_selectionRelayThread.joinable()) m_selectionRelayThread.join();
    platform::SocketApiCleanup();
    m_bStarted.store(false);
}

void LocalSocketHub::acceptThreadMain() {
    const std::array<LocalSocketServer*, 4> servers{&m_posDataGen, &m_positionPub, &m_selectionComm,
                                                    &m_internalSelectionComm};
    for (LocalSocketServer* server : servers) server->openListener();
    {
        std::lock_guard<std::mutex> guard(m_readyLock);
        m_bListenersReady = true;
    }
    m_readyChanged.notify_all();

    while (!m_shutdown.load()) {
        for (LocalSocketServer* server : servers) {
            // Accepts every waiting peer of a server before moving to the next one.
            while (server->acceptPending()) {
            }
        }
        waitForPendingPeers();
    }
    // The listeners are closed on the thread that opened them, after the loop.
    for (LocalSocketServer* server : servers) server->closeListener();
}

void LocalSocketHub::waitForPendingPeers() {
    // Wakes as soon as a peer is waiting on a listener that has room; a full listener is not
    // watched (its peers wait in the accept queue) but is pruned on the next pass.
    std::vector<platform::SocketWait> listeners;
    for (LocalSocketServer* server :
         {&m_posDataGen, &m_positionPub, &m_selectionComm, &m_internalSelectionComm}) {
        const local_socket::SocketHandle handle = server->pollHandle();
        // Servers that return kInvalidSocket are not watched in this wait.
        if (handle != local_socket::kInvalidSocket) listeners.push_back({handle});
    }
    platform::WaitForReadable(listeners, static_cast<int>(kStopCheckPeriod.count()));
}

bool LocalSocketHub::relayOnce(LocalSocketServer& from, LocalSocketServer& to) {
    local_socket::MessageList messages = from.collectMessages();
    if (messages.empty()) return false;
    // Messages that broadcastMessages could not take are released here; when it succeeds, this
    // function does not release them.
    if (!to.broadcastMessages(messages)) local_socket::releaseMessages(messages);
    return true;
}

void LocalSocketHub::positionRelayMain() {
    while (!m_shutdown.load()) {
        // The sequence is read before relaying. A frame that arrives during relayOnce then changes
        // the sequence, and waitChanged returns at once, so no wake-up is lost.
        const uint64_t seen = m_positionArrivals.sequence();
        if (!relayOnce(m_posDataGen, m_positionPub)) {
            m_positionArrivals.waitChanged(seen, kStopCheckPeriod);
        }
    }
}

void LocalSocketHub::selectionRelayMain() {
    while (!m_shutdown.load()) {
        const uint64_t seen = m_selectionArrivals.sequence();
        const bool outward = relayOnce(m_internalSelectionComm, m_selectionComm);
        const bool inward = relayOnce(m_selectionComm, m_internalSelectionComm);
        // Sleeps only after a pass in which neither direction collected anything.
        if (!outward && !inward) m_selectionArrivals.waitChanged(seen, kStopCheckPeriod);
    }
}
