// The calibration's fixed rules: eye selection codes both ways, the per-user file names, the
// quality picture's name and the quality texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace calibration_rules {

// Client value (1 left, 2 right, other both) to the library's eye code.
int32_t TobiiEyeCode(int32_t clientValue);
int32_t SmiEyeCode(int32_t clientValue);
// A stored code as it is sent.
int32_t NormaliseTobiiEyeCode(int32_t code);
int32_t NormaliseSmiEyeCode(int32_t code);
// A stored code back to the client value.
int32_t ClientEyeValue(int32_t code);

// The name from a template ("CalData.0.cal"): the text up to the last "0", the user id in
// decimal, the text after it.
std::string UserFileName(const std::string& nameTemplate, int32_t userId);
inline constexpr const char* kSmiNameTemplate = "CalData.0.cal";
inline constexpr const char* kTobiiNameTemplate = "CalData.0.tcal";

// "<base>_YYYY-MM-DD_hhmmss.png" for a local time.
std::string QualityPictureName(const std::string& base, const std::tm& localTime);

// Whether a file name is one of the quality pictures' ("CalData.<id>.cal_YYYY-MM-DD_hhmmss.png"):
// the only files the quality request deletes from the folder a client names.
bool IsQualityPictureName(const std::string& name);

// The quality texts, formatted into 200 bytes; nothing when the text would not fit.
inline constexpr size_t kQualityTextBytes = 200;
std::optional<std::string> TobiiQualityText(const std::string& fileName);
std::optional<std::string> SmiQualityText(const double deviations[4], const std::string& fileName);

// Paths are limited to 260 characters, terminator included.
inline constexpr size_t kMaxPath = 260;
inline bool FitsPathLimit(const std::string& path) {
    return !path.empty() && path.size() < kMaxPath;
}

}  // namespace calibration_rules
