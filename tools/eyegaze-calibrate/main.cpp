// eyegaze-calibrate: a full-screen calibration screen for the eye tracker of a running Orrelin.
// It starts tracking (when it is not on) and a calibration, draws each target where the service's
// CALIBRATION_POINT event says, tells the service when a target has been shown long enough
// (EG__CALIBRATION_POINT_READY), cancels on Escape (EG__STOP_CALIBRATION), and at the end shows
// the outcome with the quality picture of EG__GET_CALIBRATION_QUALITY. It talks to the service
// only over the request port (7060) and the eye-gaze event port (7061).
//
// Progress goes to standard output, one line per step, for scripts and tests:
//   subscribed | started | point INDEX X Y | shown INDEX | ready INDEX | stopping
//   outcome complete|failed|cancelled | quality TEXT | picture PATH | shown-result | error TEXT
// Exit code: 0 complete, 1 failed, 2 cancelled, 3 no service or no tracker, 64 bad arguments.
#include <cairo.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "orrelin.pb.h"

namespace {

using zds::orrel::EyeGazeEvent;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

// Printed to standard output for --help and to standard error, with exit code 64, for bad
// arguments.
constexpr const char* kUsage =
    "Usage: eyegaze-calibrate [--host HOST] [--point-time MS] [--quality-folder FOLDER]\n"
    "                         [--windowed WxH]\n"
    "  --host            the service's host (default 127.0.0.1)\n"
    "  --point-time      how long a target is shown before it counts as seen (default 1200)\n"
    "  --quality-folder  where the quality picture is written (default $TEMP/eyegaze-quality)\n"
    "  --windowed        a window of this size instead of the full screen\n"
    "Escape cancels a calibration; Escape, Enter or a click closes the result.\n";

struct Options {
    std::string host = "127.0.0.1";
    int pointTimeMs = 1200;
    // Empty means `QualityFolder` picks the default at the time of the request.
    std::string qualityFolder;
    // Zero means full screen; `ParseOptions` accepts only positive sizes here.
    int windowWidth = 0, windowHeight = 0;
};

void Say(const std::string& line) {
    // Flushed after every line, so a script reading through a pipe sees each step as it happens.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// One request, one reply: the reply's values, or nothing when the service does not answer.
std::optional<RpcData> Request(const std::string& host, RpcData::Function func,
                               const std::vector<Value>& args = {}, int timeoutMs = 5000) {
    // One context serves every call, but each call opens a fresh REQ socket. A timed-out request
    // therefore never leaves a socket stuck waiting for its reply.
    static zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::req);
    // With linger 0, closing the socket drops any unsent request instead of blocking the exit.
    socket.set(zmq::sockopt::linger, 0);
    // When no reply arrives within `timeoutMs`, `recv` returns false and the function returns
    // nullopt.
    socket.set(zmq::sockopt::rcvtimeo, timeoutMs);
    socket.connect("tcp://" + host + ":7060");
    RpcHeader header;
    header.set_id("eyegaze-calibrate");
    header.set_context(RpcHeader::EYEGAZE);
    RpcData request;
    request.set_func(func);
    for (const Value& arg : args) *request.add_args() = arg;
    socket.send(zmq::buffer(header.SerializeAsString()), zmq::send_flags::sndmore);
    socket.send(zmq::buffer(request.SerializeAsString()), zmq::send_flags::none);
    std::vector<zmq::message_t> frames;
    // All frames of one multipart reply are collected until a frame without the more flag.
    do {
        zmq::message_t frame;
        if (!socket.recv(frame)) return std::nullopt;
        frames.push_back(std::move(frame));
    } while (frames.back().more());
    RpcData reply;
    // The reply must be exactly two frames. The first, the header, is not read; the second must
    // parse as RpcData.
    if (frames.size() != 2 ||
        !reply.ParseFromArray(frames[1].data(), static_cast<int>(frames[1].size())))
        return std::nullopt;
    return reply;
}

bool IsError(const RpcData& reply) {
    // An error reply is exactly one argument that holds an error.
    return reply.args_size() == 1 && reply.args(0).has_error();
}

// Starting, then Calibrating, then optionally Stopping after Escape, then Result. `Fail` jumps
// straight to Result.
enum class Phase { Starting, Calibrating, Stopping, Result };

// All state of the screen. Only the GTK main loop touches it, except `stop` and `subscribed`,
// which the subscriber thread reads and writes atomically. Events cross over through `g_idle_add`.
struct Screen {
    Options options;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    Phase phase = Phase::Starting;
    std::string message = "Starting the calibration...";

    // The target shown: index and window position; index 0 when none.
    int pointIndex = 0;
    double pointX = 0, pointY = 0;
    // GLib source id of the pending ready timer; 0 when none is pending.
    guint readyTimer = 0;

    std::string outcome;  // complete, failed, cancelled
    std::string qualityText;
    cairo_surface_t* picture = nullptr;
    // Starts at 3, so closing the window before any outcome reports "no service or no tracker".
    int exitCode = 3;

    // Events from the subscriber thread.
    std::atomic<bool> stop{false};
    std::atomic<bool> subscribed{false};
    std::thread subscriber;
};

// Set in `main` before any callback is connected; every callback reaches the screen through it.
Screen* g_screen = nullptr;

void Redraw(Screen& s) {
    if (s.area != nullptr) gtk_widget_queue_draw(s.area);
}

void ShowText(cairo_t* cr, double centreX, double y, double size, const std::string& text) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, centreX - extents.width / 2 - extents.x_bearing, y);
    cairo_show_text(cr, text.c_str());
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    Screen& s = *g_screen;
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x28 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    // The result view shows the message, the optional deviations line, and the quality picture
    // scaled to fit.
    if (s.phase == Phase::Result) {
        ShowText(cr, width / 2, 60, 32, s.message);
        double top = 90;
        if (!s.qualityText.empty()) {
            cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
            ShowText(cr, width / 2, top + 20, 16, s.qualityText);
            top += 40;
        }
        if (s.picture != nullptr) {
            const int pw = cairo_image_surface_get_width(s.picture);
            const int ph = cairo_image_surface_get_height(s.picture);
            // The picture is shrunk to fit but never enlarged. A 2000x500 picture in a 1920x1080
            // window with top 130 gets min(1, 1880/2000, 870/500) = 0.94.
            const double scale =
                std::min(1.0, std::min((width - 40) / pw, (height - top - 80) / ph));
            const double x = (width - pw * scale) / 2, y = top + 10;
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, scale, scale);
            cairo_set_source_surface(cr, s.picture, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        ShowText(cr, width / 2, height - 30, 16, "Press Enter or Escape to close");
        return TRUE;
    }
    // Other phases show the message and, when a target is set, the target.
    ShowText(cr, width / 2, 50, 22, s.message);
    if (s.pointIndex > 0) {
        // The target: a white disc with a red centre.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, s.pointX, s.pointY, 18, 0, 2 * G_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_arc(cr, s.pointX, s.pointY, 5, 0, 2 * G_PI);
        cairo_fill(cr);
    }
    return TRUE;
}

// Shown long enough: the service may accept the point.
gboolean OnPointShownLongEnough(gpointer data) {
    // The index was bound when the timer was scheduled.
    Screen& s = *g_screen;
    const int index = GPOINTER_TO_INT(data);
    // The timer removes itself by returning G_SOURCE_REMOVE, so its id is cleared first and never
    // passed to `g_source_remove` later.
    s.readyTimer = 0;
    // A timer that outlived its target, or the calibration, confirms nothing.
    if (s.phase != Phase::Calibrating || s.pointIndex != index) return G_SOURCE_REMOVE;
    Request(s.options.host, RpcData::EG__CALIBRATION_POINT_READY);
    Say("ready " + std::to_string(index));
    return G_SOURCE_REMOVE;
}

// After the frame with the target has been drawn.
void OnTargetDrawn(GdkFrameClock*, gpointer data);

void ShowPoint(Screen& s, int index, int x, int y) {
    // Event positions are screen pixels; the window may not start at the screen's corner.
    gint originX = 0, originY = 0;
    // Subtracting the window's origin makes the position window-relative: a window at (100, 50)
    // draws event (500, 300) at (400, 250).
    if (GdkWindow* window = gtk_widget_get_window(s.area))
        gdk_window_get_origin(window, &originX, &originY);
    s.pointIndex = index;
    s.pointX = x - originX;
    s.pointY = y - originY;
    s.message = "Look at the dot";
    Say("point " + std::to_string(index) + " " + std::to_string(x) + " " + std::to_string(y));
    // The timer of the previous target is cancelled, so only the current target can be reported
    // ready.
    if (s.readyTimer != 0) g_source_remove(s.readyTimer);
    s.readyTimer = 0;
    Redraw(s);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(s.area);
    if (clock != nullptr) {
        // Disconnecting first keeps a single after-paint handler when targets arrive faster than
        // frames are painted.
        g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(OnTargetDrawn),
                                             nullptr);
        g_signal_connect(clock, "after-paint", G_CALLBACK(OnTargetDrawn), nullptr);
    }
}

void OnTargetDrawn(GdkFrameClock* clock, gpointer) {
    Screen& s = *g_screen;
    // The handler disconnects itself, so it runs once per target.
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(OnTargetDrawn), nullptr);
    if (s.phase != Phase::Calibrating || s.pointIndex == 0) return;
    // Waits until the display has handled the drawing, so the point time counts from the moment
    // the target is on screen rather than from when the event arrived.
    gdk_display_sync(gdk_display_get_default());
    Say("shown " + std::to_string(s.pointIndex));
    s.readyTimer = g_timeout_add(static_cast<guint>(s.options.pointTimeMs), OnPointShownLongEnough,
                                 GINT_TO_POINTER(s.pointIndex));
}

std::string QualityFolder(const Options& options) {
    if (!options.qualityFolder.empty()) return options.qualityFolder;
    const char* temp = std::getenv("TEMP");
    // Falls back to /tmp when TEMP is unset or empty.
    return std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/eyegaze-quality";
}

void ShowResult(Screen& s, const std::string& outcome) {
    // Any pending ready timer is cancelled, and the target is cleared so it is no longer drawn.
    if (s.readyTimer != 0) g_source_remove(s.readyTimer);
    s.readyTimer = 0;
    s.phase = Phase::Result;
    s.pointIndex = 0;
    s.outcome = outcome;
    Say("outcome " + outcome);
    if (outcome == "complete") {
        s.exitCode = 0;
        s.message = "Calibration complete";
        Value folder;
        const std::string path = QualityFolder(s.options);
        folder.set_string(path);
        // Only a complete calibration asks for a quality report, telling the service which folder
        // to write the picture into.
        const std::optional<RpcData> reply =
            Request(s.options.host, RpcData::EG__GET_CALIBRATION_QUALITY, {folder});
        if (reply && !IsError(*reply) && reply->args_size() == 1 && reply->args(0).has_string()) {
            const std::string text = reply->args(0).string();
            Say("quality " + text);
            std::smatch match;
            // The reply is searched as text, so these patterns need the exact key order and
            // spacing shown.
            static const std::regex kFileName(R"re("filename": "([^"]+)")re");
            static const std::regex kDeviations(
                R"re("left_eye": \{"dev_x": ([-0-9.]+), "dev_y": ([-0-9.]+)\}, "right_eye": \{"dev_x": ([-0-9.]+), "dev_y": ([-0-9.]+)\})re");
            if (std::regex_search(text, match, kDeviations))
                s.qualityText = "Deviation left " + match[1].str() + ", " + match[2].str() +
                                "   right " + match[3].str() + ", " + match[4].str();
            // The picture is looked up in the folder that was sent, joined with the file name from
            // the reply.
            if (std::regex_search(text, match, kFileName)) {
                const std::string file = (std::filesystem::path(path) / match[1].str()).string();
                cairo_surface_t* picture = cairo_image_surface_create_from_png(file.c_str());
                // Kept only when cairo loaded it; a failed surface is destroyed at once. `main`
                // destroys the kept one at exit.
                if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS) {
                    s.picture = picture;
                    Say("picture " + file);
                } else {
                    cairo_surface_destroy(picture);
                }
            }
            // The note is appended even when the deviations were not found, in which case it
            // stands alone.
            if (s.picture == nullptr) s.qualityText += " (no quality picture for this calibration)";
        }
    } else if (outcome == "failed") {
        s.exitCode = 1;
        s.message = "Calibration failed";
    } else {
        s.exitCode = 2;
        s.message = "Calibration cancelled";
    }
    Redraw(s);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(s.area);
    if (clock != nullptr)
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer) {
                             g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0,
                                                                  nullptr, nullptr,
                                                                  GINT_TO_POINTER(0x5e5));
                             gdk_display_sync(gdk_display_get_default());
                             Say("shown-result");
                         }),
                         GINT_TO_POINTER(0x5e5));
}

// Heap wrapper that carries one event from the subscriber thread to the main loop. `g_idle_add`
// passes the pointer, and `OnEvent` takes ownership back.
struct PostedEvent {
    EyeGazeEvent event;
};

gboolean OnEvent(gpointer data) {
    // The unique_ptr frees the event on every return path, including the early one below.
    std::unique_ptr<PostedEvent> posted(static_cast<PostedEvent*>(data));
    Screen& s = *g_screen;
    const EyeGazeEvent& event = posted->event;
    // Once a result is shown, later events change nothing.
    if (s.phase == Phase::Result) return G_SOURCE_REMOVE;
    switch (event.type()) {
        case EyeGazeEvent::CALIBRATION_POINT:
            // Targets are drawn only while calibrating; in Starting or Stopping they are dropped.
            if (s.phase == Phase::Calibrating)
                ShowPoint(s, event.calibration().index(), event.calibration().x(),
                          event.calibration().y());
            break;
        // The three outcome events end the calibration from any earlier phase, including Stopping
        // after Escape.
        case EyeGazeEvent::CALIBRATION_COMPLETE:
            ShowResult(s, "complete");
            break;
        case EyeGazeEvent::CALIBRATION_FAILED:
            ShowResult(s, "failed");
            break;
        case EyeGazeEvent::CALIBRATION_CANCELLED:
            ShowResult(s, "cancelled");
            break;
        default:
            break;
    }
    return G_SOURCE_REMOVE;
}

void Subscribe(Screen* s) {
    // The thread has its own context, separate from the static one used by `Request`.
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::linger, 0);
    // An empty prefix subscribes to every message on the event port.
    socket.set(zmq::sockopt::subscribe, "");
    // The 200 ms receive timeout lets the loop see `stop` at least that often, so `join` in `main`
    // does not hang.
    socket.set(zmq::sockopt::rcvtimeo, 200);
    socket.connect("tcp://" + s->options.host + ":7061");
    while (!s->stop.load()) {
        zmq::message_t frame;
        if (!socket.recv(frame)) continue;
        auto posted = std::make_unique<PostedEvent>();
        // Frames that do not parse as an EyeGazeEvent are dropped.
        if (!posted->event.ParseFromArray(frame.data(), static_cast<int>(frame.size()))) continue;
        // Any event (tracking points flow while tracking) shows the subscription is live.
        s->subscribed.store(true);
        // Tracking points only prove the subscription is live; they are not forwarded, so they do
        // not flood the main loop.
        if (posted->event.type() == EyeGazeEvent::TRACKING_POINT) continue;
        g_idle_add(OnEvent, posted.release());
    }
}

void Fail(Screen& s, const std::string& text, int exitCode) {
    // Goes straight to Result with the given exit code. No quality is requested and no outcome
    // line is printed.
    Say("error " + text);
    s.exitCode = exitCode;
    s.phase = Phase::Result;
    s.message = text;
    Redraw(s);
}

// Tracking on, the subscription live, then the calibration.
gboolean StartCalibration(gpointer) {
    // Runs once on the main loop. Each request and the wait below block it, so the window is not
    // redrawn meanwhile.
    Screen& s = *g_screen;
    const std::optional<RpcData> tracking = Request(s.options.host, RpcData::EG__IS_TRACKING);
    if (!tracking) {
        Fail(s, "Orrelin does not answer on " + s.options.host + ":7060", 3);
        return G_SOURCE_REMOVE;
    }
    // Tracking is started only when the service does not report it as already on.
    if (!(tracking->args_size() == 1 && tracking->args(0).bool_())) {
        const std::optional<RpcData> started = Request(s.options.host, RpcData::EG__START_TRACKING);
        if (!started || IsError(*started) || started->args_size() != 1 ||
            !started->args(0).bool_()) {
            Fail(s, "No eye tracker is present", 3);
            return G_SOURCE_REMOVE;
        }
    }
    // Tracking points show when the subscription carries events (at most 3 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Waits up to 3 seconds for the subscriber's first event. It goes on to start calibrating even
    // when none came; "subscribed" is printed only if one did.
    while (!s.subscribed.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (s.subscribed.load()) Say("subscribed");
    // Phase and message are set before the start request. Events queued meanwhile are handled only
    // after this function returns, so they already find Calibrating.
    s.phase = Phase::Calibrating;
    s.message = "Look at the dot";
    const std::optional<RpcData> started = Request(s.options.host, RpcData::EG__START_CALIBRATION);
    if (!started || IsError(*started)) {
        // The phase is put back before `Fail`, which then switches it to Result.
        s.phase = Phase::Starting;
        Fail(s, "No eye tracker is present", 3);
    } else if (started->args_size() != 1 || !started->args(0).bool_()) {
        s.phase = Phase::Starting;
        Fail(s, "The calibration could not start (is another one running?)", 1);
    } else {
        Say("started");
    }
    Redraw(s);
    return G_SOURCE_REMOVE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* key, gpointer) {
    Screen& s = *g_screen;
    // In the result view only Escape, Enter and keypad Enter close; other keys are swallowed.
    if (s.phase == Phase::Result) {
        if (key->keyval == GDK_KEY_Escape || key->keyval == GDK_KEY_Return ||
            key->keyval == GDK_KEY_KP_Enter)
            gtk_main_quit();
        return TRUE;
    }
    // Escape cancels only while calibrating. The screen waits in Stopping until the service's
    // cancelled event brings the result.
    if (key->keyval == GDK_KEY_Escape && s.phase == Phase::Calibrating) {
        s.phase = Phase::Stopping;
        s.message = "Cancelling...";
        Say("stopping");
        Request(s.options.host, RpcData::EG__STOP_CALIBRATION);
        Redraw(s);
    }
    return TRUE;
}

gboolean OnClick(GtkWidget*, GdkEventButton*, gpointer) {
    // A click closes only the result view.
    if (g_screen->phase == Phase::Result) gtk_main_quit();
    return TRUE;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Takes the following word as the value and advances `i` past it; nullopt when the option
        // is the last word.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // Any unknown word, or an option without its value, makes the whole parse fail, and `main`
        // then exits with 64.
        if (word == "--host") {
            auto value = next();
            if (!value) return std::nullopt;
            options.host = *value;
        } else if (word == "--point-time") {
            auto value = next();
            if (!value) return std::nullopt;
            options.pointTimeMs = std::atoi(value->c_str());
            // A negative point time is refused.
            if (options.pointTimeMs < 0) return std::nullopt;
        } else if (word == "--quality-folder") {
            auto value = next();
            if (!value) return std::nullopt;
            options.qualityFolder = *value;
        } else if (word == "--windowed") {
            auto value = next();
            // The size must read as two numbers joined by "x", such as 800x600, and both must be
            // positive.
            if (!value ||
                std::sscanf(value->c_str(), "%dx%d", &options.windowWidth, &options.windowHeight) !=
                    2 ||
                options.windowWidth <= 0 || options.windowHeight <= 0)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // --help anywhere on the line wins before any other argument is checked.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 64;
    }
    // Without a display the program exits with 3, the same code as having no service.
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("eyegaze-calibrate: no display\n", stderr);
        return 3;
    }
    Screen screen;
    screen.options = *options;
    g_screen = &screen;

    screen.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(screen.window), "Eye tracker calibration");
    screen.area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(screen.window), screen.area);
    gtk_widget_add_events(screen.window, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(screen.area, "draw", G_CALLBACK(OnDraw), nullptr);
    g_signal_connect(screen.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(screen.window, "button-press-event", G_CALLBACK(OnClick), nullptr);
    // Closing the window also ends the main loop, so the cleanup after `gtk_main` still runs.
    g_signal_connect(screen.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (options->windowWidth > 0) {
        gtk_window_set_default_size(GTK_WINDOW(screen.window), options->windowWidth,
                                    options->windowHeight);
    } else {
        gtk_window_fullscreen(GTK_WINDOW(screen.window));
    }
    gtk_widget_show_all(screen.window);
    gtk_window_present(GTK_WINDOW(screen.window));

    // The subscriber starts before the calibration, so it can connect while `StartCalibration`
    // waits for its first event.
    screen.subscriber = std::thread(Subscribe, &screen);
    // Once the window is up.
    g_timeout_add(200, StartCalibration, nullptr);
    gtk_main();

    // Closed while calibrating: the calibration is cancelled.
    if (screen.phase == Phase::Calibrating)
        Request(screen.options.host, RpcData::EG__STOP_CALIBRATION);
    // Stop is only set after the main loop has ended. Within one receive timeout the subscriber
    // sees it and returns, so `join` completes.
    screen.stop.store(true);
    screen.subscriber.join();
    if (screen.picture != nullptr) cairo_surface_destroy(screen.picture);
    return screen.exitCode;
}
