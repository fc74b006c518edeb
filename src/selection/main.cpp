// selection --dwell | --blink | --switch [--config FILE] [--set KEY=VALUE]...
#include <platform/ConsoleControl.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kvx_korvane/tvl/known_folders.h"
#include "selection/selection_program.h"

namespace {

// The usage text goes to stdout for --help and to stderr after an argument error.
constexpr const char* usage = R"(usage: selection --dwell|--blink|--switch [options]

Turns gaze or head positions, blinks and switch presses into clicks on the desktop. The overlay
sends the click kind, its own controls' regions and the access-method settings; the service
sends positions, blink selections and switch presses.

  --dwell              a selection when the pointer rests for the dwell time
  --blink              a selection at the pointer on each blink selection of the service
  --switch             a selection at the pointer when a switch press is accepted
  --config FILE        tuning file (default: <APPDATA>/KVX-Korvane/selection/selection.conf
                       when it exists; APPDATA defaults to ~/.config)
  --set KEY=VALUE      one tuning value, after the file (repeatable)
  --trace              also log switch transitions and where dwells come to rest
  --help               this text

Tuning keys (distances in pixels at 96 DPI, scaled with the screen's DPI):
  dwell_kind = tolerant|fixed   dwell_radius = 40   grace_ms = 200   restart_distance = 120
  refractory_ms = 300   stale_ms = 500   dpi = 0 (the screen's)   feedback = on|off
  ring_diameter = 48
)";

// Set by on_control and handed by reference to run_selection_program, so the running program can
// see a stop request.
std::atomic<bool> stop_requested{false};

bool on_control(platform::ConsoleControlEvent) {
    stop_requested.store(true);
    return true;
}

// Reads the whole file; false only when it cannot be opened, so an empty file gives empty text.
bool read_file(const std::filesystem::path& path, std::string& text) {
    std::ifstream file(path);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    selection::program_options options;
    bool mode_given = false;
    std::optional<std::filesystem::path> config;
    std::vector<std::string> sets;
    // Arguments are taken in order: a later mode flag replaces an earlier one, and when --config
    // is given twice the last one wins.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (const auto mode = selection::parse_mode(argument)) {
            options.mode = *mode;
            mode_given = true;
        } else if (argument == "--trace") {
            options.trace = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (argument == "--config" && i + 1 < argc) {
            config = argv[++i];
        } else if (argument == "--set" && i + 1 < argc) {
            sets.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "selection: unknown or incomplete argument: %s\n%s",
                         argument.c_str(), usage);
            return 2;
        }
    }
    // Every argument or configuration problem exits with 2; --help exits with 0.
    if (!mode_given) {
        std::fputs("selection: one of --dwell, --blink, --switch is needed\n", stderr);
        std::fputs(usage, stderr);
        return 2;
    }

    std::vector<std::string> errors;
    const std::filesystem::path default_config =
        kvx_korvane::tvl::app_data_folder() / "KVX-Korvane" / "selection" / "selection.conf";
    std::string text;
    // An explicit --config that cannot be read is fatal; the default file is used only when it can
    // be read, and when it is absent nothing is reported.
    if (config) {
        if (!read_file(*config, text)) {
            std::fprintf(stderr, "selection: cannot read %s\n", config->c_str());
            return 2;
        }
    } else if (read_file(default_config, text)) {
        config = default_config;
    }
    if (config) {
        // Errors in the file are only reported, and its other values are kept; the --set errors
        // below are fatal.
        selection::apply_settings_text(options.tuning, text, errors);
        for (const std::string& error : errors) {
            std::printf("tuning %s: %s (ignored)\n", config->c_str(), error.c_str());
        }
    }
    for (const std::string& set : sets) {
        // Splits at the first '=', so a value may itself contain one: "a=b=c" sets key a to "b=c".
        // The error text is preset for a missing '='.
        const auto equals = set.find('=');
        std::string error = "expected KEY=VALUE";
        if (equals == std::string::npos ||
            !selection::apply_setting(options.tuning, set.substr(0, equals), set.substr(equals + 1),
                                      error)) {
            std::fprintf(stderr, "selection: --set %s: %s\n", set.c_str(), error.c_str());
            return 2;
        }
    }
    // validate runs after both the file and the --set values, so it sees the final tuning.
    selection::validate(options.tuning);
    // Flushes the tuning messages printed to stdout before the program starts running.
    std::fflush(stdout);

    // The handler is installed only after every exit for an argument error.
    platform::InstallConsoleControlHandler(on_control);
    return selection::run_selection_program(options, stop_requested);
}
