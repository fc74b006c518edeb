// The calibration quality pictures, written as PNG files: the Tobii picture drawn from the
// result points, and the SMI tracker's own picture turned upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "EyegazeRecords.h"

namespace calibration_picture {

inline constexpr int kTobiiWidth = 740;
inline constexpr int kTobiiHeight = 522;

// 740 x 522, 24 bits a pixel, anti-aliased: a grey field (0, 0, 739, 521); per point a white
// circle of diameter 20 and a red one of diameter 6 on the target, a green circle of diameter 10
// on the left eye's point (unless the eye code is 1, the right eye only) and a blue one on the
// right eye's point (unless it is 2), each eye only when its status is valid and its point is
// not (0, 0). False when the file cannot be written.
bool WriteTobiiPicture(const TobiiCalibrationPoint* points, size_t count, int32_t tobiiEyeCode,
                       const std::string& path);

// Whether the tracker's picture can be read: both sides above 0 and at most 16384, bytes
// present, and at least as many as its rows take (rows padded to a multiple of 4 bytes).
bool IsReadableSmiPicture(const SmiCalibrationImage& image);

// The tracker's picture (24-bit, BMP row order) as a PNG of the same size whose top row is the
// first row of the bytes: the BMP turned by 180 degrees and flipped horizontally. False when
// the picture cannot be read or the file cannot be written.
bool WriteSmiPicture(const SmiCalibrationImage& image, const std::string& path);

}  // namespace calibration_picture
