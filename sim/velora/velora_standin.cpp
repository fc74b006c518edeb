// Stand-in for the Velora application: a window titled "Velora™" that answers the overlay's
// keyboard message with a simple on-screen keyboard over the keyboard buffer file, and tells the
// overlay when the keyboard closes (the X11 client-message link of docs/velora-link.md).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "kvx_korvane/tvl/keyboard_buffer.h"
#include "kvx_korvane/tvl/velora_link.h"

namespace {

using json = nlohmann::json;
namespace tvl = kvx_korvane::tvl;

// The commands and events listed here must match handle_command and the report calls below.
constexpr const char* usage = R"(usage: velora-standin [--minimized]

Shows a window titled "Velora™". When the overlay asks it to open the keyboard (client message
_KVX_KORVANE_WINDOW_MESSAGE, 0x403) it shows an on-screen keyboard over the keyboard buffer file
(<APPDATA>/KVX-Korvane/dravel/keyboard_buffer.txt); closing it writes the file and sends 0x402 back.

Standard input takes JSON commands, one a line:
  {"cmd":"type","text":"..."}         insert text at the caret
  {"cmd":"set","text":"...","caret":N} replace the text (caret -1: end)
  {"cmd":"close","state":"commit"}    close the keyboard: "commit", "submit" or "cancel"
  {"cmd":"minimize"} {"cmd":"restore"} {"cmd":"quit"}
Reports on standard output, one JSON object a line: ready {window}, opened {text, caret},
closed {state, caret}, minimized, restored.
)";

// The callbacks reach this state through the single global g, since they are all connected with
// null user data.
struct standin {
    GtkWidget* main_window = nullptr;
    // keyboard_window and text are created by build_keyboard before any callback or stdin command
    // can run.
    GtkWidget* keyboard_window = nullptr;
    GtkTextBuffer* text = nullptr;
    // This stays None until the first open message arrives. While it is None, send_closed sends
    // nothing.
    Window overlay = None;
    // The atom named tvl::velora_message_atom. It is used both to match incoming messages and to
    // tag outgoing ones.
    Atom link = None;
    Display* display = nullptr;
    // Holds the bytes of a stdin line whose newline has not arrived yet, carried between reads.
    std::string pending_input;
};

standin g;

void report(const json& line) {
    // Each event is written as one JSON line and flushed at once, so a reader on a pipe sees it
    // without waiting for the buffer to fill.
    std::fputs((line.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string buffer_text() {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(g.text, &start, &end);
    // The text returned is newly allocated UTF-8 and must be freed with g_free once it has been
    // copied.
    gchar* chars = gtk_text_buffer_get_text(g.text, &start, &end, FALSE);
    std::string result = chars;
    g_free(chars);
    return result;
}

// The caret as UTF-16 code units from the start, as the overlay counts it.
long caret_units() {
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(g.text, &caret, gtk_text_buffer_get_insert(g.text));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(g.text, &start);
    gchar* before = gtk_text_buffer_get_text(g.text, &start, &caret, FALSE);
    long units = 0;
    for (const gchar* p = before; *p != '\0'; p = g_utf8_next_char(p)) {
        // Code points above 0xFFFF count as two units because they take a surrogate pair. Example:
        // with "a😀b" and the caret at the end, the count is 1 + 2 + 1 = 4.
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    }
    g_free(before);
    return units;
}

void place_caret_units(long units) {
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(g.text, &iter);
    // A negative count means the end of the text.
    if (units < 0) {
        gtk_text_buffer_get_end_iter(g.text, &iter);
    } else {
        // Characters are subtracted until the count is spent. Example: with "a😀b" and units 2, 'a'
        // leaves 1 and the emoji leaves -1, so the caret lands after the emoji, at unit 3. A count
        // past the end stops at the end.
        while (units > 0 && !gtk_text_iter_is_end(&iter)) {
            units -= gtk_text_iter_get_char(&iter) > 0xFFFF ? 2 : 1;
            gtk_text_iter_forward_char(&iter);
        }
    }
    gtk_text_buffer_place_cursor(g.text, &iter);
}

void send_closed(long wparam, long caret) {
    if (g.overlay == None) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = g.overlay;
    event.xclient.message_type = g.link;
    // With format 32, data.l holds the longs: the message code, the close kind, the caret, and
    // this side's window.
    event.xclient.format = 32;
    event.xclient.data.l[0] = tvl::keyboard_closed_message;
    event.xclient.data.l[1] = wparam;
    event.xclient.data.l[2] = caret;
    event.xclient.data.l[3] =
        static_cast<long>(GDK_WINDOW_XID(gtk_widget_get_window(g.main_window)));
    // An empty event mask delivers the event to the client that created the overlay window. XFlush
    // sends it now instead of at the next GTK flush.
    XSendEvent(g.display, g.overlay, False, NoEventMask, &event);
    XFlush(g.display);
}

void close_keyboard(const std::string& state) {
    // Closing a hidden keyboard does nothing, so a second close, say from a button and then a
    // command, sends no second message.
    if (!gtk_widget_get_visible(g.keyboard_window)) return;
    // The caret is read before the window is hidden and before anything else changes.
    const long caret = caret_units();
    long wparam = tvl::keyboard_closed_commit;
    if (state == "cancel") wparam = tvl::keyboard_closed_cancel;
    if (state == "submit") wparam = tvl::keyboard_closed_submit;
    // Any state other than "cancel" writes the file, including unknown strings, which are reported
    // as given but sent as commit.
    if (state != "cancel") tvl::write_buffer_file(tvl::keyboard_buffer_path(), buffer_text());
    gtk_widget_hide(g.keyboard_window);
    report({{"event", "closed"}, {"state", state}, {"caret", caret}});
    send_closed(wparam, caret);
}

void open_keyboard(Window sender, long caret) {
    g.overlay = sender;
    // A missing or unreadable file gives empty text. Any edits left in the buffer are replaced,
    // even if the keyboard is already open.
    const auto stored = tvl::read_buffer_file(tvl::keyboard_buffer_path());
    gtk_text_buffer_set_text(g.text, stored.value_or("").c_str(), -1);
    place_caret_units(caret);
    gtk_widget_show_all(g.keyboard_window);
    gtk_window_present(GTK_WINDOW(g.keyboard_window));
    // The caret is measured again from the buffer, so a requested caret past the end is reported
    // clamped.
    report({{"event", "opened"}, {"text", buffer_text()}, {"caret", caret_units()}});
}

GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
    const XEvent* event = static_cast<XEvent*>(native);
    if (event->type == ClientMessage && event->xclient.message_type == g.link &&
        event->xclient.format == 32 && event->xclient.data.l[0] == tvl::keyboard_open_message) {
        open_keyboard(static_cast<Window>(event->xclient.data.l[3]), event->xclient.data.l[2]);
        // Removing the event keeps GTK from processing it as well. Every other event passes on.
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

void insert_text(const std::string& text) {
    // The length is in bytes. The text goes into the buffer even while the keyboard is hidden, and
    // the next open replaces it with the file contents.
    gtk_text_buffer_insert_at_cursor(g.text, text.c_str(), static_cast<gint>(text.size()));
}

void handle_command(const json& command) {
    // value() supplies the default when a member is missing, so an object with no "cmd" is ignored
    // like any unknown command.
    const std::string cmd = command.value("cmd", "");
    if (cmd == "type") {
        insert_text(command.value("text", ""));
    } else if (cmd == "set") {
        gtk_text_buffer_set_text(g.text, command.value("text", "").c_str(), -1);
        // A "set" without "caret" puts the caret at the end.
        place_caret_units(command.value("caret", -1L));
    } else if (cmd == "close") {
        close_keyboard(command.value("state", "commit"));
    } else if (cmd == "minimize") {
        gtk_window_iconify(GTK_WINDOW(g.main_window));
    } else if (cmd == "restore") {
        gtk_window_deiconify(GTK_WINDOW(g.main_window));
        gtk_window_present(GTK_WINDOW(g.main_window));
    } else if (cmd == "quit") {
        gtk_main_quit();
    }
}

gboolean on_input(gint fd, GIOCondition, gpointer) {
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof(chunk));
    // At end of input or on a read error, the watch is removed and stdin is no longer read. The
    // window keeps running.
    if (got <= 0) return G_SOURCE_REMOVE;
    g.pending_input.append(chunk, static_cast<std::size_t>(got));
    std::size_t end;
    // Each complete line is taken out and parsed, and a trailing partial line waits for the next
    // read.
    while ((end = g.pending_input.find('\n')) != std::string::npos) {
        const std::string line = g.pending_input.substr(0, end);
        g.pending_input.erase(0, end + 1);
        // Parsing without exceptions means a malformed line is dropped silently instead of ending
        // the program.
        const json command = json::parse(line, nullptr, false);
        if (!command.is_discarded()) handle_command(command);
    }
    return G_SOURCE_CONTINUE;
}

GtkWidget* key_button(const char* label, GCallback callback, gpointer data) {
    GtkWidget* button = gtk_button_new_with_label(label);
    // Every key gets a fixed 64 by 56 size, which keeps the rows aligned.
    gtk_widget_set_size_request(button, 64, 56);
    g_signal_connect(button, "clicked", callback, data);
    return button;
}

void build_keyboard() {
    g.keyboard_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(g.keyboard_window), "Velora keyboard");
    gtk_window_set_keep_above(GTK_WINDOW(g.keyboard_window), TRUE);
    // Returning TRUE keeps the window from being destroyed, so it can be shown again. Closing it
    // counts as a cancel. The unary plus turns each captureless lambda into the plain function
    // pointer that G_CALLBACK needs.
    g_signal_connect(g.keyboard_window, "delete-event", G_CALLBACK(+[]() {
                         close_keyboard("cancel");
                         return TRUE;
                     }),
                     nullptr);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(column), 8);
    GtkWidget* view = gtk_text_view_new();
    // g.text must be set here before any command or open message touches the buffer.
    g.text = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_widget_set_size_request(view, 720, 120);
    gtk_box_pack_start(GTK_BOX(column), view, TRUE, TRUE, 0);
    const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm,."};
    for (const char* row : rows) {
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        for (const char* key = row; *key != '\0'; ++key) {
            const std::string label(1, *key);
            gtk_box_pack_start(
                GTK_BOX(line),
                key_button(label.c_str(), G_CALLBACK(+[](GtkButton* button, gpointer) {
                               // Each character key types its own label, so changing a label
                               // changes what the key inserts.
                               insert_text(gtk_button_get_label(button));
                           }),
                           nullptr),
                FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(column), line, FALSE, FALSE, 0);
    }
    GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(actions),
                       key_button("Space", G_CALLBACK(+[]() { insert_text(" "); }), nullptr), TRUE,
                       TRUE, 0);
    gtk_box_pack_start(GTK_BOX(actions),
                       key_button("Done", G_CALLBACK(+[]() { close_keyboard("commit"); }), nullptr),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(actions),
        key_button("Done + Enter", G_CALLBACK(+[]() { close_keyboard("submit"); }), nullptr), FALSE,
        FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(actions),
        key_button("Cancel", G_CALLBACK(+[]() { close_keyboard("cancel"); }), nullptr), FALSE,
        FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), actions, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(g.keyboard_window), column);
}

}  // namespace

int main(int argc, char** argv) {
    bool minimized = false;
    for (int i = 1; i < argc; ++i) {
        // Only --minimized is accepted. Any other argument prints the usage: to stdout with exit 0
        // for --help, otherwise to stderr with exit 2.
        if (std::strcmp(argv[i], "--minimized") == 0) {
            minimized = true;
        } else {
            std::fputs(usage, std::strcmp(argv[i], "--help") == 0 ? stdout : stderr);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    // The X11 backend is required because the link uses Xlib client messages and X window ids.
    gdk_set_allowed_backends("x11");
    gdk_set_program_class("Velora");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("velora-standin: cannot open display\n", stderr);
        return 1;
    }
    g.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Interning with False creates the atom if the overlay has not done so yet, so both sides get
    // the same value whichever starts first.
    g.link = XInternAtom(g.display, tvl::velora_message_atom, False);
    g.main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(g.main_window), tvl::velora_window_title);
    gtk_window_set_default_size(GTK_WINDOW(g.main_window), 640, 400);
    GtkWidget* label = gtk_label_new("Velora stand-in: the overlay's keyboard opens here.");
    gtk_container_add(GTK_CONTAINER(g.main_window), label);
    g_signal_connect(g.main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(g.main_window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer) {
                         // Only changes to the iconified bit are reported. Other window-state
                         // changes pass silently.
                         if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
                             report({{"event", event->new_window_state & GDK_WINDOW_STATE_ICONIFIED
                                                   ? "minimized"
                                                   : "restored"}});
                         }
                         return FALSE;
                     }),
                     nullptr);
    build_keyboard();
    // Realizing creates the GDK window now, since the filter needs it and the XID is needed before
    // the window is shown.
    gtk_widget_realize(g.main_window);
    gdk_window_add_filter(gtk_widget_get_window(g.main_window), on_x_event, nullptr);
    // Iconifying before the first show makes the window map already minimized.
    if (minimized) gtk_window_iconify(GTK_WINDOW(g.main_window));
    gtk_widget_show_all(g.main_window);
    g_unix_fd_add(STDIN_FILENO, G_IO_IN, on_input, nullptr);
    // The sync makes sure the window exists on the X server before its id is announced in the
    // ready event.
    gdk_display_sync(gdk_display_get_default());
    report({{"event", "ready"},
            {"window",
             static_cast<unsigned long>(GDK_WINDOW_XID(gtk_widget_get_window(g.main_window)))}});
    gtk_main();
    return 0;
}
