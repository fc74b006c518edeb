#pragma once

#include <local_socket/LocalSocketPath.h>
#include <local_socket/MessageNotifier.h>
#include <local_socket/MessageSocketClient.h>
#include <platform/Sockets.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "kvx_korvane/tvl/ipc_messages.h"
#include "kvx_korvane/tvl/settings_utils.h"

namespace kvx_korvane::tvl {

// dravel's end of the conversation with the selection program: it binds
// "kvx_korvane_selection_result.socket" in the TEMP folder, serves one connected
// selection program at a time and sends it click kinds, GUI regions and settings.
class selection_ipc_channel {
public:
    static constexpr const char* socket_file_name = "kvx_korvane_selection_result.socket";
    using settings_reader = std::function<access_method_settings()>;

    // Binds the socket file; logs and throws std::runtime_error when it cannot.
    // `read_settings` reads the settings sent to a newly connected selection program.
    explicit selection_ipc_channel(settings_reader read_settings = get_access_method_settings);
    ~selection_ipc_channel();
    selection_ipc_channel(const selection_ipc_channel&) = delete;
    selection_ipc_channel& operator=(const selection_ipc_channel&) = delete;

    // Accepts selection programs until stop() is called (the channel thread's body).
    void run();
    void stop();
    bool stop_requested() const { return m_stop_requested.load(); }

    // Queue a message for the connected (or the next) selection program; a failure sets
    // the stop flag, is logged and thrown as std::runtime_error.
    void publish(selection_result result);
    void publish_gui_location(const std::string& json);
    void publish_access_method_settings(const access_method_settings& settings);
    // Sends the options to the connected program and keeps them: every program that connects
    // later (a restarted one) gets the latest options right after connecting.
    void publish_selection_options(const selection_options& options);
    std::optional<selection_options> latest_selection_options() const;

    // Stores the settings and asks for them to be sent to the next program that connects.
    void remember_access_method_settings(const access_method_settings& settings);
    std::optional<access_method_settings> latest_access_method_settings() const;

    // Disconnects, closes the listener and deletes the socket file.
    void release_socket_file();
    // Disconnects and binds the socket file anew, at a path formed anew from TEMP (a folder
    // removed meanwhile is created again).
    void rebind_now();

    bool is_connected() const { return m_client.isConnected(); }
    // The client whose received messages the window reads (popReceivedMessage).
    local_socket::MessageSocketClient& client() { return m_client; }
    // The oldest received message; waits up to `timeout` for one to arrive (wakes at once
    // when one is received or stop() is called). Empty when none came.
    local_socket::MessageRef wait_for_received_message(std::chrono::milliseconds timeout);
    // Changed by rebind_now: read it on the thread that rebinds.
    const local_socket::LocalSocketPath& socket_path() const { return m_path; }

private:
    void remove_socket_file();
    // Drops the client and the listener and removes the socket file (caller holds
    // m_socket_lock); false, after logging, when the file cannot be removed.
    bool release_listener_and_socket_file();
    void close_descriptors();
    int bind_socket_file();
    void bind_at_fresh_path();
    void accept_pending();
    void flush_settings_after_connect();
    void wait_for_activity();
    void wake();
    [[noreturn]] void fail_publish(const std::string& text);
    void queue(local_socket::SocketMessage* message);
    local_socket::SocketMessage* options_message(const selection_options& options);

    // Declared before the client: the client's receive thread tells it until the client
    // is destroyed.
    local_socket::MessageNotifier m_received;  // told by the receive thread, and by stop()
    local_socket::MessageSocketClient m_client;
    int m_listen_socket = -1;
    std::atomic<bool> m_stop_requested{false};
    std::mutex m_socket_lock;
    std::optional<access_method_settings> m_latest_settings;
    mutable std::mutex m_settings_lock;
    std::atomic<bool> m_flush_settings_on_connect{false};
    std::optional<selection_options> m_latest_options;  // under m_publish_lock
    // Messages published while no program is connected wait here, not in the client: a
    // send thread that is still winding down after the peer left would take and lose them.
    mutable std::mutex m_publish_lock;
    std::deque<local_socket::MessageRef> m_held;

    local_socket::LocalSocketPath m_path;
    settings_reader m_read_settings;
    platform::SocketWakeEvent m_wake;  // stop and rebind wake the run loop at once
    bool m_accept_failed = false;      // run loop only: the last accept failed with an error
};

}  // namespace kvx_korvane::tvl
