/*
 * Runs the zoom view on X11 with one connection, one magnified_view and a hand-made GLib frame
 * source. The constructor opens the connection and checks the server's extensions once. show turns
 * the float rectangles into root pixels, then creates or moves the view, maps it, draws one frame
 * at once and attaches the frame source to the calling thread's default context. Each dispatch
 * draws and counts a frame. hide, which the destructor also calls, destroys the source, which
 * holds a raw pointer to the implementation, and then releases the view.
 */
#include "kvx_korvane/tvl/zoom.h"

#include <fmt/format.h>
#include <glib.h>

#include <optional>

#include "kvx_korvane/tvl/error_report.h"
#include "kvx_korvane/tvl/zoom_view.linux.h"

namespace kvx_korvane::tvl {
namespace {

constexpr const char* unit = "zoom.linux";

// A GLib source that becomes ready once per display frame: the view is redrawn at the display's
// rate by whatever main loop runs the caller's context (GTK's in dravel).
struct frame_source {
    // GSource must come first: GLib allocates sizeof(frame_source) in g_source_new, and the
    // GSource* it hands back is cast to reach the extra fields.
    GSource base;
    void (*on_frame)(void*);
    void* owner;
    // Both are microseconds on the monotonic clock that g_get_monotonic_time and g_source_get_time
    // report.
    gint64 period_us;
    gint64 next_us;
};

gboolean dispatch_frame(GSource* source, GSourceFunc, gpointer) {
    auto* frame = reinterpret_cast<frame_source*>(source);
    frame->on_frame(frame->owner);
    const gint64 now = g_source_get_time(source);
    // Example at 60 Hz (period 16666): a frame due at 1000000 that runs at 1005000 schedules
    // 1016666; one that runs at 1040000 finds 1016666 already past and schedules 1056666.
    frame->next_us += frame->period_us;
    // A late frame does not make the following ones hurry: the schedule starts again from now.
    if (frame->next_us <= now) frame->next_us = now + frame->period_us;
    g_source_set_ready_time(source, frame->next_us);
    return G_SOURCE_CONTINUE;
}

// Only dispatch is set, so with no prepare or check the source wakes by its ready time alone.
GSourceFuncs frame_source_functions = {nullptr, nullptr, dispatch_frame, nullptr, nullptr, nullptr};

}  // namespace

struct zoom::implementation {
    std::unique_ptr<x11::connection> connection = x11::connection::open();
    std::unique_ptr<magnified_view> view;
    GSource* timer = nullptr;
    std::uint64_t frames = 0;
    bool initialised = false;

    implementation() {
        // False both without an X server and when the server lacks an extension; every later show
        // then only logs.
        initialised = connection && magnified_view::supported(*connection);
        if (!initialised) log_as("MagInitialize failed!", unit);
    }

    ~implementation() { hide(); }

    // Static with a void* parameter so it fits frame_source::on_frame; frames counts only frames
    // that were actually rendered.
    static void draw_frame(void* self) {
        auto* zoom = static_cast<implementation*>(self);
        if (!zoom->view) return;
        zoom->view->render_frame();
        ++zoom->frames;
    }

    void start_frames() {
        // A second show keeps the running source, so the refresh rate is read only on the first
        // show after a hide.
        if (timer) return;
        const double rate = x11::refresh_rate(*connection);
        timer = g_source_new(&frame_source_functions, sizeof(frame_source));
        auto* frame = reinterpret_cast<frame_source*>(timer);
        frame->on_frame = &draw_frame;
        frame->owner = this;
        // Example: a rate of 60 gives a period of 16666 us, truncated.
        frame->period_us = static_cast<gint64>(1e6 / rate);
        // The first timed frame comes one period from now, because show has just drawn one itself.
        frame->next_us = g_get_monotonic_time() + frame->period_us;
        g_source_set_ready_time(timer, frame->next_us);
        g_source_set_name(timer, "zoom frames");
        g_source_attach(timer, g_main_context_get_thread_default());
    }

    void show(rectangle source, rectangle magnifier, rectangle host) {
        // Screen coordinates start at the primary monitor's corner.
        XRectangle primary{};
        // Without a connection or a known monitor the offset stays at 0, 0.
        if (connection) primary = x11::primary_monitor(*connection).value_or(primary);
        const pixel_rect host_area = offset(truncate(host), primary.x, primary.y);
        // Example: with the primary at (1920, 0) and the host at (10, 20), host_area starts at
        // (1930, 20), and a magnifier at (5, 5) lands at (1935, 25).
        const pixel_rect view_area = offset(truncate(magnifier), host_area.x, host_area.y);
        const pixel_rect source_area = offset(truncate(source), primary.x, primary.y);

        if (!initialised) {
            log_as("failed to create zoom host window", unit);
        } else if (view) {
            view->place(view_area, source_area);
        } else {
            view = std::make_unique<magnified_view>(*connection, view_area, source_area);
            if (!view->ok()) {
                // Dropping the failed view makes the next show try to create it again.
                view.reset();
                log_as("failed to create zoom host window", unit);
                log_as("failed to create zoom window", unit);
            }
        }
        log_as(fmt::format("source rect left: {} | top: {} | right: {} | bottom: {}", source.left(),
                           source.top(), source.right(), source.bottom()),
               unit);
        // No blurred backdrop behind the view: X11 has no such window attribute.
        if (!view) return;
        view->show();
        draw_frame(this);
        start_frames();
    }

    void hide() {
        if (timer) {
            // Destroying detaches the source from its context; the unref then drops the reference
            // g_source_new returned.
            g_source_destroy(timer);
            g_source_unref(timer);
            timer = nullptr;
        }
        view.reset();
    }
};

// Construction always succeeds, even without an X server; a later show only logs in that case.
zoom::zoom() : m_implementation(std::make_unique<implementation>()) {}
zoom::~zoom() = default;

void zoom::show(rectangle source, rectangle magnifier, rectangle host) {
    m_implementation->show(source, magnifier, host);
}

void zoom::hide() {
    m_implementation->hide();
}

std::uint64_t zoom::frames_shown() const {
    return m_implementation->frames;
}

}  // namespace kvx_korvane::tvl
