// The eye tracker's camera picture as a PNG file: 496 x 300 grey pixels, one byte each, rows
// top first, as the service leaves them in its shared memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace eyegaze_camera {

inline constexpr int kWidth = 496;
inline constexpr int kHeight = 300;

// Writes the picture to `path` (through a temporary file renamed over it, so a viewer never
// sees half a file). False when it cannot be written.
bool WritePng(const uint8_t* pixels, const std::string& path);

struct Options {
    std::string output;
    double waitSeconds = 0.0;      // wait this long for a new picture; 0: take what is there
    double intervalSeconds = 0.0;  // refresh the file this often; 0: once
    int count = 0;                 // with an interval: stop after this many pictures; 0: never
    std::string section = "KVXEGCAMERAIMAGE";
    std::string readyEvent = "KVXEGImageReady";
};

// Nothing (and `error` set) for arguments that cannot be used.
std::optional<Options> ParseArguments(const std::vector<std::string>& args, std::string& error);

inline constexpr const char* kUsageText =
    "usage: eyegaze-camera [--wait SECONDS] [--interval SECONDS [--count N]] OUTPUT.png\n"
    "Writes what the eye tracker's camera sees (shared memory KVXEGCAMERAIMAGE) as a PNG.\n"
    "  --wait S      wait up to S seconds for a new picture first (exit code 3 if none)\n"
    "  --interval S  keep the file fresh: the next picture every S seconds\n"
    "  --count N     with --interval, stop after N pictures\n"
    "  --section NAME, --event NAME   other shared memory and ready flag names\n";

}  // namespace eyegaze_camera
