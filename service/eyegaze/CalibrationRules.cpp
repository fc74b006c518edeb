/*
 * Pure functions that turn the client's eye choice into each library's code and back, build the
 * per-user and quality-picture file names, and format the quality texts that must fit
 * kQualityTextBytes.
 */
#include "CalibrationRules.h"

#include <fmt/format.h>

#include <regex>

namespace calibration_rules {

// Client 1 (left) becomes 2 and client 2 (right) becomes 1. Any other value, 0 included, means
// both eyes (0).
int32_t TobiiEyeCode(int32_t clientValue) {
    if (clientValue == 1) return 2;
    if (clientValue == 2) return 1;
    return 0;
}

int32_t SmiEyeCode(int32_t clientValue) {
    if (clientValue == 1) return 5;
    if (clientValue == 2) return 7;
    return 4;
}

// Codes 3, 5 and 6 become left (2), and 7 and 8 become right (1). Any other code of 3 or more
// becomes both. Codes below 3, negatives included, pass unchanged.
int32_t NormaliseTobiiEyeCode(int32_t code) {
    if (code == 3 || code == 5 || code == 6) return 2;
    if (code == 7 || code == 8) return 1;
    if (code >= 3) return 0;
    return code;
}

int32_t NormaliseSmiEyeCode(int32_t code) {
    if (code >= 4) return code;
    if (code == 1) return 7;
    if (code == 2) return 5;
    if (code == 3) return 6;
    return 4;
}

// Codes 1, 7 and 8 give right (2); 2, 3, 5 and 6 give left (1); 4 and anything outside 1 to 8 give
// both (0).
int32_t ClientEyeValue(int32_t code) {
    if (code == 1 || code == 7 || code == 8) return 2;
    if (code == 4 || code <= 0 || code > 8) return 0;
    return 1;
}

// Only the last '0' is replaced, so id 12 turns "CalData.0.cal" into "CalData.12.cal". A template
// without a '0' comes back unchanged.
std::string UserFileName(const std::string& nameTemplate, int32_t userId) {
    const size_t zero = nameTemplate.rfind('0');
    if (zero == std::string::npos) return nameTemplate;
    return nameTemplate.substr(0, zero) + std::to_string(userId) + nameTemplate.substr(zero + 1);
}

std::string QualityPictureName(const std::string& base, const std::tm& t) {
    return fmt::format("{}_{:4d}-{:02d}-{:02d}_{:02d}{:02d}{:02d}.png", base, t.tm_year + 1900,
                       t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

bool IsQualityPictureName(const std::string& name) {
    static const std::regex kName(
        R"(CalData\.-?[0-9]+\.cal_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}\.png)");
    return std::regex_match(name, kName);
}

namespace {

// Rejects texts of 200 bytes or more, so an accepted text leaves room for a terminator.
std::optional<std::string> Fitting(std::string text) {
    if (text.size() >= kQualityTextBytes) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> TobiiQualityText(const std::string& fileName) {
    return Fitting(fmt::format("{{ \"filename\": \"{}\"}}", fileName));
}

std::optional<std::string> SmiQualityText(const double d[4], const std::string& fileName) {
    return Fitting(
        fmt::format("{{ \"left_eye\": {{\"dev_x\": {:0.2f}, \"dev_y\": {:0.2f}}}, "
                    "\"right_eye\": {{\"dev_x\": {:0.2f}, \"dev_y\": {:0.2f}}}, "
                    "\"filename\": \"{}\"}}",
                    d[0], d[1], d[2], d[3], fileName));
}

}  // namespace calibration_rules
