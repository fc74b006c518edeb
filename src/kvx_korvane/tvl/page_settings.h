// What a person changes in the toolbar page and expects to find again after dravel or the
// selection program restarts: the selection options (gaze indicator, drag lock). dravel keeps
// them in "page_settings.json" in its folder of the application data
// (<APPDATA>/KVX-Korvane/dravel/), tells the page at start and sends them to every selection
// program that connects.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kvx_korvane/tvl/ipc_messages.h"

namespace kvx_korvane::tvl {

inline constexpr const char* page_settings_file_name = "page_settings.json";

// <app data>/KVX-Korvane/dravel/page_settings.json
std::filesystem::path page_settings_path();

// The options of a "set-selection-options" message's data {"gaze-indicator": bool,
// "drag-lock": bool}; a member that is missing or not a boolean keeps its value in `current`.
selection_options selection_options_from_page(const nlohmann::json& data,
                                              const selection_options& current);
nlohmann::json selection_options_to_page(const selection_options& options);

// Reads the file; nothing when it is missing, and nothing (with `error` set) when it cannot be
// read or holds something else than the settings.
std::optional<selection_options> load_page_settings(const std::filesystem::path& path,
                                                    std::string& error);
// Writes the file through a temporary file in the same folder and a rename, creating the
// folder; false with `error` set when that fails.
bool save_page_settings(const std::filesystem::path& path, const selection_options& options,
                        std::string& error);

// "applySelectionOptions({...});" for the page.
std::string apply_selection_options_script(const selection_options& options);

}  // namespace kvx_korvane::tvl
