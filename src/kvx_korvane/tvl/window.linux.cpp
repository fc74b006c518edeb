// The overlay window on X11: a GTK toplevel with an RGBA visual over the whole monitor, a WebKit
// view with a transparent background that shows the toolbar page, a Cairo surface for highlight
// shapes above it, click-through outside the page's clickable regions (X11 input shape), the
// Velora link as X11 client messages, and the supervision of the selection program.
#include "kvx_korvane/tvl/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kvx_korvane/tvl/application.h"
#include "kvx_korvane/tvl/color_shapes.h"
#include "kvx_korvane/tvl/error_report.h"
#include "kvx_korvane/tvl/keyboard_manager.h"
#include "kvx_korvane/tvl/known_folders.h"
#include "kvx_korvane/tvl/locale_utils.h"
#include "kvx_korvane/tvl/logging.h"
#include "kvx_korvane/tvl/page_settings.h"
#include "kvx_korvane/tvl/process_utils.h"
#include "kvx_korvane/tvl/restart_limit.h"
#include "kvx_korvane/tvl/selection_ipc_channel.h"
#include "kvx_korvane/tvl/selection_result.h"
#include "kvx_korvane/tvl/settings_utils.h"
#include "kvx_korvane/tvl/velora_link.h"
#include "kvx_korvane/tvl/web_message_logic.h"
#include "kvx_korvane/tvl/zoom.h"
// The X11 headers come last: they define macros (None, Status) that the headers above use as
// names.
// clang-format off
#include "kvx_korvane/tvl/x11_desktop.linux.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
// clang-format on

namespace kvx_korvane::tvl {
namespace {

// The unit name passed with every log_and_throw and log_as call of this file.
constexpr const char* unit = "window.linux";
// Three things must agree: this name, the messageHandlers name in bridge_script, and the detail of
// the "script-message-received::dravel" signal. If one changes without the others, the page's
// messages stop arriving.
constexpr const char* bridge_name = "dravel";
// 40 attempts 500 ms apart give the settings delivery about 20 seconds to see the selection
// program connect.
constexpr int settings_attempts = 40;
constexpr std::chrono::milliseconds settings_attempt_interval{500};

// Gives the page the web view bridge it is written for: window.chrome.webview.postMessage(...)
// sends the message as JSON text; addEventListener('message', ...) is accepted.
constexpr const char* bridge_script = R"js((function () {
  if (window.chrome && window.chrome.webview) return;
  const handler = window.webkit.messageHandlers.dravel;
  const listeners = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) { handler.postMessage(JSON.stringify(message)); },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener);
      if (at >= 0) listeners.splice(at, 1);
    },
  };
})();)js";

// The window messages of the overlay, handled one at a time on the main thread.
enum class message {
    close,              // close the window (console events, end of session, the manager)
    minimized,          // the window was iconified
    restored,           // the window was de-iconified
    shown,              // the window was mapped
    default_gui_state,  // the selection program asked for the default GUI state
    keyboard_closed,    // Velora closed its keyboard
};

// The names are used only in dispatch's failure logs. The final return covers values outside the
// enumerators.
const char* message_name(message kind) {
    switch (kind) {
        case message::close:
            return "close";
        case message::minimized:
            return "minimize";
        case message::restored:
            return "restore";
        case message::shown:
            return "show";
        case message::default_gui_state:
            return "default GUI state";
        case message::keyboard_closed:
            return "keyboard closed";
    }
    return "unknown";
}

// Console control events arrive as signals; the handler only writes the signal number to a pipe
// that the main loop watches.
int g_signal_pipe[2] = {-1, -1};

// This runs inside a signal handler, so it does nothing but write. errno is saved and restored so
// the interrupted code keeps its own errno. The write end is non-blocking, so a full pipe drops
// the byte rather than blocking the handler.
void on_console_signal(int signal_number) {
    // The signal number is cut to one byte. SIGINT, SIGQUIT, SIGHUP and SIGTERM all fit.
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    const int saved = errno;
    [[maybe_unused]] const auto written = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

// Entry i matches previous_actions[i]; both install and remove loop over exactly these four.
constexpr int console_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Prefers the UTF-8 _NET_WM_NAME (at most 1024 32-bit units, that is 4096 bytes) and falls back to
// the legacy WM_NAME through XFetchName. Returns an empty string when neither is set.
std::string window_title(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == utf8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    // The buffer is freed even when the property had another type and was not used.
    if (data != nullptr) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    // XFetchName returns zero when WM_NAME is missing, and the title then stays empty.
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// Only the class part of WM_CLASS is returned; the instance name is read, freed and dropped.
std::string window_class(Display* display, Window window) {
    XClassHint hint{};
    std::string result;
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_class != nullptr) result = hint.res_class;
        // Both strings come from Xlib and must be freed with XFree whether or not they are used.
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    return result;
}

// A client window (one with WM_STATE, or a top-level child when no window manager runs) whose
// title, and class when given, match; searched below the root through the managers' frames.
Window find_client_window(Display* display, const std::string& class_name, const std::string& title,
                          Window skip = None) {
    // The search is depth-first over an explicit stack of (window, depth) pairs. Depth 0 holds the
    // root's children. Windows are queried down to depth 3, so the search looks four levels below
    // the root, enough to reach clients inside managers' frames.
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    std::vector<std::pair<Window, int>> pending{{DefaultRootWindow(display), 0}};
    while (!pending.empty()) {
        const auto [parent, depth] = pending.back();
        pending.pop_back();
        Window root_return = None;
        Window parent_return = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) {
            continue;
        }
        for (unsigned int i = 0; i < count; ++i) {
            const Window child = children[i];
            // The skipped window's subtree is not searched either, because the continue comes
            // before the push.
            if (child == skip) continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, child, wm_state, 0, 2, False, AnyPropertyType, &type,
                               &format, &items, &after, &data);
            if (data != nullptr) XFree(data);
            // A window counts as a client when it carries WM_STATE of any type, or when it sits
            // directly under the root (no window manager). Windows that do not match are still
            // descended into.
            const bool is_client = type != None || depth == 0;
            if (is_client && window_title(display, child) == title &&
                (class_name.empty() || window_class(display, child) == class_name)) {
                // The children array is freed on the early return as well as at the end of each
                // level.
                XFree(children);
                return child;
            }
            // Each child is pushed for further search, whether or not it was a client.
            if (depth < 3) pending.push_back({child, depth + 1});
        }
        if (children != nullptr) XFree(children);
    }
    return None;
}

// True when the window is iconified (ICCCM IconicState) or not viewable.
bool window_is_minimized(Display* display, Window window) {
    // ICCCM's WM_STATE holds the state as its first 32-bit item; IconicState means minimized.
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(display, window, wm_state, 0, 2, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && items >= 1 && format == 32) {
        // Xlib returns format-32 property data as an array of long, whatever the size of long.
        iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    }
    if (data != nullptr) XFree(data);
    if (iconic) return true;
    XWindowAttributes attributes{};
    // A failed attribute query counts as minimized, so a vanished window is treated as not shown.
    if (!XGetWindowAttributes(display, window, &attributes)) return true;
    return attributes.map_state != IsViewable;
}

// Reads up to 4096 CARDINAL items as longs. The result is empty when the property is missing, of
// another type or not format 32.
std::vector<long> cardinal_property(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* longs = reinterpret_cast<long*>(data);
        values.assign(longs, longs + items);
    }
    if (data != nullptr) XFree(data);
    return values;
}

// The Xft.dpi resource of the X server; 96 when it has none.
float server_dpi(Display* display) {
    // Null when the server has no RESOURCE_MANAGER string; the default 96 then applies.
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return 96.0f;
    // Xrm must be initialized before a database is built from the string.
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 96.0f;
    char* type = nullptr;
    XrmValue value{};
    float dpi = 96.0f;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // strtof reads the leading number. Zero, a negative value or unparsable text keep 96. For
        // example, "144" gives dpi 144, which is a scale of 1.5.
        const float parsed = std::strtof(value.addr, nullptr);
        if (parsed > 0.0f) dpi = parsed;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

// The program's folder, from the executable's own path.
std::filesystem::path executable_path() {
    // Reads the /proc symlink to the running executable. Callers take filename() or parent_path()
    // from the result.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) log_and_throw(error.message(), unit);
    return path;
}

}  // namespace

// Holds all state of one overlay. GTK, X11 and drawing work happens on the main loop's thread.
// Three workers run beside it: channel_thread runs the channel, poll_thread turns channel messages
// into posted window messages, and republish_task delivers settings until the selection program
// connects.
struct window::implementation {
    // The one implementation that may receive posted messages (posted messages outliving it are
    // dropped).
    static inline std::atomic<implementation*> current{nullptr};

    // Shown by show_magnifier, hidden on "clear-zoom-overlay" and on close.
    zoom zoom_component;
    std::string class_name;
    std::string title;
    GtkWidget* gtk_window = nullptr;
    // A vertical box holding the web view; its after-draw handler paints the shape surface over
    // the page.
    GtkWidget* layers = nullptr;
    // The same widget as layers, under the name used for queued redraws after painting.
    GtkWidget* drawing_area = nullptr;
    WebKitWebView* web_view = nullptr;
    // In screen pixels, from the page's last "notify-selection-process-gui-location". These are
    // the only places where the overlay takes clicks.
    std::vector<screen_rect> clickable_regions;
    // Given back to the window manager on close.
    screen_rect startup_work_area;
    // The area last set through set_work_area, or read at start. Magnifier rectangles are offset
    // by its left and top.
    screen_rect work_area;
    screen_rect monitor_area;
    // Set by show_magnifier and read by click_zoom_overlay; both stay zero until the magnifier has
    // been shown once.
    screen_rect magnifier_source_rect;
    screen_rect magnifier_view_rect;
    // The root pointer position at the last "get-focused-panel-for-scroll"; wheel notches are sent
    // there. (0, 0) until then.
    int scroll_x = 0;
    int scroll_y = 0;
    // The monitor's right and bottom edges, not its size, because the window and surface start at
    // the screen origin. A monitor at x = 1920 and 1920 wide gives 3840.
    int width = 0;
    int height = 0;
    // An ARGB32 image as large as width × height holding the highlight shapes in screen pixels.
    cairo_surface_t* surface = nullptr;
    cairo_region_t* painted_region = cairo_region_create();  // pixels the last frame drew on
    // While true, the input shape is empty; set by resize(false) and briefly by scroll.
    bool surface_hidden = false;
    // From DRAVEL_DPI or Xft.dpi. dpi / 96 is the factor between page units and screen pixels.
    float dpi = 96.0f;
    std::unique_ptr<selection_ipc_channel> channel;
    std::thread channel_thread;
    std::thread poll_thread;
    selection_result current_selection_result = selection_result::none;
    // Only the program this overlay started. The supervisor restarts it only while this is set;
    // shutdown clears it.
    process_id selection_process_id = no_process;
    std::string selection_exe_path;
    // The selection program is started again when it ends without being asked to, at most
    // restart_limit::default_most times a minute.
    restart_limit selection_restarts;
    // Source id of the 200 ms supervision timer, removed by stop_workers.
    guint supervision_timer = 0;
    // What the page said last, given again to a restarted selection program.
    std::string last_gui_location;
    // The page's selection options, kept across restarts in page_settings.json.
    selection_options page_options;
    // Stays null when construction throws; every use checks it first.
    std::unique_ptr<keyboard_manager> keyboard;
    bool republish_settings_on_show = true;
    // Set at the end of create(); minimize and restore messages, and the settings delivery on map,
    // are ignored until then.
    std::atomic<bool> initialized{false};
    // At most one delivery task at a time. The caller sets the flag and the task clears it when it
    // ends.
    std::atomic<bool> republish_pending{false};

    // The settings-delivery task and its early end when the window goes.
    std::thread republish_task;
    std::mutex republish_lock;
    std::condition_variable republish_wake;
    // Guarded by republish_lock. Once true, no new task starts and a waiting task ends at once.
    bool republish_cancelled = false;

    // Created by run_event_loop; close() quits it.
    GMainLoop* loop = nullptr;
    guint signal_watch = 0;
    // One saved action per entry of console_signals, restored when the handler is removed.
    struct sigaction previous_actions[4]{};
    // While true, the supervisor does not restart the program and paint does not show the surface
    // again.
    bool iconified = false;
    // Set once by close(); later close messages and window state changes are ignored.
    bool closing = false;
    Display* display = nullptr;
    Window xid = None;
    // Interned once in create(); filter_x_event compares with it and send_to_window stamps it on
    // outgoing events.
    Atom link_atom = None;

    // The order matters. The toolkit starts first, the single-instance check runs before any
    // channel exists, then the channel and its threads start, then the keyboard, then current is
    // set and create() runs. When create() throws, the destructor does not run, so the workers are
    // stopped here; a std::thread still joinable at destruction would call std::terminate.
    explicit implementation(const options& options)
        : class_name(options.class_name),
          title(options.title),
          selection_exe_path(options.selection_exe_path),
          republish_settings_on_show(options.republish_settings_on_show) {
        // Only the X11 backend is allowed, because everything below uses Xlib handles taken from
        // the GDK display.
        gdk_set_allowed_backends("x11");
        // gtk_init_check returns false when no display can be opened.
        if (!gtk_init_check(nullptr, nullptr)) log_and_throw(x11::no_display_text, unit);
        // The class part of WM_CLASS on the overlay (set after the toolkit's own start-up,
        // which picks a class of its own).
        gdk_set_program_class(class_name.c_str());
        // The Xlib connection shared with GDK. All direct X calls of this object use it on the
        // main thread.
        display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

        // Single instance, checked before anything of this instance touches shared state (the
        // selection socket file of the running instance stays as it is).
        if (find_client_window(display, class_name, title) != None) {
            // This instance has no window yet, so any client window with the same class and title
            // belongs to another instance.
            const std::string text = fmt::format("{} already open exiting.", application_name);
            log_message(text);
            std::fputs((text + "\n").c_str(), stdout);
            std::fflush(stdout);
            // std::exit does not unwind the stack, so no destructor of this object runs; the flush
            // above keeps the printed line.
            std::exit(0);
        }

        channel = std::make_unique<selection_ipc_channel>();
        // Loading publishes the options to the channel, so the channel must already exist.
        load_page_options();
        // The channel's run loop occupies this thread until channel->stop().
        channel_thread = std::thread([this] { channel->run(); });
        poll_thread = std::thread([this] { poll_selection_messages(); });
        // If the keyboard manager cannot be built, that is logged and not fatal; keyboard stays
        // null and toggling sends -1 as the caret offset.
        try {
            keyboard = std::make_unique<keyboard_manager>();
        } catch (const std::exception& error) {
            log_message(fmt::format("The keyboard hand-over is not available: {}", error.what()));
        }
        // Set before create() so that messages posted during creation find this object.
        current = this;
        // If creation fails, the workers are stopped and current is cleared before the exception
        // reaches the caller.
        try {
            create();
        } catch (...) {
            stop_workers();
            current = nullptr;
            throw;
        }
    }

    void create() {
        // Installed first, so a console signal during the rest of creation is already turned into
        // a close message.
        install_console_handler();
        // The timer lives on the default main context and fires only while the loop runs.
        supervision_timer = g_timeout_add(
            supervision_period_ms,
            +[](gpointer self) -> gboolean {
                static_cast<implementation*>(self)->supervise_selection_process();
                return G_SOURCE_CONTINUE;
            },
            this);

        // Monitor and work area at start.
        GdkDisplay* gdk_display = gdk_display_get_default();
        // The primary monitor, else the first one. When there is neither, the geometry stays zero
        // and the monitor area is empty.
        GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_display, 0);
        GdkRectangle geometry{0, 0, 0, 0};
        if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &geometry);
        monitor_area = {geometry.x, geometry.y, geometry.x + geometry.width,
                        geometry.y + geometry.height};
        // Read after monitor_area, because read_work_area clamps to it and falls back to it.
        startup_work_area = work_area = read_work_area();
        // Width and height are measured from the screen origin, so the window and surface reach
        // the monitor's far edges.
        width = monitor_area.right;
        height = monitor_area.bottom;

        const char* dpi_override = std::getenv("DRAVEL_DPI");
        // DRAVEL_DPI wins when it parses to a positive number; "0" or text fall back to the
        // server's value. For example, DRAVEL_DPI=120 gives a scale of 1.25.
        dpi = dpi_override != nullptr && std::strtof(dpi_override, nullptr) > 0.0f
                  ? std::strtof(dpi_override, nullptr)
                  : server_dpi(display);
        log_message(fmt::format("dpi: {}", dpi));

        // The window is created before the web view, whose zoom level needs dpi from above.
        gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(gtk_window), title.c_str());
        gtk_window_set_decorated(GTK_WINDOW(gtk_window), FALSE);
        // The overlay never takes keyboard focus, so typing stays with the window the user works
        // in.
        gtk_window_set_accept_focus(GTK_WINDOW(gtk_window), FALSE);
        gtk_window_set_focus_on_map(GTK_WINDOW(gtk_window), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(gtk_window), FALSE);
        gtk_widget_set_app_paintable(gtk_window, TRUE);
        GdkScreen* screen = gtk_widget_get_screen(gtk_window);
        // Without an RGBA visual the window stays opaque. That is logged and not fatal.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(gtk_window, visual);
        } else {
            log_message("No RGBA visual: the overlay cannot be transparent on this display");
        }
        gtk_window_move(GTK_WINDOW(gtk_window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(gtk_window), width, height);
        gtk_widget_set_size_request(gtk_window, width, height);
        // Each draw first clears the whole window to fully transparent with the SOURCE operator,
        // so the desktop shows through. Returning FALSE lets the children draw on top.
        g_signal_connect(gtk_window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                             cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                             cairo_set_source_rgba(cr, 0, 0, 0, 0);
                             cairo_paint(cr);
                             return FALSE;
                         }),
                         nullptr);
        // Closing the window becomes a close message. Returning TRUE keeps GTK from destroying the
        // window here; the destructor destroys it.
        g_signal_connect(gtk_window, "delete-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                             static_cast<implementation*>(self)->dispatch(message::close, 0, 0);
                             return TRUE;
                         }),
                         this);
        // Only changes of the iconified bit produce messages; other state changes are ignored.
        g_signal_connect(gtk_window, "window-state-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) {
                             auto* impl = static_cast<implementation*>(self);
                             if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
                                 const bool now =
                                     event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
                                 impl->dispatch(now ? message::minimized : message::restored, 0, 0);
                             }
                             return FALSE;
                         }),
                         this);
        g_signal_connect(gtk_window, "map-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                             // wparam 1 marks a real map, which handle_message requires before
                             // delivering settings.
                             static_cast<implementation*>(self)->dispatch(message::shown, 1, 0);
                             return FALSE;
                         }),
                         this);

        // The box is the one child of the window and holds the web view; the shapes are drawn by
        // it, not by a widget of their own.
        layers = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(gtk_window), layers);
        create_web_view();
        gtk_box_pack_start(GTK_BOX(layers), GTK_WIDGET(web_view), TRUE, TRUE, 0);

        // Never smaller than 1×1, so an empty monitor area still yields a surface.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1),
                                             std::max(height, 1));
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            log_and_throw("Failed to create compatible bitmap!", unit);
        }
        // The shapes are painted over the page after the page itself, by the layer that holds
        // the page: no widget of their own, so they never take input.
        drawing_area = layers;
        // Connected after, so it runs once the box has drawn the web view, and the shapes cover
        // the page.
        g_signal_connect_after(layers, "draw",
                               G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                                   auto* impl = static_cast<implementation*>(self);
                                   cairo_set_source_surface(cr, impl->surface, 0, 0);
                                   cairo_paint(cr);
                                   return FALSE;
                               }),
                               this);
        gtk_widget_show_all(layers);

        // Realizing creates the X window before it is shown, so its XID exists for the event
        // filter, the input shape and the struts.
        gtk_widget_realize(gtk_window);
        GdkWindow* gdk_window = gtk_widget_get_window(gtk_window);
        xid = GDK_WINDOW_XID(gdk_window);
        link_atom = XInternAtom(display, velora_message_atom, False);
        // The filter sees raw X events for this window before GDK does; this is how Velora's
        // client messages arrive.
        gdk_window_add_filter(gdk_window, &implementation::filter_x_event, this);
        // clickable_regions is still empty here, so the overlay starts out letting every click
        // through.
        apply_input_shape();

        // Runs before the page loads, so a program left by an earlier run is gone before show()
        // starts a new one.
        remove_left_over_selection_process();
        load_page();
        // Set last, so window state messages from the steps above are ignored.
        initialized = true;
    }

    // current is cleared first, so queued posted messages are dropped rather than reaching a dying
    // object.
    ~implementation() {
        current = nullptr;
        remove_console_handler();
        keyboard.reset();
        // Workers are joined before the channel is destroyed, because every worker thread uses the
        // channel.
        stop_workers();
        channel.reset();
        if (gtk_window != nullptr) gtk_widget_destroy(gtk_window);
        if (surface != nullptr) cairo_surface_destroy(surface);
        cairo_region_destroy(painted_region);
        if (loop != nullptr) g_main_loop_unref(loop);
    }

    // The order matters. The timer goes first. Then the delivery task is cancelled under the lock
    // and woken so it ends early and can be joined. Then the channel is stopped, which ends
    // poll_thread's loop and channel->run, and both threads are joined. A second call finds
    // nothing left to stop.
    void stop_workers() {
        if (supervision_timer != 0) {
            g_source_remove(supervision_timer);
            supervision_timer = 0;
        }
        {
            // The flag is set under the lock, so a task between its check and its wait cannot miss
            // the wake-up.
            std::lock_guard lock(republish_lock);
            republish_cancelled = true;
        }
        republish_wake.notify_all();
        // Joined before the channel is stopped, so a task still publishing finds the channel
        // intact.
        if (republish_task.joinable()) republish_task.join();
        if (channel) channel->stop();
        if (poll_thread.joinable()) poll_thread.join();
        if (channel_thread.joinable()) channel_thread.join();
    }

    // ----- console control events -----

    void install_console_handler() {
        // The pipe is created once per process and kept in a global; later instances reuse it.
        // Non-blocking lets the watch's read loop end when the pipe is empty and keeps the
        // handler's write from blocking.
        if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            log_and_throw(system_error_text(errno), unit);
        }
        struct sigaction action {};
        action.sa_handler = on_console_signal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes system calls that these signals interrupt, instead of failing them
        // with EINTR.
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 4; ++i) {
            if (::sigaction(console_signals[i], &action, &previous_actions[i]) != 0) {
                log_and_throw(system_error_text(errno), unit);
            }
        }
        // The watch runs on the main loop, so closing happens on the main thread and not inside
        // the signal handler.
        signal_watch = g_unix_fd_add(
            g_signal_pipe[0], G_IO_IN,
            +[](gint fd, GIOCondition, gpointer self) -> gboolean {
                unsigned char byte = 0;
                // Every pending byte is drained and logged. Each byte dispatches close, and
                // close() returns early after the first.
                while (::read(fd, &byte, 1) == 1) {
                    auto* impl = static_cast<implementation*>(self);
                    impl->log_console_event(byte);
                    impl->dispatch(message::close, 0, 0);
                }
                return G_SOURCE_CONTINUE;
            },
            this);
    }

    // strsignal adds the signal's description, for example 15 is logged with its SIGTERM text.
    void log_console_event(int signal_number) {
        log_message(fmt::format("Console event {} ({}): closing the window", signal_number,
                                strsignal(signal_number)));
    }

    // The saved actions are restored only when the watch was installed. The pipe stays open for
    // later instances.
    void remove_console_handler() {
        if (signal_watch != 0) {
            g_source_remove(signal_watch);
            signal_watch = 0;
            for (int i = 0; i < 4; ++i)
                ::sigaction(console_signals[i], &previous_actions[i], nullptr);
        }
    }

    // ----- the web view and its bridge -----

    void create_web_view() {
        // The website data folder is named after the executable: its extension, if any, is
        // replaced, so "dravel" becomes "dravel.exe.WebView2" under the application data folder.
        const std::filesystem::path exe = executable_path();
        std::filesystem::path data_name = exe.filename();
        data_name.replace_extension(".exe.WebView2");
        const std::filesystem::path data_folder =
            app_data_folder() / "KVX-Korvane" / "dravel" / data_name;
        WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
            "base-data-directory", (data_folder / "data").c_str(), "base-cache-directory",
            (data_folder / "cache").c_str(), nullptr);
        // The context takes its own reference to the data manager, so the local one is released at
        // once.
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
        g_object_unref(data_manager);
        // The document viewer model keeps the least in memory, suited to one local page.
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // The handler is connected before the name is registered. The detail after "::" must equal
        // bridge_name.
        g_signal_connect(content, "script-message-received::dravel",
                         G_CALLBACK(&implementation::on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(content, bridge_name);
        // Injected at document start in the top frame only, so window.chrome.webview exists before
        // the page's own scripts run.
        WebKitUserScript* script =
            webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);

        // The view keeps references to the context and the content manager, so the local ones are
        // dropped below.
        web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", content, nullptr));
        g_object_unref(context);
        g_object_unref(content);
        WebKitSettings* settings = webkit_web_view_get_settings(web_view);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
        const GdkRGBA transparent{0, 0, 0, 0};
        webkit_web_view_set_background_color(web_view, &transparent);
        // The zoom level equals scale(), so page CSS pixels line up with the factor used to turn
        // page coordinates into screen pixels.
        webkit_web_view_set_zoom_level(web_view, dpi / 96.0f);
        // Returning TRUE suppresses the context menu.
        g_signal_connect(web_view, "context-menu", G_CALLBACK(+[]() { return TRUE; }), nullptr);
        g_signal_connect(
            web_view, "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
                // A failed load is only logged and printed; the page is not loaded again.
                report_page_failure(fmt::format("{} ({})", error->message, uri));
                return FALSE;
            }),
            nullptr);
        g_signal_connect(
            web_view, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                // The termination reason is logged as its numeric enum value.
                report_page_failure(fmt::format("The page's web process ended (reason {})",
                                                static_cast<int>(reason)));
            }),
            nullptr);
    }

    // Writes the text both to the log and to standard error.
    static void report_page_failure(const std::string& text) {
        log_as(text, unit);
        std::fputs((text + "\n").c_str(), stderr);
    }

    void load_page() {
        // index.html is expected next to the executable.
        const std::filesystem::path page = executable_path().parent_path() / "index.html";
        GError* error = nullptr;
        // A path that cannot be made into a file URI is reported, and no page is loaded.
        gchar* uri = g_filename_to_uri(page.c_str(), nullptr, &error);
        if (uri == nullptr) {
            const std::string text = error != nullptr ? error->message : "invalid page path";
            if (error != nullptr) g_error_free(error);
            report_page_failure(text);
            return;
        }
        webkit_web_view_load_uri(web_view, uri);
        g_free(uri);
    }

    // The bridge sends JSON.stringify'd text, so the value is normally a string. Any other value
    // is serialized to JSON, or gives empty text. Exceptions are caught here because they must not
    // cross into WebKit's C callback.
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) {
        auto* impl = static_cast<implementation*>(self);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        std::string text;
        // A string value is taken as it is, since it already holds the JSON text.
        if (jsc_value_is_string(value)) {
            gchar* chars = jsc_value_to_string(value);
            text = chars;
            g_free(chars);
        } else {
            gchar* json = jsc_value_to_json(value, 0);
            if (json != nullptr) {
                text = json;
                g_free(json);
            }
        }
        try {
            impl->handle_web_message(text);
        } catch (const std::exception& error) {
            log_message(error.what());
        } catch (...) {
            log_message("Unexpected error");
        }
    }

    // The script's result and errors are not collected, because no callback is given. Empty
    // scripts are logged and skipped.
    void run_script(const std::string& script) {
        if (script.empty()) {
            log_message(fmt::format("{} - Received an empty script to run.", application_name));
            return;
        }
        webkit_web_view_evaluate_javascript(web_view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    // ----- window messages -----

    // Handles one message; an exception escaping a handler is logged and the program goes on.
    void dispatch(message kind, long wparam, long lparam) {
        // Exceptions are caught per message, so one failing handler does not stop the main loop.
        try {
            handle_message(kind, wparam, lparam);
        } catch (const std::exception& error) {
            log_message(fmt::format("The {} message failed: {}", message_name(kind), error.what()));
        } catch (...) {
            log_message(fmt::format("The {} message failed: Unexpected error", message_name(kind)));
        }
    }

    // Queues a message for the main thread (from any thread).
    static void post(message kind, long wparam, long lparam) {
        // The copy lives on the heap until the destroy notify frees it, whether or not the message
        // was delivered.
        struct posted {
            message kind;
            long wparam;
            long lparam;
        };
        // The message is handed to the default main context, whose loop runs the callback on the
        // main thread. This is how worker threads reach GTK and WebKit.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                const auto* item = static_cast<posted*>(data);
                // current is checked when the callback runs, so messages posted while the object
                // is destroyed are dropped.
                if (implementation* impl = current.load()) {
                    impl->dispatch(item->kind, item->wparam, item->lparam);
                }
                return G_SOURCE_REMOVE;
            },
            new posted{kind, wparam, lparam},
            +[](gpointer data) { delete static_cast<posted*>(data); });
    }

    void handle_message(message kind, long wparam, long lparam) {
        switch (kind) {
            case message::close:
                close();
                break;
            case message::minimized:
                // Minimizing empties the surface and input shape, releases the selection socket
                // file and stops the selection program. The iconified flag keeps the supervisor
                // from restarting it.
                if (!initialized || closing) break;
                iconified = true;
                resize(false);
                channel->release_socket_file();
                shutdown_selection_process();
                break;
            case message::restored:
                if (!initialized || closing) break;
                iconified = false;
                // When Velora is visible, the overlay is minimized again 50 ms after the restore,
                // and nothing else restarts.
                if (velora_shown()) {
                    // Asked once the window manager has finished restoring the window (a request
                    // made while it restores may be lost).
                    g_timeout_add(
                        50,
                        +[](gpointer) -> gboolean {
                            // The timer carries no pointer and looks up current, so it does
                            // nothing once the object is gone.
                            if (implementation* impl = current.load()) {
                                gtk_window_iconify(GTK_WINDOW(impl->gtk_window));
                            }
                            return G_SOURCE_REMOVE;
                        },
                        nullptr);
                    break;
                }
                // The socket is bound again before the program starts, so the program can connect
                // to it.
                channel->rebind_now();
                start_selection_process();
                resize(true);
                // Settings go out once the program is started; the task waits for its connection.
                if (republish_settings_on_show) deliver_settings();
                break;
            case message::shown:
                apply_input_shape();
                // wparam is nonzero only from the map-event handler.
                if (initialized && !closing && wparam != 0 && republish_settings_on_show) {
                    deliver_settings();
                }
                break;
            case message::default_gui_state:
                run_script("setDefaultGuiState();");
                break;
            case message::keyboard_closed: {
                // The selection program was stopped by toggle_keyboard and is started again before
                // the keyboard result is handled.
                start_selection_process();
                // 0 maps to cancel, 0x10001 to commit_and_submit, and any other value, 1 included,
                // to commit.
                const auto state =
                    wparam == keyboard_closed_cancel   ? keyboard_manager::state::cancel
                    : wparam == keyboard_closed_submit ? keyboard_manager::state::commit_and_submit
                                                       : keyboard_manager::state::commit;
                // lparam is the caret offset, narrowed to int.
                if (keyboard) keyboard->deactivate_keyboard(static_cast<int>(lparam), state);
                break;
            }
        }
    }

    // The channel keeps the current settings to hand to the program when it connects; the task
    // then publishes them once a connection exists.
    void deliver_settings() {
        channel->remember_access_method_settings(get_access_method_settings());
        republish_settings_until_connected();
    }

    static GdkFilterReturn filter_x_event(GdkXEvent* native, GdkEvent*, gpointer self) {
        auto* impl = static_cast<implementation*>(self);
        const XEvent* event = static_cast<XEvent*>(native);
        // Only format-32 messages of the link atom carrying keyboard_closed_message are taken. All
        // other events continue to GDK.
        if (event->type == ClientMessage && event->xclient.message_type == impl->link_atom &&
            event->xclient.format == 32 && event->xclient.data.l[0] == keyboard_closed_message) {
            impl->dispatch(message::keyboard_closed, event->xclient.data.l[1],
                           event->xclient.data.l[2]);
            // Removed, so GDK does not handle the client message a second time.
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }

    // The order matters: stop the program, stop the channel, give back the startup work area, hide
    // the zoom, sync, then quit the loop. Each step that may throw is caught, so the later steps
    // still run.
    void close() {
        if (closing) return;
        closing = true;
        // What the window does as it is destroyed.
        try {
            // Done before the channel stops, while the program can still be ended normally.
            shutdown_selection_process();
        } catch (const std::exception& error) {
            log_message(error.what());
        }
        channel->stop();
        try {
            // The startup work area is restored, so the desktop regains the space the toolbar
            // reserved.
            set_work_area(startup_work_area);
        } catch (const std::exception& error) {
            log_message(error.what());
        }
        zoom_component.hide();
        // XSync makes the server apply the strut change before the loop ends.
        XSync(display, False);
        // Before the loop exists, only closing is set; run_event_loop then returns at once.
        if (loop != nullptr) g_main_loop_quit(loop);
    }

    // ----- window operations -----

    void show() {
        // The selection program starts only when Velora is absent or minimized and this overlay's
        // program is not already running.
        const Window velora = find_velora();
        if (velora == None || window_is_minimized(display, velora)) {
            if (!process_is_running(selection_process_id)) start_selection_process();
        }
        gtk_widget_show(gtk_window);
        // After showing, the window is moved to the origin again, so it covers the monitor from
        // 0,0.
        gtk_window_move(GTK_WINDOW(gtk_window), 0, 0);
    }

    int run_event_loop() {
        // A close that happened before the loop existed makes the loop unnecessary.
        if (closing) return 0;
        loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop);
        return 0;
    }

    // _NET_WORKAREA holds x, y, width, height for each desktop, indexed by _NET_CURRENT_DESKTOP
    // (desktop 0 when that is missing). For example, desktop 1 with eight values
    // 0,0,1920,1080,0,32,1920,1048 gives {0, 32, 1920, 1080}, which is then clamped to the
    // monitor.
    screen_rect read_work_area() {
        const std::vector<long> areas =
            cardinal_property(display, DefaultRootWindow(display), "_NET_WORKAREA");
        const std::vector<long> desktop =
            cardinal_property(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
        const std::size_t index = desktop.empty() ? 0 : static_cast<std::size_t>(desktop[0]);
        // Four values per desktop are needed up to the current one; with fewer, the whole monitor
        // is used.
        if (areas.size() < 4 * (index + 1)) return monitor_area;
        const long* area = &areas[4 * index];
        screen_rect rect{static_cast<int>(area[0]), static_cast<int>(area[1]),
                         static_cast<int>(area[0] + area[2]), static_cast<int>(area[1] + area[3])};
        rect.left = std::max(rect.left, monitor_area.left);
        rect.top = std::max(rect.top, monitor_area.top);
        rect.right = std::min(rect.right, monitor_area.right);
        rect.bottom = std::min(rect.bottom, monitor_area.bottom);
        // A clamp that leaves nothing, for example an area on another monitor, also falls back to
        // the monitor.
        if (rect.left >= rect.right || rect.top >= rect.bottom) return monitor_area;
        return rect;
    }

    // Reserves the space between the monitor's edges and `rect` through the window manager
    // (_NET_WM_STRUT_PARTIAL on the overlay). A rectangle that is empty or leaves the monitor is
    // refused.
    void set_work_area(const screen_rect& rect) {
        // Refuses an empty rectangle or one that reaches outside the monitor, before anything is
        // sent to the window manager.
        if (rect.left >= rect.right || rect.top >= rect.bottom || rect.left < monitor_area.left ||
            rect.top < monitor_area.top || rect.right > monitor_area.right ||
            rect.bottom > monitor_area.bottom) {
            log_and_throw(fmt::format("{}: work area {}, {}, {}, {} is not inside the monitor",
                                      system_error_text(EINVAL), rect.left, rect.top, rect.right,
                                      rect.bottom),
                          unit);
        }
        // Struts are measured from the X screen's edges, not the monitor's. On a 1920×1080 screen,
        // {0, 40, 1920, 1080} reserves 40 at the top and 0 elsewhere.
        const int screen_width = DisplayWidth(display, DefaultScreen(display));
        const int screen_height = DisplayHeight(display, DefaultScreen(display));
        long strut[12] = {};
        strut[0] = rect.left;                    // left
        strut[1] = screen_width - rect.right;    // right
        strut[2] = rect.top;                     // top
        strut[3] = screen_height - rect.bottom;  // bottom
        // Per EWMH, items 4 to 11 are the start and end of the left, right, top and bottom struts
        // along the monitor. Ends are inclusive, hence the − 1.
        strut[4] = monitor_area.top;
        strut[5] = monitor_area.bottom - 1;
        strut[6] = monitor_area.top;
        strut[7] = monitor_area.bottom - 1;
        strut[8] = monitor_area.left;
        strut[9] = monitor_area.right - 1;
        strut[10] = monitor_area.left;
        strut[11] = monitor_area.right - 1;
        // The error trap turns a failing X request into an error code instead of the default
        // handler ending the process.
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        XChangeProperty(display, xid, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut),
                        12);
        // The older _NET_WM_STRUT gets the first four values, for window managers that read only
        // that.
        XChangeProperty(display, xid, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
        XFlush(display);
        if (const int error = gdk_x11_display_error_trap_pop(gdk_display_get_default())) {
            log_and_throw(fmt::format("X error {} while setting the work area", error), unit);
        }
        // Stored only after success, so a refused or failed change leaves the old area in place.
        work_area = rect;
    }

    // The drawing surface shown at full size, or shrunk to nothing (no pixels, no input).
    void resize(bool full) {
        // Even without a GDK window the flag is kept, so the next input shape follows it.
        surface_hidden = !full;
        GdkWindow* gdk_window = gtk_widget_get_window(gtk_window);
        if (gdk_window == nullptr) return;
        if (full) {
            // A null region removes the bounding shape and shows the whole window. An empty region
            // hides every pixel.
            gdk_window_shape_combine_region(gdk_window, nullptr, 0, 0);
        } else {
            cairo_region_t* empty = cairo_region_create();
            gdk_window_shape_combine_region(gdk_window, empty, 0, 0);
            cairo_region_destroy(empty);
        }
        // The input shape depends on surface_hidden, so it is rebuilt each time.
        apply_input_shape();
    }

    // Clicks land on the overlay only inside the page's clickable regions; everywhere else they
    // reach the windows below (the X11 form of per-pixel hit testing).
    void apply_input_shape() {
        GdkWindow* gdk_window = gtk_widget_get_window(gtk_window);
        if (gdk_window == nullptr) return;
        cairo_region_t* region = cairo_region_create();
        // While hidden, the region stays empty and no click lands on the overlay.
        if (!surface_hidden) {
            for (const screen_rect& rect : clickable_regions) {
                // Empty or inverted regions are skipped.
                if (rect.right <= rect.left || rect.bottom <= rect.top) continue;
                const cairo_rectangle_int_t area{rect.left, rect.top, rect.right - rect.left,
                                                 rect.bottom - rect.top};
                cairo_region_union_rectangle(region, &area);
            }
        }
        // The union of the regions becomes the input shape; clicks outside it pass to the windows
        // below.
        gdk_window_input_shape_combine_region(gdk_window, region, 0, 0);
        // The window manager's frame around the overlay would take the clicks that the overlay
        // lets through (and keep them); it gets the same input shape.
        std::vector<XRectangle> rectangles;
        // The union is flattened to X rectangles, which hold 16-bit fields.
        const int count = cairo_region_num_rectangles(region);
        for (int i = 0; i < count; ++i) {
            cairo_rectangle_int_t area;
            cairo_region_get_rectangle(region, i, &area);
            rectangles.push_back({static_cast<short>(area.x), static_cast<short>(area.y),
                                  static_cast<unsigned short>(area.width),
                                  static_cast<unsigned short>(area.height)});
        }
        cairo_region_destroy(region);
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        Window child = xid;
        // Up to four ancestors are reshaped, stopping at the root. Each gets the shape at the
        // overlay's offset within it.
        for (int depth = 0; depth < 4; ++depth) {
            Window root_return = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int child_count = 0;
            if (!XQueryTree(display, child, &root_return, &parent, &children, &child_count)) break;
            if (children != nullptr) XFree(children);
            // A parent that is the root or missing means there is no frame above to reshape.
            if (parent == None || parent == root_return) break;
            int dx = 0;
            int dy = 0;
            Window ignored = None;
            // The offset of the overlay's origin in the parent's coordinates keeps the frame's
            // shape over the same pixels.
            XTranslateCoordinates(display, xid, parent, 0, 0, &dx, &dy, &ignored);
            XShapeCombineRectangles(display, parent, ShapeInput, dx, dy, rectangles.data(),
                                    static_cast<int>(rectangles.size()), ShapeSet, Unsorted);
            child = parent;
        }
        // X errors here are ignored, for example a frame that vanished between the query and the
        // shape call.
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        gdk_display_flush(gdk_display_get_default());
    }

    // Velora is found by title alone, with any class, skipping the overlay's own window.
    Window find_velora() { return find_client_window(display, "", velora_window_title, xid); }

    // Present and neither minimized nor unmapped.
    bool velora_shown() {
        const Window velora = find_velora();
        return velora != None && !window_is_minimized(display, velora);
    }

    // Builds the client message in the layout described in velora_link.h, with the overlay's XID
    // as the sender. Throws when the X server reports an error.
    void send_to_window(Window target, long message_value, long wparam, long lparam) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = link_atom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = message_value;
        event.xclient.data.l[1] = wparam;
        event.xclient.data.l[2] = lparam;
        event.xclient.data.l[3] = static_cast<long>(xid);
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        // With propagate False and an empty mask, the event goes to the client that created the
        // target window.
        XSendEvent(display, target, False, NoEventMask, &event);
        // XSync makes any error for this request arrive inside the trap.
        XSync(display, False);
        if (const int error = gdk_x11_display_error_trap_pop(gdk_display_get_default())) {
            log_and_throw(fmt::format("X error {} while sending to the Velora window", error),
                          unit);
        }
    }

    // Keep-above is requested and flushed at once; it does not take focus, because the window
    // refuses it.
    void bring_to_front() {
        gtk_window_set_keep_above(GTK_WINDOW(gtk_window), TRUE);
        gdk_display_flush(gdk_display_get_default());
    }

    // ----- drawing -----

    // Only the pixels that the last frame and this one cover are cleared and sent again.
    void paint(std::vector<color_shape> shapes) {
        // Shapes come in page units and are scaled by dpi / 96. For example, a rectangle from 10
        // to 20 at scale 1.5 has bounds floor(15) − 1 = 14 to ceil(30) + 1 = 31.
        const double scale = dpi / 96.0;
        cairo_region_t* drawn = cairo_region_create();
        // Each shape's pixel bounds, widened by one pixel on every side, are gathered into drawn
        // for the next frame's clearing.
        auto add_bounds = [&](double left, double top, double right, double bottom) {
            // Clamped to −1 … limit + 1, so huge or negative coordinates stay in int range.
            auto clamp = [](double value, int limit) {
                return static_cast<int>(std::clamp(value, -1.0, static_cast<double>(limit) + 1));
            };
            const int x0 = clamp(std::floor(left * scale) - 1, width);
            const int y0 = clamp(std::floor(top * scale) - 1, height);
            const int x1 = clamp(std::ceil(right * scale) + 1, width);
            const int y1 = clamp(std::ceil(bottom * scale) + 1, height);
            // Bounds that clamp to nothing add no area.
            if (x1 <= x0 || y1 <= y0) return;
            const cairo_rectangle_int_t area{x0, y0, x1 - x0, y1 - y0};
            cairo_region_union_rectangle(drawn, &area);
        };
        for (const color_shape& shape : shapes) {
            if (const auto* rect = std::get_if<color_rectangle>(&shape)) {
                add_bounds(rect->area.left(), rect->area.top(), rect->area.right(),
                           rect->area.bottom());
            } else if (const auto* ellipse = std::get_if<color_ellipse>(&shape)) {
                // fabs gives a negative radius a proper bounding box, although paint_one draws
                // nothing for it.
                add_bounds(ellipse->center_x - std::fabs(ellipse->radius_x),
                           ellipse->center_y - std::fabs(ellipse->radius_y),
                           ellipse->center_x + std::fabs(ellipse->radius_x),
                           ellipse->center_y + std::fabs(ellipse->radius_y));
            }
        }
        // Drawing is on the image surface, not the window; the layer's draw handler copies it
        // later.
        cairo_t* cr = cairo_create(surface);
        // Only the rectangles the last frame drew on are cleared to transparent with SOURCE. The
        // rest of the surface is already transparent.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        const int old_count = cairo_region_num_rectangles(painted_region);
        for (int i = 0; i < old_count; ++i) {
            cairo_rectangle_int_t area;
            cairo_region_get_rectangle(painted_region, i, &area);
            cairo_rectangle(cr, area.x, area.y, area.width, area.height);
        }
        cairo_fill(cr);
        // New shapes are blended over the cleared surface.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // The context is scaled, so the shapes are drawn in page units.
        cairo_scale(cr, scale, scale);
        for (const color_shape& shape : shapes) {
            std::visit([cr](const auto& item) { paint_one(cr, item); }, shape);
        }
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // The damage is the old and new areas together, so erased pixels and new pixels are both
        // drawn again.
        cairo_region_t* damage = cairo_region_copy(painted_region);
        cairo_region_union(damage, drawn);
        cairo_region_destroy(painted_region);
        // drawn becomes the painted region even when cairo failed, so the next frame clears it.
        painted_region = drawn;
        // A failed context is reported after the regions are updated and the damage is freed.
        if (status != CAIRO_STATUS_SUCCESS) {
            cairo_region_destroy(damage);
            log_and_throw(cairo_status_to_string(status), unit);
        }
        // Drawing shows a hidden surface again, unless the overlay is iconified.
        if (surface_hidden && !iconified) resize(true);
        // Only the damaged area of the layer is redrawn.
        gtk_widget_queue_draw_region(drawing_area, damage);
        cairo_region_destroy(damage);
        // When Velora is visible, the surface and input shape are emptied again right after the
        // redraw is queued.
        if (velora_shown()) resize(false);
    }

    // color is 0xRRGGBB; the top byte is ignored and alpha comes separately. For example, 0xFF8000
    // gives 1, 0.5, 0.
    static void set_color(cairo_t* cr, std::uint32_t color, float alpha) {
        cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                              (color & 0xFF) / 255.0, alpha);
    }

    static void paint_one(cairo_t* cr, const color_rectangle& shape) {
        set_color(cr, shape.color, shape.alpha);
        // Drawn in page units; the context's scale turns them into pixels.
        cairo_rectangle(cr, shape.area.left(), shape.area.top(),
                        shape.area.right() - shape.area.left(),
                        shape.area.bottom() - shape.area.top());
        cairo_fill(cr);
    }

    static void paint_one(cairo_t* cr, const color_ellipse& shape) {
        // A zero or negative radius draws nothing; scaling by zero would make cairo's matrix
        // non-invertible.
        if (shape.radius_x <= 0.0f || shape.radius_y <= 0.0f) return;
        set_color(cr, shape.color, shape.alpha);
        // The unit circle is scaled into the ellipse. The fill comes after the restore, so the
        // path keeps its shape and the scale goes no further.
        cairo_save(cr);
        cairo_translate(cr, shape.center_x, shape.center_y);
        cairo_scale(cr, shape.radius_x, shape.radius_y);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_fill(cr);
    }

    // ----- web messages -----

    float scale() const { return dpi / 96.0f; }

    // parse(text, nullptr, true, false): no callback, exceptions on bad JSON, comments not
    // allowed. Bad JSON, a missing member or a wrong type throws, and on_script_message logs it.
    // Unknown types are ignored.
    void handle_web_message(const std::string& text) {
        nlohmann::json message = nlohmann::json::parse(text, nullptr, true, false);
        const std::string type = message.at("type").get<std::string>();
        if (type == "log-message") {
            const nlohmann::json& data = message.at("data");
            const std::string file = data.at("filename").get<std::string>();
            write_log_line(data.at("payload").get<std::string>(), file.c_str(),
                           data.at("line-number").get<unsigned>(),
                           data.at("column-number").get<unsigned>());
        } else if (type == "bring-to-front") {
            bring_to_front();
        } else if (type == "do-scroll-up") {
            // X wheel buttons: 4 up, 5 down, 6 left, 7 right.
            scroll(4);
        } else if (type == "do-scroll-down") {
            scroll(5);
        } else if (type == "do-scroll-left") {
            scroll(6);
        } else if (type == "do-scroll-right") {
            scroll(7);
        } else if (type == "get-focused-panel-for-scroll") {
            const std::string panel = message.at("data").get<std::string>();
            Window root_return = None;
            Window child = None;
            int root_x = 0;
            int root_y = 0;
            int x = 0;
            int y = 0;
            unsigned int mask = 0;
            // The pointer's root position is stored, and later scroll messages send their wheel
            // notches there.
            XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x,
                          &root_y, &x, &y, &mask);
            scroll_x = root_x;
            scroll_y = root_y;
            // The panel name is escaped before it goes between single quotes.
            run_script(set_scroll_overlay_script(escape_script_text(panel)));
        } else if (type == "adjust-toolbar-height") {
            // Page units are the screen rectangles divided by dpi / 96.
            run_script(adjust_toolbar_height_script(monitor_area, work_area, scale()));
        } else if (type == "show-velora") {
            show_velora();
        } else if (type == "toggle-keyboard") {
            toggle_keyboard();
        } else if (type == "set-work-area") {
            // The page rectangle is scaled to pixels; set_work_area throws when it leaves the
            // monitor.
            set_work_area(scale_page_rect(message.at("data"), scale()));
        } else if (type == "draw-color-shapes") {
            // Each element is converted to a color_shape by the conversion that color_shapes.h
            // provides.
            paint(message.at("data").get<std::vector<color_shape>>());
        } else if (type == "notify-selection-process-gui-location") {
            nlohmann::json& data = message.at("data");
            // data is rewritten in place, so the dump below carries pixel edges.
            std::vector<screen_rect> regions = scale_gui_regions(data, scale());
            const std::string location = data.dump();
            // Publishing runs on another thread, but get() waits for it. The handler therefore
            // still blocks, the [&] captures stay valid, and an exception from publishing comes
            // out of get().
            std::async(std::launch::async, [&] { channel->publish_gui_location(location); }).get();
            last_gui_location = location;
            // The regions, and the location kept for restarts, change only after publishing
            // succeeded.
            clickable_regions = std::move(regions);
            apply_input_shape();
        } else if (type == "set-selection-result") {
            const std::string name = message.at("data").get<std::string>();
            const auto result = selection_result_from_page(name);
            // An unknown name is logged and the current result is kept.
            if (!result) {
                log_message(
                    fmt::format("{} - Unknown selection result '{}'", application_name, name));
                return;
            }
            current_selection_result = *result;
            std::async(std::launch::async, [&] {
                channel->publish(current_selection_result);
            }).get();
        } else if (type == "set-selection-options") {
            // The current options are passed along with the page's data to build the new ones.
            page_options = selection_options_from_page(message.at("data"), page_options);
            // The channel keeps the options and also gives them to a program that connects later.
            channel->publish_selection_options(page_options);
            log_message(fmt::format("selection options: gaze indicator {}, drag lock {}",
                                    page_options.gaze_indicator ? "on" : "off",
                                    page_options.drag_lock ? "on" : "off"));
            std::string error;
            // A failed save is only logged; the options are already in effect.
            if (!save_page_settings(page_settings_path(), page_options, error)) {
                log_message("page settings not saved: " + error);
            }
        } else if (type == "get-selection-options") {
            // The page asks for the options and gets them back as a script.
            run_script(apply_selection_options_script(page_options));
        } else if (type == "set-magnifier-data") {
            show_magnifier(message.at("data"));
        } else if (type == "clear-zoom-overlay") {
            zoom_component.hide();
            log_message("Hid the zoom window.");
        } else if (type == "click-zoom-overlay") {
            click_zoom_overlay(message.at("data"));
        } else if (type == "translate-user-interface") {
            // Order: the preferred locales, then the user default, then the system default; a
            // locale may appear more than once.
            std::vector<locale> locales = get_user_preferred_locales();
            locales.push_back(get_locale(locale_kind::user_default));
            locales.push_back(get_locale(locale_kind::system_default));
            run_script(translate_user_interface_script(locales));
        }
    }

    // The page's text goes between single quotes: quotes, backslashes and line ends are escaped
    // so that the text cannot end the string (ordinary names are unchanged).
    static std::string escape_script_text(const std::string& text) {
        // For example, it's\x becomes it\'s\\x, so the text cannot close the quoted string.
        std::string escaped;
        for (const char c : text) {
            switch (c) {
                case '\\':
                    escaped += "\\\\";
                    break;
                case '\'':
                    escaped += "\\'";
                    break;
                case '\n':
                    escaped += "\\n";
                    break;
                case '\r':
                    escaped += "\\r";
                    break;
                default:
                    escaped += c;
            }
        }
        return escaped;
    }

    // The top-level client window under the point, skipping the overlay; None when there is none.
    Window window_at(int x, int y) {
        // _NET_CLIENT_LIST_STACKING lists clients bottom to top; the loop below walks it from the
        // top.
        std::vector<long> stacking;
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // Up to 4096 window ids are read as longs.
            if (XGetWindowProperty(display, DefaultRootWindow(display),
                                   XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), 0,
                                   4096, False, XA_WINDOW, &type, &format, &items, &after,
                                   &data) == Success &&
                data != nullptr && format == 32) {
                const auto* ids = reinterpret_cast<long*>(data);
                stacking.assign(ids, ids + items);
            }
            if (data != nullptr) XFree(data);
        }
        // Without the EWMH list, the root's children serve instead, which XQueryTree also gives
        // bottom to top.
        if (stacking.empty()) {
            Window root_return = None;
            Window parent_return = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return,
                           &children, &count)) {
                stacking.assign(children, children + count);
                XFree(children);
            }
        }
        // The trap covers windows that vanish while they are examined.
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        Window found = None;
        // The topmost window containing the point wins.
        for (auto it = stacking.rbegin(); it != stacking.rend() && found == None; ++it) {
            const Window candidate = static_cast<Window>(*it);
            // The overlay and minimized or unmapped windows are skipped.
            if (candidate == xid || window_is_minimized(display, candidate)) continue;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, candidate, &attributes)) continue;
            // Input-only windows cannot show anything and are skipped.
            if (attributes.c_class == InputOnly) continue;
            int left = 0;
            int top = 0;
            Window child = None;
            // The window's origin in root coordinates; width and height come from its attributes.
            if (!XTranslateCoordinates(display, candidate, DefaultRootWindow(display), 0, 0, &left,
                                       &top, &child)) {
                continue;
            }
            // Left and top inclusive, right and bottom exclusive, as in screen_rect::contains.
            if (x >= left && x < left + attributes.width && y >= top &&
                y < top + attributes.height) {
                found = candidate;
            }
        }
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        return found;
    }

    // One wheel notch (X buttons 4 up, 5 down, 6 left, 7 right) at the remembered point, after
    // activating the top-level window there. The overlay lets the wheel pass while it is sent.
    void scroll(unsigned int button) {
        // The point remembered at the last "get-focused-panel-for-scroll", or (0, 0) if none.
        const int x = scroll_x;
        const int y = scroll_y;
        // With no window under the point, the method throws before anything is activated or sent.
        const Window target = window_at(x, y);
        if (target == None) {
            log_and_throw(fmt::format("No window at the point ({}, {})", x, y), unit);
        }
        {
            // Activation goes through the shared connection, not the GDK one.
            x11::shared_connection lease;
            if (lease.get() != nullptr) {
                const std::string failure = x11::activate_window(*lease.get(), target);
                if (!failure.empty())
                    log_message(fmt::format("Activating the window failed: {}", failure));
            }
        }
        // A 2 ms pause after activation, before the wheel event.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool was_hidden = surface_hidden;
        // The input shape is emptied for the moment, so the fake wheel reaches the window below
        // and not the overlay.
        surface_hidden = true;
        apply_input_shape();
        XSync(display, False);
        Window root_return = None;
        Window child = None;
        int old_x = 0;
        int old_y = 0;
        int window_x = 0;
        int window_y = 0;
        unsigned int mask = 0;
        // The user's pointer position is saved, and the pointer returns there after the click.
        XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &old_x, &old_y,
                      &window_x, &window_y, &mask);
        // Screen −1 means the current screen. Press and release make one wheel notch.
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        // The pointer moves back to where it was.
        XTestFakeMotionEvent(display, -1, old_x, old_y, CurrentTime);
        XSync(display, False);
        // The hidden state from before is restored, with its input shape.
        surface_hidden = was_hidden;
        apply_input_shape();
    }

    // The order matters: stop the program, release the socket, minimize the overlay, then raise
    // and activate Velora.
    void show_velora() {
        const Window velora = find_velora();
        if (velora == None) {
            log_message("Velora window not found");
            return;
        }
        // When Velora is not found, nothing is stopped or minimized.
        shutdown_selection_process();
        channel->release_socket_file();
        // Minimizing also raises the minimized message, whose second shutdown finds no process and
        // returns.
        gtk_window_iconify(GTK_WINDOW(gtk_window));
        x11::shared_connection lease;
        if (lease.get() != nullptr) {
            // Velora is mapped and raised through the shared connection before activation.
            XMapRaised(lease.get()->display(), velora);
            const std::string failure = x11::activate_window(*lease.get(), velora);
            if (!failure.empty()) log_message(fmt::format("Activating Velora failed: {}", failure));
        }
    }

    // Stops the selection program while the keyboard is open; the keyboard_closed message starts
    // it again.
    void toggle_keyboard() {
        const Window velora = find_velora();
        if (velora == None) {
            log_message("Failed to find Velora");
            return;
        }
        shutdown_selection_process();
        // The caret offset from the keyboard manager, or -1 (none) when there is no manager.
        const int value = keyboard ? keyboard->activate_keyboard() : -1;
        // Throws when the X server reports an error for the send.
        send_to_window(velora, keyboard_open_message, 0, value);
    }

    void show_magnifier(const nlohmann::json& data) {
        const float s = scale();
        // How far the work area starts inside the monitor, never negative. For example, a 40-pixel
        // toolbar at the top gives dy = 40.
        const int dx = std::max(0, work_area.left - monitor_area.left);
        const int dy = std::max(0, work_area.top - monitor_area.top);
        // The view rectangle is scaled and then shifted by the work area's offset; the source
        // rectangle is only scaled.
        const screen_rect view = scale_page_rect(data.at("magnifier-view-window"), s);
        magnifier_view_rect = {view.left - dx, view.top - dy, view.right - dx, view.bottom - dy};
        magnifier_source_rect = scale_page_rect(data.at("magnifier-source-window"), s);
        const auto& v = magnifier_view_rect;
        const auto& r = magnifier_source_rect;
        log_message(fmt::format("Magnifier Window: .left={}, .top={}, .right={}, .bottom={}",
                                v.left, v.top, v.right, v.bottom));
        log_message(
            fmt::format("Magnifier Source Rectangle: .left={}, .top={}, .right={}, .bottom={}",
                        r.left, r.top, r.right, r.bottom));
        log_message(fmt::format("Work Area: .left={}, .top={}, .right={}, .bottom={}",
                                work_area.left, work_area.top, work_area.right, work_area.bottom));
        // Corners become a rectangle from the top-left and bottom-right points.
        auto to_rectangle = [](const screen_rect& rect) {
            return rectangle({static_cast<float>(rect.left), static_cast<float>(rect.top)},
                             {static_cast<float>(rect.right), static_cast<float>(rect.bottom)});
        };
        const rectangle source = to_rectangle(r);
        const rectangle view_area = to_rectangle(v);
        const rectangle host = to_rectangle(work_area);
        // The view is shown inside the work area given as the host.
        zoom_component.show(source, view_area, host);
        bring_to_front();
        log_message("Showed the zoom window.");
        // The page is told that the zoom overlay is shown.
        run_script("showZoomOverlay();");
    }

    // A click on the zoom view is mapped to a point of its source. Inside a clickable region of
    // the overlay it is always a left click and no script runs. Elsewhere the current click kind
    // is used, and the GUI state is reset only when make_selection_result reports success.
    void click_zoom_overlay(const nlohmann::json& data) {
        const float x = data.at("x").get<float>();
        const float y = data.at("y").get<float>();
        // The same offset as in show_magnifier, so the mapping matches the shifted view.
        const int dx = std::max(0, work_area.left - monitor_area.left);
        const int dy = std::max(0, work_area.top - monitor_area.top);
        const zoom_click_target target =
            map_zoom_click(x, y, scale(), dx, dy, magnifier_view_rect, magnifier_source_rect);
        log_message(
            fmt::format("Click on zoom overlay @ x={} y={}", target.click_x, target.click_y));
        log_message(fmt::format("Mouse offsets @ x={} y={}", target.offset_x, target.offset_y));
        bring_to_front();
        for (const screen_rect& region : clickable_regions) {
            if (region.contains(target.target_x, target.target_y)) {
                make_selection_result(target.target_x, target.target_y,
                                      selection_result::left_click);
                return;
            }
        }
        if (make_selection_result(target.target_x, target.target_y, current_selection_result)) {
            run_script(zoom_click_script(current_selection_result));
        }
    }

    // ----- the selection program -----

    // The program's executable name as the process table shows it.
    std::string selection_executable_name() const {
        // The first word of the command line, as file name only; empty when the path is empty.
        const auto arguments = split_command_line(selection_exe_path);
        if (arguments.empty()) return {};
        return std::filesystem::path(arguments.front()).filename().string();
    }

    // A running selection program of this desktop (same DISPLAY); those of other desktops belong
    // to other sessions and are left alone.
    process_id find_selection_process() const {
        // With DISPLAY unset, the name is empty and only processes whose DISPLAY is also unset or
        // empty match.
        const char* own_display = std::getenv("DISPLAY");
        const std::string display_name = own_display != nullptr ? own_display : "";
        // The predicate keeps only processes whose DISPLAY equals this one's.
        return find_process(selection_executable_name(), [&](process_id pid) {
            return process_environment_value(pid, "DISPLAY").value_or("") == display_name;
        });
    }

    // Ends a selection program of this desktop left from an earlier run. Failure is only logged.
    void remove_left_over_selection_process() {
        const process_id pid = find_selection_process();
        if (pid == no_process) return;
        log_message(fmt::format(
            "Found existing selection.exe (pid {}); terminating (left over by previous owner)",
            pid));
        try {
            // The process is terminated with exit code 0.
            terminate_process(pid, 0);
            log_message("Termination of existing selection.exe succeeded");
        } catch (const std::runtime_error& error) {
            log_message(
                fmt::format("Termination of existing selection.exe failed: {}", error.what()));
            log_message("Proceeding to start new selection.exe process anyway...");
        }
    }

    // ----- page settings and the selection program's recovery -----

    static constexpr guint supervision_period_ms = 200;

    // Loads the saved options and hands them to the channel. Called from the constructor before
    // any selection program starts.
    void load_page_options() {
        std::string error;
        const auto path = page_settings_path();
        // A missing or unreadable file leaves the defaults. Only a load that returns an error text
        // is logged.
        if (const auto loaded = load_page_settings(path, error)) {
            page_options = *loaded;
            log_message(fmt::format("page settings: gaze indicator {}, drag lock {} (from {})",
                                    page_options.gaze_indicator ? "on" : "off",
                                    page_options.drag_lock ? "on" : "off", path.string()));
        } else if (!error.empty()) {
            log_message("page settings not read: " + error);
        }
        // Kept by the channel and sent to every selection program that connects.
        channel->publish_selection_options(page_options);
    }

    // Every 200 ms: a selection program that dravel started and did not end itself has ended
    // (it crashed or was killed): start it again and give it what the page said, unless it has
    // been restarted too often within the last minute.
    void supervise_selection_process() {
        // The supervisor acts only for its own started program, and not while closing or
        // minimized.
        if (closing || iconified || selection_process_id == no_process) return;
        if (process_is_running(selection_process_id)) return;
        const process_id ended = selection_process_id;
        // The id is cleared before restarting, so a failed start leaves no stale id and later
        // ticks do nothing.
        selection_process_id = no_process;
        // Milliseconds of the steady clock, which restart_limit counts within its one-minute
        // window.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        // Once the limit is reached, the program stays stopped until something else starts it.
        if (!selection_restarts.allow(now)) {
            log_message(fmt::format(
                "selection program (pid {}) ended unexpectedly; not started again: already "
                "restarted {} times within a minute",
                ended, selection_restarts.most()));
            return;
        }
        log_message(fmt::format(
            "selection program (pid {}) ended unexpectedly; starting it again (restart {} of at "
            "most {} a minute)",
            ended, selection_restarts.recent(now), selection_restarts.most()));
        try {
            // A start that throws is logged, and the later steps are skipped for this tick.
            start_selection_process();
        } catch (const std::exception& error) {
            // Called from the main loop: nothing may leave this callback.
            log_message(fmt::format("selection program not started again: {}", error.what()));
            return;
        }
        // The new program gets the settings on connecting, the options from the channel, and
        // the click kind and the regions again from here (they wait until it connects).
        try {
            // The click kind and the last regions are published again, so the new program gets
            // what the page said before it ended.
            channel->publish(current_selection_result);
            if (!last_gui_location.empty()) channel->publish_gui_location(last_gui_location);
        } catch (const std::exception& error) {
            log_message(error.what());
        }
        // Settings follow once the program has connected.
        deliver_settings();
    }

    // Starts the program only when there is a path, this overlay's program is not running, and no
    // other program of this desktop stays alive. The mode argument comes from the current access
    // method settings.
    void start_selection_process() {
        if (selection_exe_path.empty()) {
            log_message("start_selection_process: selection_exe_path is empty; refusing to spawn");
            return;
        }
        // A running program of this overlay is kept, so repeated calls start at most one.
        if (selection_process_id != no_process && process_is_running(selection_process_id)) {
            log_message(
                fmt::format("start_selection_process: our selection.exe (pid {}) already running; "
                            "skipping spawn",
                            selection_process_id));
            return;
        }
        // A program of the same desktop that this overlay did not start is ended first.
        process_id foreign = find_selection_process();
        if (foreign != no_process) {
            log_message(fmt::format(
                "start_selection_process: found selection.exe (pid {}) not owned by us; "
                "terminating before spawn",
                foreign));
            try {
                terminate_process(foreign, 0);
                log_message(fmt::format(
                    "start_selection_process: foreign selection.exe (pid {}) terminated", foreign));
            } catch (const std::runtime_error& error) {
                log_message(
                    fmt::format("start_selection_process: termination of foreign "
                                "selection.exe (pid {}) failed: {}",
                                foreign, error.what()));
            }
            // If it is still there, nothing starts and selection_process_id stays no_process.
            if (find_selection_process() != no_process) {
                log_message(
                    "start_selection_process: old selection.exe did not exit in time; aborting "
                    "spawn");
                return;
            }
        }
        const access_method_settings settings = get_access_method_settings();
        log_message(
            fmt::format("start_selection_process: resolved access_method={}, selection_type={} "
                        "(0=unsupported,1=dwell,2=blink,3=switch), dwell_time={}",
                        settings.access_method, settings.selection_type, settings.dwell_time));
        // selection_type 2 → --blink, 3 → --switch, anything else → --dwell.
        const std::string argument = selection_mode_argument(settings.selection_type);
        log_message(
            fmt::format("start_selection_process: spawning {} {}", selection_exe_path, argument));
        // The command line is the configured path, a space and the mode, for example "… --dwell";
        // the id is kept for supervision.
        selection_process_id = start_process(selection_exe_path + " " + argument);
    }

    void shutdown_selection_process() {
        if (selection_process_id == no_process) return;
        // A program that already exited just has its id cleared.
        if (!process_is_running(selection_process_id)) {
            log_message(fmt::format("selection.exe (pid {}) already exited; skipping shutdown",
                                    selection_process_id));
            selection_process_id = no_process;
            return;
        }
        try {
            // Failure to terminate is logged, and the id is cleared anyway.
            terminate_process(selection_process_id, 0);
            log_message("Termination of selection.exe succeeded");
        } catch (const std::runtime_error& error) {
            log_message(fmt::format("Termination of selection.exe failed: {}", error.what()));
        }
        if (process_is_running(selection_process_id)) {
            log_message(
                "shutdown_selection_process: selection.exe still running after termination");
        }
        // Cleared in every case, so the supervisor never restarts a program that was shut down on
        // purpose.
        selection_process_id = no_process;
    }

    // Starts at most one background task that checks every 500 ms, up to 40 times, for a connected
    // selection program and then publishes fresh settings to it.
    void republish_settings_until_connected() {
        // exchange returns the old value: if a task is already pending, this call does nothing.
        if (republish_pending.exchange(true)) return;
        // A finished earlier task is joined before its thread object is replaced; assigning to a
        // joinable std::thread would call std::terminate.
        if (republish_task.joinable()) republish_task.join();
        {
            std::lock_guard lock(republish_lock);
            // After cancellation, no task starts and the pending flag is cleared.
            if (republish_cancelled) {
                republish_pending = false;
                return;
            }
        }
        republish_task = std::thread([this] {
            for (int attempt = 1; attempt <= settings_attempts; ++attempt) {
                try {
                    // The connection is checked on every attempt, and the settings are read again
                    // each time.
                    if (channel->is_connected()) {
                        const access_method_settings settings = get_access_method_settings();
                        channel->remember_access_method_settings(settings);
                        channel->publish_access_method_settings(settings);
                        republish_pending = false;
                        log_message(fmt::format(
                            "republish_settings_until_connected: published on attempt {}",
                            attempt));
                        return;
                    }
                } catch (const std::exception& error) {
                    log_message(
                        fmt::format("republish_settings_until_connected: attempt {} failed: {}",
                                    attempt, error.what()));
                }
                std::unique_lock lock(republish_lock);
                // Waits up to 500 ms, ending at once when cancelled.
                if (republish_wake.wait_for(lock, settings_attempt_interval,
                                            [this] { return republish_cancelled; })) {
                    republish_pending = false;
                    return;
                }
            }
            // After the 40th attempt the task gives up, and the next delivery may start a new one.
            republish_pending = false;
            log_message(
                "republish_settings_until_connected: selection.exe never connected; settings NOT "
                "delivered");
        });
    }

    // Worker loop: takes messages from the channel and posts the ones the window handles to the
    // main thread.
    void poll_selection_messages() {
        // Ends when the channel is stopped; the 100 ms wait keeps that delay short.
        while (!channel->stop_requested()) {
            local_socket::MessageRef received =
                channel->wait_for_received_message(std::chrono::milliseconds(100));
            if (!received) continue;
            // Messages of other categories are ignored.
            if (received->header->category != selection_channel_category) continue;
            try {
                const auto kind =
                    ipc_to_internal(static_cast<TarvelMessageTypes>(received->header->type));
                if (kind == application_message_type::default_gui_state) {
                    // Posted, because this runs on a worker thread and the script must run on the
                    // main loop.
                    post(message::default_gui_state, 0, 0);
                }
            } catch (const std::exception&) {
                // Logged by the conversion; the message is skipped.
            }
        }
    }
};

// All creation happens in implementation's constructor, and its exceptions reach the caller.
window::window(const options& options)
    : m_implementation(std::make_unique<implementation>(options)) {}

// Defined here, where implementation is a complete type, as unique_ptr needs for deletion.
window::~window() = default;

// Forwards to implementation::show.
void window::show() {
    m_implementation->show();
}

// Blocks until close() quits the loop.
int window::run_event_loop() {
    return m_implementation->run_event_loop();
}

}  // namespace kvx_korvane::tvl
