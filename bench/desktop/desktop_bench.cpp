// Computer access on the test desktop, each figure beside a reference measured in the same run.
// Run inside the test desktop:  tests/desktop/run-desktop.sh build/bin/desktop_bench
//
//   click: make_selection_result(left_click) until the test application reports the ButtonPress,
//          against a raw XTest button press measured the same way;
//   zoom:  time per frame (read the source, magnify, wait for the server) for 200x100 -> 400x200
//          and 960x540 -> 1920x1080, against a raw copy of the view's size; the frame rate the
//          view sustains on the main loop;
//   text:  activate_keyboard + deactivate_keyboard(commit) for 100 B and 100 KB of text.
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "desktop_test_support.h"
#include "kvx_korvane/tvl/keyboard_manager.h"
#include "kvx_korvane/tvl/selection_result.h"
#include "kvx_korvane/tvl/zoom.h"
// clang-format off
#include "kvx_korvane/tvl/x11_desktop.linux.h"
#include "kvx_korvane/tvl/zoom_view.linux.h"
#include <X11/extensions/XTest.h>
// clang-format on

namespace tvl = kvx_korvane::tvl;
using desktop_test::json;
using clock_type = std::chrono::steady_clock;

namespace {

struct summary {
    double p50_us;
    double p90_us;
    double mean_us;
};

// Takes the samples by value so sorting leaves the caller's vector alone. The p50 is the element
// at index size/2 and the p90 the one at size*9/10, so with 200 samples they are indices 100 and
// 180. At least one sample is needed; the callers here pass 200 or 20.
summary summarize(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (const double s : samples) sum += s;
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], sum / samples.size()};
}

// Elapsed steady-clock time as fractional microseconds, so sub-microsecond differences survive in
// the averages.
double micros_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

void print(const char* name, const summary& s) {
    fmt::print("  {:<44} p50 {:9.1f} us   p90 {:9.1f} us   mean {:9.1f} us\n", name, s.p50_us,
               s.p90_us, s.mean_us);
}

// The pointer is moved once to the centre of "pattern", so the tested click and the raw XTest
// press land on the same spot and differ only in how the press is made.
void bench_click(desktop_test::test_application& app) {
    constexpr int rounds = 200;
    const auto [x, y] = desktop_test::centre_of(app.geometry("pattern"));
    auto raw = tvl::x11::connection::open();
    Display* display = raw->display();
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    // Waits until the server has handled the motion, so the first timed round does not also pay
    // for the move.
    XSync(display, False);
    std::vector<double> ours;
    std::vector<double> reference;
    const auto wait_press = [&] { app.wait_event("press", "pattern"); };
    for (int i = 0; i < rounds; ++i) {  // interleaved, so that both see the same machine
        auto start = clock_type::now();
        tvl::make_selection_result(x, y, tvl::selection_result::left_click);
        wait_press();
        ours.push_back(micros_since(start));
        // Each press is followed by its release before the next timing starts, so the application
        // never sees two presses in a row and a wait cannot match an earlier event.
        app.wait_event("release", "pattern");

        start = clock_type::now();
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XFlush(display);
        wait_press();
        reference.push_back(micros_since(start));
        // The release is sent after the timing ends, so the reference counts only the press, like
        // the measured call.
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XFlush(display);
        app.wait_event("release", "pattern");
    }
    const summary o = summarize(ours);
    const summary r = summarize(reference);
    fmt::print("click, to the ButtonPress at the application ({} rounds)\n", rounds);
    print("make_selection_result(left_click)", o);
    print("raw XTest press (reference)", r);
    // A ratio above 1 means the tested click reaches the application more slowly than a bare XTest
    // press.
    fmt::print("  ratio p50 {:.2f}x   p90 {:.2f}x\n", o.p50_us / r.p50_us, o.p90_us / r.p90_us);
}

// The view is twice the source in each dimension, so 200x100 becomes 400x200 and 960x540 becomes
// 1920x1080.
void bench_zoom_frames(int source_width, int source_height) {
    constexpr int frames = 200;
    auto conn = tvl::x11::connection::open();
    const tvl::pixel_rect source{100, 100, source_width, source_height};
    const tvl::pixel_rect view{0, 0, 2 * source_width, 2 * source_height};
    tvl::magnified_view magnifier(*conn, view, source);
    magnifier.show();
    std::vector<double> ours;
    for (int i = 0; i < frames; ++i) {
        const auto start = clock_type::now();
        magnifier.render_frame();
        ours.push_back(micros_since(start));
    }
    // Reference: one server-side copy of the view's size from the screen, and the wait.
    Display* display = conn->display();
    // The pixmap uses screen 0's default depth, so a copy from the root window needs no format
    // conversion.
    const Pixmap target = XCreatePixmap(display, conn->root(), static_cast<unsigned>(view.width),
                                        static_cast<unsigned>(view.height),
                                        static_cast<unsigned>(DefaultDepth(display, 0)));
    GC gc = XCreateGC(display, target, 0, nullptr);
    // With IncludeInferiors the copy from the root takes in the contents of child windows, as a
    // screen read does.
    XSetSubwindowMode(display, gc, IncludeInferiors);
    std::vector<double> reference;
    for (int i = 0; i < frames; ++i) {
        const auto start = clock_type::now();
        XCopyArea(display, conn->root(), target, gc, 0, 0, static_cast<unsigned>(view.width),
                  static_cast<unsigned>(view.height), 0, 0);
        // XSync waits for the server to finish the copy, so each sample includes the round trip,
        // as render_frame's wait does.
        XSync(display, False);
        reference.push_back(micros_since(start));
    }
    XFreeGC(display, gc);
    XFreePixmap(display, target);
    const summary o = summarize(ours);
    const summary r = summarize(reference);
    fmt::print("zoom frame {}x{} -> {}x{} ({} frames, the view covers its source)\n", source_width,
               source_height, view.width, view.height, frames);
    print("render_frame", o);
    print("raw copy of the view's size (reference)", r);
    // Frames a second come from the median frame time: a p50 of 5000 us gives 1e6 / 5000 = 200.
    fmt::print("  ratio p50 {:.2f}x; frames a second at p50: {:.0f}\n", o.p50_us / r.p50_us,
               1e6 / o.p50_us);
}

void bench_zoom_rate() {
    tvl::zoom zoom;
    const auto rect = [](float l, float t, float r, float b) {
        return tvl::rectangle({l, t}, {r, b});
    };
    // A 960x540 area in the middle of a 1920x1080 screen is magnified onto the whole screen.
    zoom.show(rect(480, 270, 1440, 810), rect(0, 0, 1920, 1080), rect(0, 0, 1920, 1080));
    // The predicate is never true, so the main loop runs the full 300 ms as warm-up before any
    // frame is counted.
    desktop_test::run_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
    const auto first = zoom.frames_shown();
    const auto start = clock_type::now();
    desktop_test::run_main_loop_until([] { return false; }, std::chrono::seconds(3));
    const double seconds = micros_since(start) / 1e6;
    // Frames shown during the warm-up are subtracted, so only the three-second window counts.
    const auto frames = zoom.frames_shown() - first;
    zoom.hide();
    tvl::x11::shared_connection conn;
    fmt::print(
        "zoom 960x540 -> 1920x1080 on the main loop: {} frames in {:.2f} s = {:.1f} frames a "
        "second (display rate {:.1f})\n",
        frames, seconds, frames / seconds, tvl::x11::refresh_rate(*conn.get()));
}

// The sentence is 45 bytes, so 100 B takes three copies (135 bytes) cut back to 100; 100 KB is
// built the same way.
void bench_text(desktop_test::test_application& app, std::size_t bytes) {
    constexpr int rounds = 20;
    std::string text;
    while (text.size() < bytes) text += "The quick brown fox jumps over the lazy dog.\n";
    text.resize(bytes);
    app.focus("text");
    app.set_text("text", text, 0);
    tvl::keyboard_manager manager;
    // The directory holding the manager's buffer file is created before the first
    // activate_keyboard.
    std::filesystem::create_directories(manager.buffer_path().parent_path());
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto start = clock_type::now();
        const int caret = manager.activate_keyboard();
        // The caret returned by activation is handed back unchanged on deactivation.
        manager.deactivate_keyboard(caret, tvl::keyboard_manager::state::commit);
        samples.push_back(micros_since(start));
    }
    // After 20 commit round trips the application's text must still equal the original; otherwise
    // the line is labelled TEXT CHANGED.
    const bool intact = app.state("text").value("text", "") == text;
    print(
        fmt::format("activate + deactivate(commit), {} B{}", bytes, intact ? "" : " (TEXT CHANGED)")
            .c_str(),
        summarize(samples));
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / "desktop-bench";
    std::filesystem::create_directories(folder / "KVX-Korvane" / "dravel");
    ::setenv("APPDATA", folder.c_str(), 1);
    // One test application serves the click and text benches; the zoom benches do not use it.
    desktop_test::test_application app;
    bench_click(app);
    bench_zoom_frames(200, 100);
    bench_zoom_frames(960, 540);
    bench_zoom_rate();
    fmt::print("text hand-over round trip (20 rounds)\n");
    bench_text(app, 100);
    bench_text(app, 100 * 1024);
    std::filesystem::remove_all(folder);
    return 0;
}
