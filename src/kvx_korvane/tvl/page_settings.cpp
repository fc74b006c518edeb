/*
 * Converts selection options to and from a JSON object with the boolean members "drag-lock" and
 * "gaze-indicator", and stores that object in a file. load_page_settings reads and parses the
 * file, then fills the options through selection_options_from_page, starting from default options.
 * save_page_settings writes the same object to a ".new" file next to the target and renames it
 * over the target. apply_selection_options_script wraps the same object in a call for the page.
 */
#include "kvx_korvane/tvl/page_settings.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "kvx_korvane/tvl/known_folders.h"

namespace kvx_korvane::tvl {

std::filesystem::path page_settings_path() {
    return app_data_folder() / "KVX-Korvane" / "dravel" / page_settings_file_name;
}

selection_options selection_options_from_page(const nlohmann::json& data,
                                              const selection_options& current) {
    // The result starts as a copy of `current`, so a member that is absent or not a boolean keeps
    // its value; {"drag-lock": true} changes only drag_lock.
    selection_options options = current;
    if (!data.is_object()) return options;
    if (const auto it = data.find("gaze-indicator"); it != data.end() && it->is_boolean()) {
        options.gaze_indicator = it->get<bool>();
    }
    if (const auto it = data.find("drag-lock"); it != data.end() && it->is_boolean()) {
        options.drag_lock = it->get<bool>();
    }
    return options;
}

nlohmann::json selection_options_to_page(const selection_options& options) {
    return {{"drag-lock", options.drag_lock}, {"gaze-indicator", options.gaze_indicator}};
}

std::optional<selection_options> load_page_settings(const std::filesystem::path& path,
                                                    std::string& error) {
    std::error_code code;
    // An error from exists() is handled like a missing file: nullopt, and `error` is not assigned,
    // so callers can only tell a failure by `error` having been set.
    if (!std::filesystem::exists(path, code)) return std::nullopt;
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // With exceptions disabled, malformed text yields a discarded value instead of a throw.
    const nlohmann::json data = nlohmann::json::parse(text.str(), nullptr, false);
    if (data.is_discarded() || !data.is_object()) {
        error = path.string() + " is not a JSON object";
        return std::nullopt;
    }
    // The file's values are laid over default options, not over the options in memory.
    return selection_options_from_page(data, selection_options{});
}

bool save_page_settings(const std::filesystem::path& path, const selection_options& options,
                        std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) {
        error = "cannot create " + path.parent_path().string() + ": " + code.message();
        return false;
    }
    // The temporary file sits in the same folder, so the rename stays on one filesystem and
    // replaces the target as a whole.
    std::filesystem::path temporary = path;
    temporary += ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << selection_options_to_page(options).dump() << "\n";
        file.flush();
        // The flush comes before the check, so a failed write shows in the stream state. The inner
        // block closes the file before the rename.
        if (!file) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = "cannot replace " + path.string() + ": " + code.message();
        // The removal reuses `code`, and its own failure is not reported.
        std::filesystem::remove(temporary, code);
        return false;
    }
    return true;
}

std::string apply_selection_options_script(const selection_options& options) {
    // dump() gives compact text with sorted keys, for example
    // applySelectionOptions({"drag-lock":false,"gaze-indicator":true});
    return "applySelectionOptions(" + selection_options_to_page(options).dump() + ");";
}

}  // namespace kvx_korvane::tvl
