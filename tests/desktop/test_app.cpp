// The test desktop's application: a small GTK window that real clicks, text hand-over and
// scrolling are aimed at. It reports what happens to it as JSON lines on standard output and takes
// commands as JSON lines on standard input (docs/test-desktop.md lists both).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

// Process-wide state shared by every callback. build_window fills in the widgets once. The drag
// fields carry state from a list press to its release, and the pattern fields carry it from a
// command to the next draw.
struct application {
    GtkWidget* window = nullptr;
    std::map<std::string, GtkWidget*> widgets;  // by the name the reports use
    // The list box itself, kept apart from widgets, where the name "list" maps to the scrolled
    // window around it. name_of checks this first, so events on the inner list also report "list".
    GtkWidget* list = nullptr;
    int clicks = 0;
    // Shifts the pattern's red channel by 40 per step. The "pattern" command sets it and every
    // draw reads it.
    int pattern_phase = 0;
    // Set by the "pattern" command and cleared by the next draw. Only that one draw schedules a
    // "pattern" report; later draws do not.
    bool announce_pattern = false;
    // The row under the pointer when button 1 went down on the list. While it is null, list
    // releases move nothing and motions are not recorded.
    GtkListBoxRow* drag_row = nullptr;
    json drag_motions = json::array();  // pointer motions while a list row is held
};

// The one global instance: every callback here is connected with null user data, so this is how
// callbacks reach the state.
application app;

// Writes one JSON object per line and flushes at once. A reader at the other end of a pipe sees
// each event when it happens, not when stdout's buffer fills.
void report(const json& line) {
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Maps a widget back to its report name by linear search. Returns an empty string for widgets
// never passed to add, such as list rows.
std::string name_of(GtkWidget* widget) {
    if (widget == app.list) return "list";  // "list" itself names the visible, scrolled part
    for (const auto& [name, candidate] : app.widgets) {
        if (candidate == widget) return name;
    }
    return "";
}

// The widget's allocation in root-window pixels.
json geometry_of(const std::string& name, GtkWidget* widget) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    int x = 0;
    int y = 0;
    // Gives the widget's top-left offset inside the toplevel. Added to the toplevel's root origin,
    // this yields screen coordinates: origin (60, 80) plus offset (8, 40) reports x 68, y 120.
    gtk_widget_translate_coordinates(widget, app.window, 0, 0, &x, &y);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(app.window), &origin_x, &origin_y);
    // Only the allocation's size is used. Its x and y are relative to the parent, so the position
    // comes from the translation above.
    return {{"event", "geometry"},       {"widget", name},
            {"x", origin_x + x},         {"y", origin_y + y},
            {"width", allocation.width}, {"height", allocation.height}};
}

// Returns the caret as a character offset, not a byte offset, for entries and text views. Any
// other widget gets -1, so text reports on other widgets still carry a caret field.
int caret_of(GtkWidget* widget) {
    if (!GTK_IS_ENTRY(widget) && !GTK_IS_TEXT_VIEW(widget)) return -1;
    if (GTK_IS_ENTRY(widget)) return gtk_editable_get_position(GTK_EDITABLE(widget));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_offset(&iter);
}

std::string text_of(GtkWidget* widget) {
    if (!GTK_IS_ENTRY(widget) && !GTK_IS_TEXT_VIEW(widget)) return "";
    if (GTK_IS_ENTRY(widget)) return gtk_entry_get_text(GTK_ENTRY(widget));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The TRUE argument includes hidden characters, so the whole buffer comes back. The returned
    // copy is newly allocated and freed once it is in the std::string.
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    std::string result(text);
    g_free(text);
    return result;
}

json text_event(const char* event, GtkWidget* widget) {
    return {{"event", event},
            {"widget", name_of(widget)},
            {"text", text_of(widget)},
            {"caret", caret_of(widget)}};
}

// Walks the rows by index until get_row_at_index returns null past the last one. Each row's child
// is the label inserted in build_window, so the result is the labels in display order.
std::vector<std::string> list_order() {
    std::vector<std::string> items;
    for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(app.list), i);
         ++i) {
        items.push_back(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(row)))));
    }
    return items;
}

// GTK delivers a plain press before each double or triple press event. A double click therefore
// yields a "single" report and then a "double" report.
const char* press_kind(GdkEventType type) {
    switch (type) {
        case GDK_2BUTTON_PRESS:
            return "double";
        case GDK_3BUTTON_PRESS:
            return "triple";
        default:
            return "single";
    }
}

// Reports a press or release with root coordinates truncated to whole pixels. Returning FALSE lets
// the event go on, so the button still emits clicked and the list still does its own handling.
gboolean on_button_event(GtkWidget* widget, GdkEventButton* event, gpointer) {
    // Double and triple presses also count as presses; only a release has its own event type.
    const bool press = event->type != GDK_BUTTON_RELEASE;
    json line{{"event", press ? "press" : "release"},
              {"widget", name_of(widget)},
              {"button", event->button},
              {"x", static_cast<int>(event->x_root)},
              {"y", static_cast<int>(event->y_root)}};
    if (press) line["kind"] = press_kind(event->type);
    report(line);
    return FALSE;
}

// A list row pressed and released over another row moves there (a drag).
GtkListBoxRow* row_at_root(double x_root, double y_root) {
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(app.window), &origin_x, &origin_y);
    int x = 0;
    int y = 0;
    // Root coordinates become window coordinates by subtracting the window origin, then list
    // coordinates by translation. Only y is used, because get_row_at_y picks a row by its vertical
    // band and returns null outside every row.
    gtk_widget_translate_coordinates(app.window, app.list, static_cast<int>(x_root) - origin_x,
                                     static_cast<int>(y_root) - origin_y, &x, &y);
    return gtk_list_box_get_row_at_y(GTK_LIST_BOX(app.list), y);
}

// Handles both press and release on the list. It first reports them as for any button; then, for
// button 1, it remembers the pressed row and, on release, moves that row to the row under the
// pointer.
gboolean on_list_button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    on_button_event(widget, event, data);
    if (event->button != 1) return FALSE;
    if (event->type == GDK_BUTTON_PRESS) {
        app.drag_row = row_at_root(event->x_root, event->y_root);
        // Each drag starts with an empty motion list, so motions from an earlier drag never appear
        // in this one's report.
        app.drag_motions = json::array();
    } else if (event->type == GDK_BUTTON_RELEASE && app.drag_row) {
        // The drag line is reported on every button-1 release that follows a press on a row, even
        // when the row ends up not moving.
        report({{"event", "drag"},
                {"widget", "list"},
                {"motions", app.drag_motions},
                {"x", static_cast<int>(event->x_root)},
                {"y", static_cast<int>(event->y_root)}});
        GtkListBoxRow* target = row_at_root(event->x_root, event->y_root);
        if (target && target != app.drag_row) {
            // The index is read before removal. Moving row 2 onto row 5 reads 5; removing row 2
            // shifts the target to 4; inserting at 5 puts the moved row just after it. Moving
            // upward puts it just before the target.
            const int index = gtk_list_box_row_get_index(target);
            // The extra reference keeps the row alive while it is outside the container, since
            // removal drops the list's reference. It is released once the list holds the row
            // again.
            g_object_ref(app.drag_row);
            gtk_container_remove(GTK_CONTAINER(app.list), GTK_WIDGET(app.drag_row));
            gtk_list_box_insert(GTK_LIST_BOX(app.list), GTK_WIDGET(app.drag_row), index);
            g_object_unref(app.drag_row);
            report({{"event", "order"}, {"widget", "list"}, {"items", list_order()}});
        }
        // Cleared after every button-1 release, so a later release or motion without a fresh press
        // on a row does nothing.
        app.drag_row = nullptr;
    }
    return FALSE;
}

// Records root positions only while a drag is active and button 1 is still down. Event compression
// is turned off in on_mapped, so each step arrives as its own event.
gboolean on_list_motion(GtkWidget*, GdkEventMotion* event, gpointer) {
    if (app.drag_row && (event->state & GDK_BUTTON1_MASK)) {
        app.drag_motions.push_back(
            {static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
    }
    return FALSE;
}

// The count is 1 after the first click and is never reset while the program runs.
void on_clicked(GtkButton*, gpointer) {
    report({{"event", "clicked"}, {"widget", "button"}, {"count", ++app.clicks}});
}

void on_entry_changed(GtkEditable* editable, gpointer) {
    report(text_event("text", GTK_WIDGET(editable)));
}

// The handler receives the buffer, not the view, so the view is looked up by its report name.
void on_buffer_changed(GtkTextBuffer*, gpointer) {
    report(text_event("text", app.widgets.at("text")));
}

// Connected only to the editable entry's cursor-position property. It also fires for caret moves
// with no text change, so a typed character yields both a text line and a caret line.
void on_caret_moved(GObject* entry, GParamSpec*, gpointer) {
    report({{"event", "caret"},
            {"widget", name_of(GTK_WIDGET(entry))},
            {"caret", gtk_editable_get_position(GTK_EDITABLE(entry))}});
}

void on_activate(GtkEntry* entry, gpointer) {
    report(text_event("activate", GTK_WIDGET(entry)));
}

// Returning FALSE lets GTK's own focus handling run after the report.
gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
    report({{"event", "focus"}, {"widget", name_of(widget)}});
    return FALSE;
}

// The adjustment's value is the list's vertical scroll offset in pixels, truncated to an integer.
void on_scrolled(GtkAdjustment* adjustment, gpointer) {
    report({{"event", "scroll"},
            {"widget", "list"},
            {"value", static_cast<int>(gtk_adjustment_get_value(adjustment))}});
}

// The test pattern: every pixel's colour follows from its position and the phase, so that a
// screenshot can be checked pixel by pixel.
gboolean on_pattern_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    // Creates a fresh image on each draw, sized to the current allocation. RGB24 uses four bytes
    // per pixel with the top byte unused.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image));
    // The stride is in bytes and may exceed width times 4, so it is converted to 32-bit units and
    // used as the row step.
    const int stride = cairo_image_surface_get_stride(image) / 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each channel wraps at 256. At x 10, y 3 and phase 3: red is (50 + 120) & 0xff = 170,
            // green is 21, and blue is (10 ^ 3) * 3 = 27.
            const std::uint32_t red = (x * 5 + app.pattern_phase * 40) & 0xff;
            const std::uint32_t green = (y * 7) & 0xff;
            const std::uint32_t blue = ((x ^ y) * 3) & 0xff;
            pixels[y * stride + x] = (red << 16) | (green << 8) | blue;
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(cr, image, 0, 0);
    // SOURCE replaces what lies under the area instead of blending with it, so the pixels on
    // screen are exactly the computed ones.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_surface_destroy(image);
    if (app.announce_pattern) {
        app.announce_pattern = false;
        // The report is deferred to an idle callback that first syncs with the display, so by the
        // time a reader sees it, the server has processed the drawing requests.
        g_idle_add(
            [](gpointer) -> gboolean {
                gdk_display_sync(gdk_display_get_default());
                report({{"event", "pattern"}, {"phase", app.pattern_phase}});
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
    // TRUE stops later draw handlers from painting over the pattern.
    return TRUE;
}

// For a text view, a caret below 0 goes to the end of the text. For an entry, the caret is passed
// straight to gtk_editable_set_position, where -1 also means the end.
void set_text(GtkWidget* widget, const std::string& text, int caret) {
    if (GTK_IS_ENTRY(widget)) {
        gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
        gtk_editable_set_position(GTK_EDITABLE(widget), caret);
        return;
    }
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    gtk_text_buffer_set_text(buffer, text.c_str(), -1);
    GtkTextIter iter;
    if (caret < 0) {
        gtk_text_buffer_get_end_iter(buffer, &iter);
    } else {
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, caret);
    }
    gtk_text_buffer_place_cursor(buffer, &iter);
}

// Dispatches on "cmd". A missing or unknown widget name makes widgets.at throw, and on_command
// turns that into an error line. Every command except pattern and quit reports before returning.
void run_command(const json& command) {
    const std::string name = command.value("cmd", "");
    const std::string widget = command.value("widget", "");
    if (name == "focus") {
        // The window is presented before grab_focus. The "focused" line only confirms the command
        // ran; callers use the state command to see whether focus really arrived.
        gtk_window_present(GTK_WINDOW(app.window));
        gtk_widget_grab_focus(app.widgets.at(widget));
        report({{"event", "focused"}, {"widget", widget}});
    } else if (name == "set") {
        set_text(app.widgets.at(widget), command.at("text").get<std::string>(),
                 command.value("caret", -1));
        report(text_event("state", app.widgets.at(widget)));
    } else if (name == "state") {
        json line = text_event("state", app.widgets.at(widget));
        // has_focus and active are the fields callers poll to learn that focus landed in an active
        // window.
        line["has_focus"] = static_cast<bool>(gtk_widget_has_focus(app.widgets.at(widget)));
        line["active"] = static_cast<bool>(gtk_window_is_active(GTK_WINDOW(app.window)));
        report(line);
    } else if (name == "geometry") {
        for (const auto& [widget_name, widget] : app.widgets) {
            report(geometry_of(widget_name, widget));
        }
        // A closing line, so a reader can collect geometry lines without knowing how many widgets
        // there are.
        report({{"event", "geometry-done"}});
    } else if (name == "pattern") {
        app.pattern_phase = command.at("phase").get<int>();
        app.announce_pattern = true;
        // Only queues a redraw. The "pattern" report comes later, from the draw handler.
        gtk_widget_queue_draw(app.widgets.at("pattern"));
    } else if (name == "row") {
        const int index = command.at("index").get<int>();
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(app.list), index);
        json line = geometry_of("row", GTK_WIDGET(row));
        line["index"] = index;
        report(line);
    } else if (name == "order") {
        report({{"event", "order"}, {"widget", "list"}, {"items", list_order()}});
    } else if (name == "fence") {
        // Commands run in order and each report is flushed, so the fence line shows that every
        // earlier command's immediate reports have already been written.
        report({{"event", "fence"}});
    } else if (name == "quit") {
        gtk_main_quit();
    } else {
        report({{"event", "error"}, {"text", "unknown command " + name}});
    }
}

// Quits the main loop on end of input, or on a hang-up or error with no line read, so closing
// stdin ends the application.
gboolean on_command(GIOChannel* channel, GIOCondition condition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || (condition & (G_IO_HUP | G_IO_ERR) && line == nullptr)) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    if (line != nullptr) {
        try {
            // Parse errors and failed lookups inside run_command become error lines instead of
            // ending the program.
            run_command(json::parse(line));
        } catch (const std::exception& error) {
            report({{"event", "error"}, {"text", error.what()}});
        }
        g_free(line);
    }
    return G_SOURCE_CONTINUE;
}

// Registers the widget under its report name, packs it without expanding, and reports its
// focus-in. A repeated name keeps only the last widget.
GtkWidget* add(GtkWidget* box, const std::string& name, GtkWidget* widget) {
    app.widgets[name] = widget;
    gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 2);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    return widget;
}

void build_window() {
    app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(app.window), "Desktop Test Application");
    gtk_window_set_default_size(GTK_WINDOW(app.window), 420, 620);
    gtk_window_move(GTK_WINDOW(app.window), 60, 60);
    // Closing the window ends the main loop, just as end of input does.
    g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    gtk_container_add(GTK_CONTAINER(app.window), box);

    GtkWidget* entry = add(box, "entry", gtk_entry_new());
    g_signal_connect(entry, "changed", G_CALLBACK(on_entry_changed), nullptr);
    g_signal_connect(entry, "activate", G_CALLBACK(on_activate), nullptr);
    g_signal_connect(entry, "notify::cursor-position", G_CALLBACK(on_caret_moved), nullptr);

    GtkWidget* text = gtk_text_view_new();
    gtk_widget_set_size_request(text, -1, 80);
    add(box, "text", text);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), "changed",
                     G_CALLBACK(on_buffer_changed), nullptr);

    GtkWidget* read_only = add(box, "readonly", gtk_entry_new());
    gtk_entry_set_text(GTK_ENTRY(read_only), "fixed text");
    gtk_editable_set_editable(GTK_EDITABLE(read_only), FALSE);

    GtkWidget* button = add(box, "button", gtk_button_new_with_label("Count"));
    gtk_widget_set_size_request(button, -1, 60);
    g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), nullptr);
    g_signal_connect(button, "button-press-event", G_CALLBACK(on_button_event), nullptr);
    g_signal_connect(button, "button-release-event", G_CALLBACK(on_button_event), nullptr);

    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scrolled, -1, 160);
    app.list = gtk_list_box_new();
    for (int i = 1; i <= 40; ++i) {
        // Each row's child is a label, which list_order relies on to read the row texts.
        gtk_list_box_insert(GTK_LIST_BOX(app.list),
                            gtk_label_new(("Item " + std::to_string(i)).c_str()), -1);
    }
    gtk_container_add(GTK_CONTAINER(scrolled), app.list);
    // The scrolled window, not the list, is registered as "list", so geometry and focus for that
    // name refer to the visible viewport.
    add(box, "list", scrolled);
    // Motion events are requested only while button 1 is held, matching what on_list_motion
    // records.
    gtk_widget_add_events(
        app.list, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
    g_signal_connect(app.list, "button-press-event", G_CALLBACK(on_list_button), nullptr);
    g_signal_connect(app.list, "motion-notify-event", G_CALLBACK(on_list_motion), nullptr);
    g_signal_connect(app.list, "button-release-event", G_CALLBACK(on_list_button), nullptr);
    g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)),
                     "value-changed", G_CALLBACK(on_scrolled), nullptr);

    GtkWidget* pattern = gtk_drawing_area_new();
    gtk_widget_set_size_request(pattern, 200, 100);
    gtk_widget_set_halign(pattern, GTK_ALIGN_START);
    add(box, "pattern", pattern);
    // A drawing area gets no button events unless asked for, so presses and releases are enabled
    // here.
    gtk_widget_add_events(pattern, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(pattern, "draw", G_CALLBACK(on_pattern_draw), nullptr);
    g_signal_connect(pattern, "button-press-event", G_CALLBACK(on_button_event), nullptr);
    g_signal_connect(pattern, "button-release-event", G_CALLBACK(on_button_event), nullptr);
}

// Reported once the window is on screen and has been drawn.
gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    // Every motion is reported as it came (a drag's steps are what tests look at).
    gdk_window_set_event_compression(gtk_widget_get_window(app.window), FALSE);
    // The ready line comes 50 ms after mapping and after a display sync. It carries the X window
    // id and the process id.
    g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            gdk_display_sync(gdk_display_get_default());
            report({{"event", "ready"},
                    {"window", GDK_WINDOW_XID(gtk_widget_get_window(app.window))},
                    {"pid", getpid()}});
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    build_window();
    // The map-event handler is connected before show_all so the first mapping is not missed.
    g_signal_connect(app.window, "map-event", G_CALLBACK(on_mapped), nullptr);
    gtk_widget_show_all(app.window);
    GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
    // Standard input is watched for hang-up and error as well as for data, so on_command can see
    // the input closing.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_command,
                   nullptr);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
