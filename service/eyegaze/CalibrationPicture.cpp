/*
 * Draws the calibration quality pictures with cairo on 24-bit RGB image surfaces and saves them as
 * PNG files. The Tobii picture is painted from normalised result points through Circle. The SMI
 * picture is copied pixel by pixel from the tracker's BGR rows, but only after
 * IsReadableSmiPicture has checked its size. Both end in Save, and the unique_ptr deleters release
 * the surface and context on every return.
 */
#include "CalibrationPicture.h"

#include <cairo.h>

#include <cmath>
#include <memory>

namespace calibration_picture {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Bounds each side of an SMI picture so that the stride times height product in
// IsReadableSmiPicture stays within size_t, even where it is 32 bits.
constexpr int kMaxSide = 16384;

// A filled circle of `diameter` whose bounding square's upper-left corner is at the centre
// minus half the diameter, truncated to whole pixels.
void Circle(cairo_t* cr, double centreX, double centreY, int diameter, double r, double g,
            double b) {
    // The integer halving and truncation put the circle on whole pixels. A centre of 370.7 with
    // diameter 20 gives left 360, so the arc is centred at 370.0.
    const int left = static_cast<int>(centreX - diameter / 2);
    const int top = static_cast<int>(centreY - diameter / 2);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_new_path(cr);
    cairo_arc(cr, left + diameter / 2.0, top + diameter / 2.0, diameter / 2.0, 0.0, 2.0 * M_PI);
    cairo_fill(cr);
}

bool Save(cairo_surface_t* surface, const std::string& path) {
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Bytes per stored row of a 24-bit picture: three a pixel, rounded up to a multiple of four. Width
// 5 gives 15, which rounds to 16.
size_t StrideOf(int width) {
    return (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
}

}  // namespace

bool WriteTobiiPicture(const TobiiCalibrationPoint* points, size_t count, int32_t tobiiEyeCode,
                       const std::string& path) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTobiiWidth, kTobiiHeight),
                    cairo_surface_destroy);
    // A surface that could not be created comes back as an error object rather than null, so its
    // status is checked before drawing.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    Context cr(cairo_create(surface.get()), cairo_destroy);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_source_rgb(cr.get(), 0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0);
    cairo_rectangle(cr.get(), 0, 0, kTobiiWidth - 1, kTobiiHeight - 1);
    cairo_fill(cr.get());
    for (size_t i = 0; i < count; ++i) {
        const TobiiCalibrationPoint& p = points[i];
        // Point coordinates are fractions of the picture: fX 0.5 lands on x 370, and fY 0.25 on y
        // 130.5.
        const double x = static_cast<double>(p.fX) * kTobiiWidth;
        const double y = static_cast<double>(p.fY) * kTobiiHeight;
        // Marks are drawn in order, so the red centre lies on the white ring, the eye marks lie
        // over both, and later points cover earlier ones.
        Circle(cr.get(), x, y, 20, 1.0, 1.0, 1.0);
        Circle(cr.get(), x, y, 6, 1.0, 0.0, 0.0);
        if (tobiiEyeCode != 1 && p.iLeftStatus == kCalibrationEyeValid &&
            !(p.fLeftX == 0.0f && p.fLeftY == 0.0f))
            Circle(cr.get(), static_cast<double>(p.fLeftX) * kTobiiWidth,
                   static_cast<double>(p.fLeftY) * kTobiiHeight, 10, 0.0, 1.0, 0.0);
        if (tobiiEyeCode != 2 && p.iRightStatus == kCalibrationEyeValid &&
            !(p.fRightX == 0.0f && p.fRightY == 0.0f))
            Circle(cr.get(), static_cast<double>(p.fRightX) * kTobiiWidth,
                   static_cast<double>(p.fRightY) * kTobiiHeight, 10, 0.0, 0.0, 1.0);
    }
    return Save(surface.get(), path);
}

bool IsReadableSmiPicture(const SmiCalibrationImage& image) {
    if (image.pData == nullptr) return false;
    if (image.iWidth <= 0 || image.iHeight <= 0) return false;
    if (image.iWidth > kMaxSide || image.iHeight > kMaxSide) return false;
    return StrideOf(image.iWidth) * static_cast<size_t>(image.iHeight) <= image.uByteCount;
}

bool WriteSmiPicture(const SmiCalibrationImage& image, const std::string& path) {
    if (!IsReadableSmiPicture(image)) return false;
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.iWidth, image.iHeight),
                    cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    // cairo needs a flush before its pixel data is written directly, and the mark_dirty after the
    // loop tells it the data changed.
    cairo_surface_flush(surface.get());
    unsigned char* target = cairo_image_surface_get_data(surface.get());
    // The surface's stride can differ from the BMP stride, so source and target rows are addressed
    // separately.
    const int targetStride = cairo_image_surface_get_stride(surface.get());
    const size_t sourceStride = StrideOf(image.iWidth);
    // Upright, the BMP's first stored row is its bottom one; turned by 180 degrees and flipped
    // horizontally it is on top again.
    for (int y = 0; y < image.iHeight; ++y) {
        const uint8_t* source = image.pData + sourceStride * static_cast<size_t>(y);
        uint32_t* row = reinterpret_cast<uint32_t*>(target + static_cast<size_t>(targetStride) * y);
        for (int x = 0; x < image.iWidth; ++x) {
            const uint8_t* bgr = source + static_cast<size_t>(x) * 3;
            // RGB24 keeps each pixel in a native 32-bit word with red in bits 16 to 23, green in 8
            // to 15 and blue in 0 to 7. The BMP's blue, green, red bytes are therefore reordered
            // into place.
            row[x] = (uint32_t{bgr[2]} << 16) | (uint32_t{bgr[1]} << 8) | uint32_t{bgr[0]};
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return Save(surface.get(), path);
}

}  // namespace calibration_picture
