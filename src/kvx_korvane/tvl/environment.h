#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace kvx_korvane::tvl {

// A snapshot of the process environment, taken when it is created; names are compared
// exactly (case-sensitive). Later changes of the process environment are not seen.
class environment {
public:
    static environment current_environment();

    // Builds a snapshot from "NAME=value" entries (the text before the first '=' is the
    // name; an entry without '=' gives an empty name and value; later entries win).
    template <typename Range>
    static environment from_entries(const Range& entries) {
        environment result;
        for (const auto& entry : entries) result.insert_entry(entry);
        return result;
    }

    std::optional<std::string> get(const std::string& name) const;

private:
    void insert_entry(std::string_view entry);

    std::unordered_map<std::string, std::string> m_variables;
};

}  // namespace kvx_korvane::tvl
