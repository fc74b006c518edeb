#include "kvx_korvane/tvl/known_folders.h"

#include <cstdlib>

namespace kvx_korvane::tvl {

std::filesystem::path app_data_folder() {
    if (const char* app_data = std::getenv("APPDATA"); app_data != nullptr && *app_data != '\0') {
        return app_data;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".config";
    }
    return {};
}

}  // namespace kvx_korvane::tvl
