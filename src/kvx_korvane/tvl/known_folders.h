#pragma once

#include <filesystem>

#include "kvx_korvane/tvl/environment.h"

namespace kvx_korvane::tvl {

// The roaming application-data folder: the APPDATA variable when it is set and not
// empty, else ~/.config; an empty path when neither is known (paths built on it are
// then relative to the current directory).
std::filesystem::path app_data_folder();
std::filesystem::path app_data_folder(const environment& env);

}  // namespace kvx_korvane::tvl
