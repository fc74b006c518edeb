// The overlay: one transparent window over the whole monitor that shows the toolbar page, draws
// highlight shapes, reserves screen space for the toolbar, and supervises the selection program.
#pragma once

#include <memory>
#include <string>

namespace kvx_korvane::tvl {

class window {
public:
    struct options {
        std::string class_name;
        std::string title;
        std::string selection_exe_path;
        bool republish_settings_on_show = true;
    };

    // Creates the window and its page (hidden); ends the process with exit code 0 when another
    // window of the same class and title is open. Throws std::runtime_error on failure.
    explicit window(const options& options);
    ~window();
    window(const window&) = delete;
    window& operator=(const window&) = delete;

    void show();
    // Runs until the window is closed; returns the exit code of the normal end (0).
    int run_event_loop();

    struct implementation;

private:
    std::unique_ptr<implementation> m_implementation;
};

}  // namespace kvx_korvane::tvl
