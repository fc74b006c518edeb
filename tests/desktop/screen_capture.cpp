/*
 * Reads pixels of the X root window into a screen_image and writes such images as PNG files
 * through cairo. Each capture opens its own X connection and closes it before returning.
 * capture_whole_screen asks for the default screen's size and hands the full rectangle to
 * capture_screen. save_png picks a path under a screenshots folder and delegates to write_png.
 */
#include "screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

namespace desktop_test {

screen_image capture_screen(int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw std::runtime_error("no X display");
    screen_image result{width, height, {}};
    // A zero or negative size returns the requested width and height with no pixels, without
    // asking the server.
    if (width <= 0 || height <= 0) {
        XCloseDisplay(display);
        return result;
    }
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    result.pixels.reserve(static_cast<std::size_t>(width * height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Pixels go in row by row, matching screen_image::at; the mask keeps only the low 24
            // bits, so anything above the colour never reaches the image.
            result.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) &
                                    0xffffff);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return result;
}

screen_image capture_whole_screen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw std::runtime_error("no X display");
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    return capture_screen(0, 0, width, height);
}

std::filesystem::path save_png(const screen_image& image, const std::string& name) {
    std::filesystem::create_directories("screenshots");
    const auto path = std::filesystem::absolute("screenshots") / (name + ".png");
    write_png(image, path);
    return path;
}

bool write_png(const screen_image& image, const std::filesystem::path& path) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    auto* data = cairo_image_surface_get_data(surface);
    // Rows are addressed by cairo's stride, which can exceed width times 4; an RGB24 pixel is a
    // native-endian 32-bit word with the top byte unused, so 0xRRGGBB values copy straight in.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < image.width; ++x) row[x] = image.at(x, y);
    }
    // Needed after writing the buffer directly, before cairo reads the surface.
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace desktop_test
