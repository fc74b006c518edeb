/*
 * Converts one camera picture of one grey byte per pixel into a PNG, and parses the tool's command
 * line into Options. WritePng widens each byte into a Cairo RGB24 image and writes it through a
 * temporary file, and ParseArguments reads the option words and the single output path, checking
 * numbers with the local Seconds helper.
 */
#include "CameraPng.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace eyegaze_camera {

bool WritePng(const uint8_t* pixels, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    // Flushed before the pixel memory is written directly and marked dirty after it, so Cairo sees
    // the direct writes.
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are addressed by Cairo's stride, which can be wider than kWidth * 4 bytes.
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t grey = pixels[y * kWidth + x];
            // RGB24 keeps each pixel in 32 bits with the top byte unused, and the grey byte goes
            // into red, green and blue, so grey 0x80 becomes 0x00808080.
            row[x] = (grey << 16) | (grey << 8) | grey;
        }
    }
    cairo_surface_mark_dirty(surface);
    const std::string partial = path + ".part";
    const bool written =
        cairo_surface_write_to_png(surface, partial.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // On a failed write or rename the partial file is deleted, and `path` keeps whatever it held
    // before.
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

namespace {

std::optional<double> Seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Accepts only a finite, non-negative number that uses the whole text: "2.5" gives 2.5, while
    // "2s", "", "-1", "inf" and "nan" give nothing.
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Options> ParseArguments(const std::vector<std::string>& args, std::string& error) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The next word is taken as the value whatever it is, so "--wait --count" makes "--count"
        // the value, and it fails as not a number.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--wait" || arg == "--interval" || arg == "--count" || arg == "--section" ||
            arg == "--event") {
            if (!hasValue) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            const std::string& value = args[++i];
            if (arg == "--section" || arg == "--event") {
                (arg == "--section" ? options.section : options.readyEvent) = value;
                continue;
            }
            const auto number = Seconds(value);
            // --count goes through the same check and must also be whole: "3" gives 3, while "2.5"
            // and "-1" are refused.
            if (!number || (arg == "--count" && *number != std::floor(*number))) {
                error = "not a usable number for " + arg + ": " + value;
                return std::nullopt;
            }
            if (arg == "--wait") options.waitSeconds = *number;
            if (arg == "--interval") options.intervalSeconds = *number;
            if (arg == "--count") options.count = static_cast<int>(*number);
        } else if (arg.starts_with("--")) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (options.output.empty()) {
            options.output = arg;
        } else {
            error = "more than one output file";
            return std::nullopt;
        }
    }
    if (options.output.empty()) {
        error = "no output file";
        return std::nullopt;
    }
    return options;
}

}  // namespace eyegaze_camera
