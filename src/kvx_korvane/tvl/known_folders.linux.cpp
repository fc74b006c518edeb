/*
 * Finds the application-data folder from APPDATA, else from HOME plus ".config", reading either
 * the process environment or a given environment object. Both entry points share one chooser, so
 * they pick the same way.
 */
#include "kvx_korvane/tvl/known_folders.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace kvx_korvane::tvl {
namespace {

std::filesystem::path app_data_folder_from(const std::optional<std::string>& app_data,
                                           const std::optional<std::string>& home) {
    // Empty values count as unset: APPDATA set to "" with HOME set to "/h" gives "/h/.config".
    if (app_data && !app_data->empty()) return *app_data;
    if (home && !home->empty()) return std::filesystem::path(*home) / ".config";
    return {};
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::filesystem::path app_data_folder() {
    return app_data_folder_from(variable("APPDATA"), variable("HOME"));
}

std::filesystem::path app_data_folder(const environment& env) {
    return app_data_folder_from(env.get("APPDATA"), env.get("HOME"));
}

}  // namespace kvx_korvane::tvl
