/*
 * Performs the keyboard handoff on Linux. An X11 connection finds and later reactivates the active
 * window, the accessibility client reads and writes the focused control's text and caret, and
 * XTest fakes the Enter key. activate_keyboard records the window in saved_window and writes the
 * text to the buffer file; deactivate_keyboard takes and clears that window before reading the
 * file back, so the two calls are meant to pair. Each X11 step opens a shared_connection for its
 * own block only. After construction, failures are logged and end the step without throwing.
 */
#include "kvx_korvane/tvl/keyboard_manager.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "kvx_korvane/tvl/error_report.h"
#include "kvx_korvane/tvl/keyboard_buffer.h"
#include "kvx_korvane/tvl/ui_automation.h"
#include "kvx_korvane/tvl/x11_desktop.linux.h"

namespace kvx_korvane::tvl {
namespace {

constexpr const char* unit = "keyboard_manager.linux";
// How long the restored window's toolkit may take to report its focused control again.
constexpr auto focus_settle_time = std::chrono::seconds(2);

}  // namespace

// buffer_path is fixed at construction; saved_window holds the window from the last
// activate_keyboard until deactivate_keyboard clears it.
struct keyboard_manager::implementation {
    std::filesystem::path buffer_path = keyboard_buffer_path();
    automation_client client;
    Window saved_window = None;

    // Any exception from opening the automation client is rethrown as a logged std::runtime_error
    // through log_and_throw.
    implementation() {
        try {
            client = open_automation_client();
        } catch (const std::exception& error) {
            log_and_throw(
                fmt::format("keyboard_manager failed CoInitializedEx: '{}'", error.what()), unit);
        }
    }

    // The focused element; after a window switch the toolkit reports its focus a moment later.
    ui_element focused_element(std::chrono::steady_clock::duration patience) {
        // Polls every 10 ms until the deadline. With zero patience it queries exactly once, since
        // the deadline has already passed after the first miss.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (ui_element element = get_focused_element(client)) return element;
            if (std::chrono::steady_clock::now() >= deadline) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int activate_keyboard() {
        {
            x11::shared_connection conn;
            // The connection is scoped to this block, so it is released before the accessibility
            // calls below.
            saved_window = conn.get() ? x11::active_window(*conn.get()) : None;
        }
        if (saved_window == None) {
            log_as("Failed to save the focused window", unit);
            return -1;
        }
        ui_element element = focused_element(std::chrono::steady_clock::duration::zero());
        if (!element) {
            log_as("Failed to get the focused element", unit);
            return -1;
        }
        const std::string text = get_text(element);
        if (!write_buffer_file(buffer_path, text)) {
            log_as(fmt::format("Failed to create file at '{}'", buffer_path.string()), unit);
            return -1;
        }
        return get_caret_position(element);
    }

    void deactivate_keyboard(int caret_index, state outcome) {
        // saved_window is cleared up front so that every return path below leaves it None.
        const Window window = std::exchange(saved_window, None);
        std::string failure;
        {
            x11::shared_connection conn;
            failure = conn.get() ? x11::activate_window(*conn.get(), window)
                                 : std::string(x11::no_display_text);
        }
        // An empty string means the window was activated; any other text is the failure reason,
        // and then nothing is written into a window that did not regain focus.
        if (!failure.empty()) {
            log_as(fmt::format("SetForegroundWindow failed with '{}'", failure), unit);
            return;
        }
        // Cancel stops after refocusing, and the buffer file is not read.
        if (outcome == state::cancel) return;

        const auto text = read_buffer_file(buffer_path);
        if (!text) {
            log_as(fmt::format("Failed to open file at '{}'", buffer_path.string()), unit);
            return;
        }
        // Waits up to focus_settle_time because the restored window's toolkit reports its focused
        // control only after a delay.
        ui_element element = focused_element(focus_settle_time);
        if (!element) {
            log_as("Failed to get the focused element", unit);
            return;
        }
        if (!set_text(element, *text)) {
            log_as("Failed to set the text of the focused element", unit);
            return;
        }
        // Enter is sent after the text is set and before the caret is restored.
        if (outcome == state::commit_and_submit) send_return_key();
        if (!set_caret_index(element, caret_index)) {
            log_as("Failed to set the caret index of the focused element", unit);
        }
    }

    void send_return_key() {
        // Each press and each release opens its own connection and logs its own failure without
        // throwing.
        const auto key = [](bool press) {
            x11::shared_connection conn;
            std::string failure;
            if (!conn.get()) {
                failure = x11::no_display_text;
            } else {
                Display* display = conn.get()->display();
                const KeyCode code = XKeysymToKeycode(display, XK_Return);
                // A keycode of 0 means the display maps no key to Return. That case and a rejected
                // fake event are both reported with ENODEV's text; otherwise any X error taken
                // after a sync is reported.
                if (code == 0 ||
                    !XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime)) {
                    failure = system_error_text(ENODEV);
                } else if (const int error = conn.get()->sync_and_take_error()) {
                    failure = conn.get()->error_text(error);
                }
            }
            if (!failure.empty()) log_as(fmt::format("SendInput failed with '{}'", failure), unit);
        };
        key(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        key(false);  // sent even when the press failed, so that no key stays down
    }
};

keyboard_manager::keyboard_manager() : m_implementation(std::make_unique<implementation>()) {}
keyboard_manager::~keyboard_manager() = default;

int keyboard_manager::activate_keyboard() {
    return m_implementation->activate_keyboard();
}

void keyboard_manager::deactivate_keyboard(int caret_index, state outcome) {
    m_implementation->deactivate_keyboard(caret_index, outcome);
}

void keyboard_manager::send_return_key() {
    m_implementation->send_return_key();
}

const std::filesystem::path& keyboard_manager::buffer_path() const {
    return m_implementation->buffer_path;
}

}  // namespace kvx_korvane::tvl
