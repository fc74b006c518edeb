#include "kvx_korvane/tvl/selection_ipc_channel.h"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>

#include "kvx_korvane/tvl/application.h"
#include "kvx_korvane/tvl/error_report.h"
#include "kvx_korvane/tvl/logging.h"
#include "platform/Sockets.h"

namespace kvx_korvane::tvl {
namespace {

using local_socket::SocketMessage;

constexpr int accept_period_ms = 500;
constexpr std::uint32_t result_payload_size = 4;
constexpr std::uint32_t settings_payload_size = 32;

[[noreturn]] void log_and_throw_here(
    const std::string& text, std::source_location location = std::source_location::current()) {
    log_message(text, location);
    throw std::runtime_error(text);
}

void put_int32(std::uint8_t* out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

selection_ipc_channel::selection_ipc_channel(settings_reader read_settings)
    : m_client(0, 0,
               local_socket::SocketLogger(&write_log_line,
                                          fmt::format("{} - ipc_channel", application_name))),
      m_read_settings(std::move(read_settings)) {
    m_client.setReceiveNotifier(&m_received);
    if (!platform::SocketApiStartup()) {
        log_and_throw_here(system_error_text(platform::LastSocketError()));
    }
    m_path = local_socket::LocalSocketPath(socket_file_name);
    if (!m_path.isValid()) {
        platform::SocketApiCleanup();
        log_and_throw_here(m_path.getErrorText());
    }
    // A constructor that throws is not followed by the destructor: give the descriptors
    // back here.
    try {
        remove_socket_file();
    } catch (...) {
        close_descriptors();
        platform::SocketApiCleanup();
        throw;
    }
    if (const int error = bind_socket_file(); error != 0) {
        close_descriptors();
        platform::SocketApiCleanup();
        log_and_throw_here(system_error_text(error));
    }
}

selection_ipc_channel::~selection_ipc_channel() {
    std::error_code ignored;
    if (m_path.isValid()) std::filesystem::remove(m_path.getFullPath(), ignored);
    platform::SocketApiCleanup();
    close_descriptors();
}

void selection_ipc_channel::close_descriptors() {
    if (m_listen_socket != -1) platform::CloseSocket(m_listen_socket);
    m_listen_socket = -1;
}

// Deletes a stale socket file (bind fails on an existing one); a missing file is fine,
// any other error throws std::filesystem::filesystem_error. A path that could not be formed
// names no file of ours.
void selection_ipc_channel::remove_socket_file() {
    if (m_path.isValid()) std::filesystem::remove(m_path.getFullPath());
}

// Creates the non-blocking listening socket, binds it to the socket file and listens.
// Returns 0, or the error number of the failing step; a socket that was created stays
// in m_listen_socket.
int selection_ipc_channel::bind_socket_file() {
    m_listen_socket = platform::CreateLocalStreamSocket(false);
    if (m_listen_socket == platform::kInvalidSocket) return platform::LastSocketError();
    if (!platform::SetNonBlocking(m_listen_socket)) return platform::LastSocketError();
    if (!platform::BindLocalSocket(m_listen_socket, m_path.getFullPath()) ||
        !platform::ListenOnSocket(m_listen_socket, platform::MaxListenBacklog())) {
        return platform::LastSocketError();
    }
    return 0;
}

void selection_ipc_channel::run() {
    while (!m_stop_requested.load()) {
        if (!m_client.isConnected()) accept_pending();
        wait_for_activity();
    }
    m_client.disconnect();
}

void selection_ipc_channel::stop() {
    m_stop_requested.store(true);
    wake();
}

local_socket::MessageRef selection_ipc_channel::wait_for_received_message(
    std::chrono::milliseconds timeout) {
    const auto seen = m_received.sequence();
    if (auto* message = m_client.popReceivedMessage()) return local_socket::MessageRef(message);
    if (!m_stop_requested.load()) m_received.waitChanged(seen, timeout);
    return local_socket::MessageRef(m_client.popReceivedMessage());
}

void selection_ipc_channel::accept_pending() {
    std::lock_guard guard(m_socket_lock);
    if (m_listen_socket == -1) return;
    const int accepted = platform::AcceptConnection(m_listen_socket);
    if (accepted == platform::kInvalidSocket) {
        // Nobody waiting (the listener is non-blocking), or a lasting error such as no
        // free descriptor: the listener then stays readable, so the wait must not watch
        // it or the loop would spin until the error clears.
        m_accept_failed = !platform::IsSocketWouldBlock(platform::LastSocketError());
        return;
    }
    m_accept_failed = false;
    // Only a program of the same user may talk to dravel through the socket file.
    std::uint32_t peer_uid = 0;
    if (!platform::PeerIsSameUser(accepted, peer_uid)) {
        log_message(fmt::format(
            "selection_ipc_channel: refused a connection from user {} (not this user)", peer_uid));
        platform::CloseSocket(accepted);
        return;
    }
    {
        // Under the publish lock, so that a message published meanwhile queues behind the
        // held ones. attachSocket closes the socket itself when it refuses it.
        std::lock_guard publish_guard(m_publish_lock);
        if (!m_client.attachSocket(accepted, false)) return;
        for (auto& held : m_held) m_client.queueMessage(held.release(), true);
        m_held.clear();
        if (m_latest_options) {
            if (SocketMessage* message = options_message(*m_latest_options)) {
                m_client.queueMessage(message, true);
            }
        }
    }
    m_client.startSending();
    m_client.startReceiving();
    if (m_flush_settings_on_connect.exchange(false)) flush_settings_after_connect();
}

void selection_ipc_channel::flush_settings_after_connect() {
    try {
        publish_access_method_settings(m_read_settings());
        log_message(
            "selection_ipc_channel: flushed current access method settings after client connect");
    } catch (const std::exception& error) {
        log_message(fmt::format("selection_ipc_channel: failed to flush pending settings: {}",
                                error.what()));
        m_flush_settings_on_connect.store(true);
    }
}

// Sleeps up to 500 ms. It ends early on stop() and rebind_now(), and when a selection
// program connects while none is served, so that it is accepted at once. A program that
// connects while another is served waits its turn: the rest of the period is slept.
void selection_ipc_channel::wait_for_activity() {
    const int listener = [this] {
        std::lock_guard guard(m_socket_lock);
        return m_listen_socket;
    }();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(accept_period_ms);
    bool watch_listener = !m_accept_failed;
    for (;;) {
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) return;
        platform::SocketWait waits[2] = {{m_wake.Handle()},
                                         {watch_listener ? listener : platform::kInvalidSocket}};
        if (!platform::WaitForReadable(waits, static_cast<int>(remaining.count()))) return;
        if (waits[0].readable) {
            m_wake.Clear();
            return;
        }
        if (waits[1].readable && !waits[1].broken && !m_client.isConnected()) return;
        watch_listener = false;
    }
}

void selection_ipc_channel::wake() {
    m_wake.Raise();
    m_received.notify();
}

void selection_ipc_channel::fail_publish(const std::string& text) {
    m_stop_requested.store(true);
    wake();
    log_and_throw_here(text);
}

void selection_ipc_channel::queue(SocketMessage* message) {
    std::lock_guard guard(m_publish_lock);
    if (m_client.isConnected()) {
        m_client.queueMessage(message, true);
    } else {
        m_held.emplace_back(message);
    }
}

void selection_ipc_channel::publish(selection_result result) {
    SelectionResultTypes wire{};
    try {
        wire = internal_to_ipc(result);
    } catch (const std::runtime_error& error) {
        fail_publish(fmt::format("Failed to allocate message: {}", error.what()));
    }
    SocketMessage* message = local_socket::createMessage(result_payload_size);
    if (message == nullptr) fail_publish("Failed to allocate message");
    local_socket::setMessageHeader(message, selection_channel_category,
                                   static_cast<std::int32_t>(TarvelMessageTypes::SelectionResult),
                                   result_payload_size);
    put_int32(message->buffer, static_cast<std::int32_t>(wire));
    queue(message);
}

void selection_ipc_channel::publish_gui_location(const std::string& json) {
    if (json.empty()) return;
    const auto size = static_cast<std::uint32_t>(json.size());
    SocketMessage* message = local_socket::createMessage(size);
    if (message == nullptr) fail_publish("Failed to allocate message");
    local_socket::setMessageHeader(message, selection_channel_category,
                                   static_cast<std::int32_t>(TarvelMessageTypes::GuiLocation),
                                   size);
    std::copy(json.begin(), json.end(), message->buffer);
    queue(message);
}

void selection_ipc_channel::publish_access_method_settings(const access_method_settings& settings) {
    SocketMessage* message = local_socket::createMessage(settings_payload_size);
    if (message == nullptr) fail_publish("Failed to allocate message");
    local_socket::setMessageHeader(
        message, selection_channel_category,
        static_cast<std::int32_t>(TarvelMessageTypes::AccessMethodSettings), settings_payload_size);
    for (int i = 0; i < 8; ++i) {
        put_int32(message->buffer + 4 * i, access_method_setting_value(settings, i));
    }
    queue(message);
}

SocketMessage* selection_ipc_channel::options_message(const selection_options& options) {
    SocketMessage* message = local_socket::createMessage(result_payload_size);
    if (message == nullptr) return nullptr;
    local_socket::setMessageHeader(message, selection_channel_category,
                                   selection_options_message_type, result_payload_size);
    put_int32(message->buffer, encode_selection_options(options));
    return message;
}

void selection_ipc_channel::publish_selection_options(const selection_options& options) {
    std::lock_guard guard(m_publish_lock);
    m_latest_options = options;
    // While nobody is connected the options only wait: the next program gets the latest.
    if (!m_client.isConnected()) return;
    SocketMessage* message = options_message(options);
    if (message == nullptr) {
        m_stop_requested.store(true);
        wake();
        log_and_throw_here("Failed to allocate message");
    }
    m_client.queueMessage(message, true);
}

std::optional<selection_options> selection_ipc_channel::latest_selection_options() const {
    std::lock_guard guard(m_publish_lock);
    return m_latest_options;
}

void selection_ipc_channel::remember_access_method_settings(
    const access_method_settings& settings) {
    std::lock_guard guard(m_settings_lock);
    m_latest_settings = settings;
    m_flush_settings_on_connect.store(true);
}

std::optional<access_method_settings> selection_ipc_channel::latest_access_method_settings() const {
    std::lock_guard guard(m_settings_lock);
    return m_latest_settings;
}

void selection_ipc_channel::rebind_now() {
    {
        std::lock_guard guard(m_socket_lock);
        if (!release_listener_and_socket_file()) return;
        bind_at_fresh_path();
    }
    wake();
}

// The path is formed anew, so TEMP is read again and a folder removed meanwhile is created
// again; a stale file there is removed before binding.
void selection_ipc_channel::bind_at_fresh_path() {
    auto report_failure = [](const std::string& text) {
        log_message(
            fmt::format("selection_ipc_channel: re-binding the socket file failed: {}", text));
    };
    m_path = local_socket::LocalSocketPath(socket_file_name);
    if (!m_path.isValid()) {
        report_failure(m_path.getErrorText());
        return;
    }
    try {
        remove_socket_file();
    } catch (const std::exception& error) {
        report_failure(error.what());
        return;
    }
    if (const int error = bind_socket_file(); error != 0) {
        report_failure(system_error_text(error));
        if (m_listen_socket != -1) platform::CloseSocket(m_listen_socket);
        m_listen_socket = -1;
        return;
    }
    log_message("selection_ipc_channel: re-bound socket file (synchronous)");
}

void selection_ipc_channel::release_socket_file() {
    std::lock_guard guard(m_socket_lock);
    if (release_listener_and_socket_file())
        log_message("selection_ipc_channel: released socket file");
}

bool selection_ipc_channel::release_listener_and_socket_file() {
    m_client.disconnect();
    if (m_listen_socket != -1) platform::CloseSocket(m_listen_socket);
    m_listen_socket = -1;
    try {
        remove_socket_file();
    } catch (const std::exception& error) {
        // The caller (the window) cannot handle it: reported, the overlay goes on without listener.
        log_message(error.what());
        return false;
    }
    return true;
}

}  // namespace kvx_korvane::tvl
