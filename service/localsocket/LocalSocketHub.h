// The service's four socket files: accepts their peers on one thread and relays frames between
// them on two more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "local_socket/LocalSocketServer.h"
#include "local_socket/MessageNotifier.h"

namespace LocalSocketFiles {
inline constexpr const char* kPositionPub = "ov_position_pub.sock";
inline constexpr const char* kPosDataGen = "ov_pos_data_gen.sock";
inline constexpr const char* kSelectionComm = "ov_selection_comm.sock";
inline constexpr const char* kInternalSelectionComm = "ov_internal_selection_comm.sock";
}  // namespace LocalSocketFiles

class LocalSocketHub {
public:
    // `shutdown` is the service's stop flag (StopRequested); `log` writes one service log line.
    LocalSocketHub(const std::atomic<bool>& shutdown, std::function<void(const std::string&)> log);
    ~LocalSocketHub();
    LocalSocketHub(const LocalSocketHub&) = delete;
    LocalSocketHub& operator=(const LocalSocketHub&) = delete;

    // Opens the four listeners (returns once they listen, or on shutdown) and starts the relays.
    void start();
    // Returns after the shutdown flag has been set and the hub's threads have ended.
    void stop();
    bool isStarted() const { return m_bStarted.load(); }

private:
    void acceptThreadMain();
    void waitForListenersOrShutdown();
    void waitForPendingPeers();
    void positionRelayMain();
    void selectionRelayMain();
    // Moves at most one message per connection of `from` to every connection of `to`; true
    // when anything was collected.
    static bool relayOnce(local_socket::LocalSocketServer& from,
                          local_socket::LocalSocketServer& to);

    const std::atomic<bool>& m_shutdown;
    std::function<void(const std::string&)> m_log;
    std::atomic<bool> m_bStarted{false};

    // Woken by the receive threads of the accepted peers, so the relays move a frame as soon
    // as it arrives instead of on a fixed period. Declared before the servers so that
    // they outlive the servers' connections, whose receive threads signal them.
    local_socket::MessageNotifier m_positionArrivals;
    local_socket::MessageNotifier m_selectionArrivals;

    // Constructed in this order, destroyed in reverse.
    local_socket::LocalSocketServer m_positionPub;
    local_socket::LocalSocketServer m_posDataGen;
    local_socket::LocalSocketServer m_selectionComm;
    local_socket::LocalSocketServer m_internalSelectionComm;

    std::thread m_acceptThread;
    // The listeners-ready event (manual reset).
    std::mutex m_readyLock;
    std::condition_variable m_readyChanged;
    bool m_bListenersReady = false;

    std::thread m_positionRelayThread;
    std::thread m_selectionRelayThread;
};
