// dravel: the overlay that lets a person operate the desktop with gaze, head or switch.
#include <fmt/format.h>

#include <exception>

#include "kvx_korvane/tvl/application.h"
#include "kvx_korvane/tvl/logging.h"
#include "kvx_korvane/tvl/window.h"

int main(int, char**) {
    using namespace kvx_korvane::tvl;
    try {
        log_message(fmt::format("{} {}", application_name, application_version));
        window overlay(window::options{"Window", application_name, "selection", true});
        overlay.show();
        return overlay.run_event_loop();
    } catch (const std::exception& error) {
        log_message(fmt::format("Exiting main function with an exception: '{}'!", error.what()));
        return 1;
    } catch (...) {
        log_message("Exiting main function with an unexpected error!");
        return 1;
    }
}
