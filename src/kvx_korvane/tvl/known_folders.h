#pragma once

#include <filesystem>

namespace kvx_korvane::tvl {

// The roaming application-data folder: the APPDATA variable when it is set and not
// empty, else ~/.config; an empty path when neither is known (paths built on it are
// then relative to the current directory).
std::filesystem::path app_data_folder();

}  // namespace kvx_korvane::tvl
