// The X11 pieces dravel's desktop units share: a connection that records errors instead of
// ending the program, the primary monitor, the active window and the XTest devices.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kvx_korvane::tvl::x11 {

// The failure text when no X server can be reached.
inline constexpr const char* no_display_text = "cannot open display";

// A connection to the X server named by DISPLAY. Failed requests are recorded on the
// connection (see `take_error`) instead of reaching Xlib's default handler, which would end the
// program; errors of other connections (GDK's) go on to the handler that was installed before.
class connection {
public:
    // Null when no X server can be reached.
    static std::unique_ptr<connection> open();
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // Waits until the server has handled every request, then returns the code of the last
    // failed request since the previous call (0 when none) and clears it.
    int sync_and_take_error();
    // The server's text for an error code, for example "BadWindow (invalid Window parameter)".
    std::string error_text(int error_code) const;

private:
    explicit connection(Display* display);
    friend int record_error(Display*, XErrorEvent*);

    Display* m_display;
    std::atomic<int> m_last_error{0};
    bool m_randr_events = false;
    std::optional<XRectangle> m_primary;  // cached until the server reports a change
    friend std::optional<XRectangle> primary_monitor(connection&);
};

// The process-wide connection for pointer, keyboard and window-manager requests, opened on first
// use (again after a failed attempt). `get()` is null without an X server. Holding the lease
// serialises the users of the connection across threads.
class shared_connection {
public:
    shared_connection();
    connection* get() const { return m_connection; }

private:
    std::unique_lock<std::mutex> m_lock;
    connection* m_connection;
};

// The primary monitor in root-window pixels (XRandR's primary, else its first monitor, else the
// whole screen). Cached, and read again once the server reports a change of the screen layout.
std::optional<XRectangle> primary_monitor(connection& conn);

// The display's refresh rate in frames per second (the primary monitor's mode), 60 when the
// server reports none.
double refresh_rate(connection& conn);

// The window the window manager reports as active (_NET_ACTIVE_WINDOW); 0 when none.
Window active_window(connection& conn);

// Asks the window manager to activate `window` (_NET_ACTIVE_WINDOW request as a pager would) and
// waits up to one second until it reports the window active. Returns an empty text on success,
// else why it failed ("BadWindow (invalid Window parameter)", "Timer expired").
std::string activate_window(connection& conn, Window window);

// The process id a window's client announced (_NET_WM_PID); -1 when unknown.
int window_process_id(connection& conn, Window window);

}  // namespace kvx_korvane::tvl::x11
