/*
 * Turns the overlay's GuiLocation JSON into rectangles and tests points against them; parsing
 * never throws, and each malformed element is counted as skipped.
 */
#include "selection/gui_regions.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace selection {

std::optional<parsed_regions> parse_gui_location(const std::string& json, std::string& error) {
    // Parsing with exceptions off turns invalid JSON into a discarded value instead of throwing.
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = "GuiLocation is not a JSON object";
        return std::nullopt;
    }
    parsed_regions result;
    const auto found = document.find("regions");
    if (found == document.end() || !found->is_array()) return result;
    for (const nlohmann::json& element : *found) {
        // Elements beyond max_regions are still counted, so skipped reports every element that was
        // dropped.
        if (result.regions.size() >= max_regions) {
            ++result.skipped;
            continue;
        }
        double values[4];
        const char* names[4] = {"left", "top", "right", "bottom"};
        bool usable = element.is_object();
        for (int i = 0; usable && i < 4; ++i) {
            const auto member = element.find(names[i]);
            // The assignment inside isfinite stores each value as it is checked; the loop stops at
            // the first missing, non-numeric or non-finite member.
            usable = member != element.end() && member->is_number() &&
                     std::isfinite(values[i] = member->get<double>());
        }
        if (usable && (values[0] > values[2] || values[1] > values[3])) usable = false;
        if (!usable) {
            ++result.skipped;
            continue;
        }
        result.regions.push_back({values[0], values[1], values[2], values[3]});
    }
    return result;
}

bool inside_any(const std::vector<region>& regions, point p) {
    for (const region& r : regions) {
        if (r.contains(p)) return true;
    }
    return false;
}

}  // namespace selection
