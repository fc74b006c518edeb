// Hands the focused control's whole text to the on-screen keyboard program through the buffer
// file, and writes the edited text back into the same control when the keyboard closes.
#pragma once

#include <filesystem>
#include <memory>

namespace kvx_korvane::tvl {

class keyboard_manager {
public:
    // How the keyboard was closed.
    enum class state : int {
        cancel = 0,             // refocus the saved window only
        commit = 1,             // write the buffer's text back and restore the caret
        commit_and_submit = 2,  // as commit, and press Enter after writing the text
    };

    // Connects to the accessibility bus; throws std::runtime_error when it cannot be reached.
    keyboard_manager();
    ~keyboard_manager();
    keyboard_manager(const keyboard_manager&) = delete;
    keyboard_manager& operator=(const keyboard_manager&) = delete;

    // Saves the active window, writes the focused control's text to the buffer file and returns
    // the caret offset in UTF-16 code units, or -1 (failures are logged).
    int activate_keyboard();

    // Restores the saved window and, unless cancelled, writes the buffer file's text into the
    // focused control, presses Enter for commit_and_submit, and places the caret.
    void deactivate_keyboard(int caret_index, state outcome);

    // One Enter key press and release (10 ms apart).
    void send_return_key();

    const std::filesystem::path& buffer_path() const;

private:
    struct implementation;
    std::unique_ptr<implementation> m_implementation;
};

}  // namespace kvx_korvane::tvl
