#include "kvx_korvane/tvl/environment.h"

#include <unistd.h>

namespace kvx_korvane::tvl {

environment environment::current_environment() {
    // A process without any variable (environ cleared) has an empty snapshot. Values are
    // taken as the bytes the process holds; they are not validated as UTF-8.
    environment result;
    for (char** entry = ::environ; entry != nullptr && *entry != nullptr; ++entry) {
        result.insert_entry(*entry);
    }
    return result;
}

void environment::insert_entry(std::string_view entry) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
        m_variables.insert_or_assign(std::string(), std::string());
        return;
    }
    m_variables.insert_or_assign(std::string(entry.substr(0, equals)),
                                 std::string(entry.substr(equals + 1)));
}

std::optional<std::string> environment::get(const std::string& name) const {
    if (auto found = m_variables.find(name); found != m_variables.end()) return found->second;
    return std::nullopt;
}

}  // namespace kvx_korvane::tvl
