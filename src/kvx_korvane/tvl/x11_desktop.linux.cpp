/*
 * Tracks X11 connections in a process-wide registry so that one Xlib error handler can record the
 * last error code per connection, which sync_and_take_error then flushes out and clears.
 * shared_connection hands out a single lazily opened connection and holds a mutex for as long as
 * the object lives. The free functions read desktop state through a connection: primary monitor
 * geometry (cached until RandR events arrive), refresh rate from the current mode timings, the
 * active window and a window's process id from EWMH properties. activate_window asks the window
 * manager to focus a window and polls until it has.
 */
#include "kvx_korvane/tvl/x11_desktop.linux.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kvx_korvane/tvl/error_report.h"

namespace kvx_korvane::tvl::x11 {
namespace {

// Connections whose errors are recorded; Xlib's error handler is process-wide. Never destroyed:
// the shared connection closes during static destruction and still needs both.
std::mutex& registry_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<connection*>& registry() {
    static auto* connections = new std::vector<connection*>;
    return *connections;
}
// Handler that was installed before record_error; errors for displays not in the registry are
// passed on to it. Written only while registry_lock is held.
XErrorHandler previous_handler = nullptr;

}  // namespace

// Keeps only the most recent error per connection, so a later error overwrites an earlier one.
// Errors on unregistered displays go to the previous handler, or are dropped if there is none.
int record_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard guard(registry_lock());
        for (connection* conn : registry()) {
            if (conn->m_display == display) {
                conn->m_last_error = event->error_code;
                return 0;
            }
        }
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

namespace {

// Puts our handler in front again when a toolkit installed its own after us.
void install_error_handler() {
    const XErrorHandler current = XSetErrorHandler(record_error);
    // Without this check, reinstalling would store record_error as its own predecessor, and it
    // would then call itself without end for unregistered displays.
    if (current != record_error) previous_handler = current;
}

template <typename T>
struct x_free {
    void operator()(T* data) const { XFree(data); }
};

// One 32-bit-format property item of a window (a window, an atom or a cardinal).
std::optional<unsigned long> property_item(connection& conn, Window window, const char* name,
                                           Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(conn.display(), window, conn.atom(name), 0, 1, False, type, &actual_type,
                           &actual_format, &count, &remaining, &data);
    // Frees the reply on every return path; unique_ptr skips the deleter when data is null.
    std::unique_ptr<unsigned char, x_free<unsigned char>> owned(data);
    if (status != Success || actual_format != 32 || count == 0 || data == nullptr) {
        return std::nullopt;
    }
    return reinterpret_cast<unsigned long*>(data)[0];
}

}  // namespace

// Uses the display named by the DISPLAY environment variable; returns null when it cannot be
// opened.
std::unique_ptr<connection> connection::open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<connection>(new connection(display));
}

connection::connection(Display* display) : m_display(display) {
    std::lock_guard guard(registry_lock());
    install_error_handler();
    registry().push_back(this);
}

connection::~connection() {
    {
        std::lock_guard guard(registry_lock());
        std::erase(registry(), this);
    }
    XCloseDisplay(m_display);
}

// XSync blocks until the server has handled every queued request, so their errors have reached
// record_error before the exchange reads and clears the code. Returns 0 when nothing failed.
int connection::sync_and_take_error() {
    {
        std::lock_guard guard(registry_lock());
        install_error_handler();
    }
    XSync(m_display, False);
    return m_last_error.exchange(0);
}

std::string connection::error_text(int error_code) const {
    char text[256] = {};
    XGetErrorText(m_display, error_code, text, sizeof text);
    return text;
}

// If opening fails, shared stays null, m_connection is null and the next construction tries again.
shared_connection::shared_connection() {
    static std::mutex lock;
    static std::unique_ptr<connection> shared;
    m_lock = std::unique_lock(lock);
    if (!shared) shared = connection::open();
    m_connection = shared.get();
}

std::optional<XRectangle> primary_monitor(connection& conn) {
    Display* display = conn.display();
    int event_base = 0;
    int error_base = 0;
    const bool has_randr = XRRQueryExtension(display, &event_base, &error_base);
    // The flag makes sure RandR input is selected only once per connection.
    if (has_randr && !conn.m_randr_events) {
        XRRSelectInput(display, conn.root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
        conn.m_randr_events = true;
    }
    // Only RandR notifications are selected on this connection: any queued event means the
    // layout may have changed. XPending reads what has arrived without a round trip.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XRRUpdateConfiguration(&event);
        conn.m_primary.reset();
    }
    if (conn.m_primary) return conn.m_primary;

    if (has_randr) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, conn.root(), True, &count);
        std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> owned(monitors,
                                                                          &XRRFreeMonitors);
        // The first monitor is taken at once, and a primary one replaces it; after that,
        // non-primary monitors are skipped. For [A, B primary, C] the result is B.
        for (int i = 0; i < count; ++i) {
            if (monitors[i].primary || !conn.m_primary) {
                conn.m_primary =
                    XRectangle{static_cast<short>(monitors[i].x), static_cast<short>(monitors[i].y),
                               static_cast<unsigned short>(monitors[i].width),
                               static_cast<unsigned short>(monitors[i].height)};
            }
        }
    }
    // Used when RandR is missing or reports no monitors: the whole default screen at the origin.
    if (!conn.m_primary) {
        const int screen = DefaultScreen(display);
        conn.m_primary =
            XRectangle{0, 0, static_cast<unsigned short>(DisplayWidth(display, screen)),
                       static_cast<unsigned short>(DisplayHeight(display, screen))};
    }
    return conn.m_primary;
}

// Follows primary output, then its CRTC, then its current mode; any missing link gives 60 Hz.
// Nothing is cached.
double refresh_rate(connection& conn) {
    constexpr double fallback = 60.0;
    Display* display = conn.display();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, conn.root());
    if (resources == nullptr) return fallback;
    std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> owned(
        resources, &XRRFreeScreenResources);
    RROutput output = XRRGetOutputPrimary(display, conn.root());
    if (output == None && resources->noutput > 0) output = resources->outputs[0];
    if (output == None) return fallback;
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (info == nullptr) return fallback;
    // The CRTC id is copied out because info is freed on the next line.
    const RRCrtc crtc = info->crtc;
    XRRFreeOutputInfo(info);
    XRRCrtcInfo* crtc_info = crtc ? XRRGetCrtcInfo(display, resources, crtc) : nullptr;
    if (crtc_info == nullptr) return fallback;
    const RRMode mode_id = crtc_info->mode;
    XRRFreeCrtcInfo(crtc_info);
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (mode.id != mode_id || mode.hTotal == 0 || mode.vTotal == 0) continue;
        double lines = mode.vTotal;
        // Rate is dot clock over pixels per frame: 148500000 / (2200 × 1125) = 60.0. Double scan
        // doubles the line count, and interlace halves it.
        if (mode.modeFlags & RR_DoubleScan) lines *= 2;
        if (mode.modeFlags & RR_Interlace) lines /= 2;
        const double rate = static_cast<double>(mode.dotClock) / (mode.hTotal * lines);
        // A computed rate of 1 Hz or less is treated as unusable.
        return rate > 1.0 ? rate : fallback;
    }
    return fallback;
}

Window active_window(connection& conn) {
    return property_item(conn, conn.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(None);
}

std::string activate_window(connection& conn, Window window) {
    XWindowAttributes attributes;
    // Syncing takes the error left by the failed attribute query, so it is not reported by a later
    // call.
    if (window == None || !XGetWindowAttributes(conn.display(), window, &attributes)) {
        conn.sync_and_take_error();
        return conn.error_text(BadWindow);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = conn.atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source indication: a pager, which the manager obeys
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with the substructure masks so the window manager receives it, as
    // EWMH requires.
    XSendEvent(conn.display(), conn.root(), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    if (const int error = conn.sync_and_take_error()) return conn.error_text(error);

    using clock = std::chrono::steady_clock;
    // Polls every 2 ms for up to one second until the manager reports the window as active. An
    // empty string means success.
    const auto deadline = clock::now() + std::chrono::seconds(1);
    while (active_window(conn) != window) {
        if (clock::now() >= deadline) return system_error_text(ETIME);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
}

int window_process_id(connection& conn, Window window) {
    const auto pid = property_item(conn, window, "_NET_WM_PID", XA_CARDINAL);
    // -1 when the window has no _NET_WM_PID property.
    return pid ? static_cast<int>(*pid) : -1;
}

}  // namespace kvx_korvane::tvl::x11
