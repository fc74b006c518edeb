// The keyboard focus on the accessibility bus. AT-SPI has no "get focused element" call. Focus
// events would need this process to dispatch bus signals continuously (the selection program and
// the tests have no main loop) and would know nothing about focus that moved before the first
// event, so the focused element is found by walking: the window manager names the active window
// (_NET_ACTIVE_WINDOW), its _NET_WM_PID names the application on the bus, and the application's
// windows are searched for the element whose state set says focused (one Collection query per
// window; a depth-first walk for toolkits without Collection). A toolkit reports the focused
// state only in its active window.
#include "kvx_korvane/tvl/ui_automation.h"

#include <atspi/atspi.h>
#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>

#include "kvx_korvane/tvl/error_report.h"
#include "kvx_korvane/tvl/text_offsets.h"
#include "kvx_korvane/tvl/x11_desktop.linux.h"

namespace kvx_korvane::tvl {
namespace {

// Source name passed with every log line from this file.
constexpr const char* unit = "ui_automation.linux";
// Bound of the fallback walk, so that a huge tree cannot stall the caller.
constexpr int walk_limit = 5000;

// A GError filled by one libatspi call.
class call_error {
public:
    ~call_error() { g_clear_error(&m_error); }
    // The address is handed to one libatspi call. Under GLib rules the GError must still be null
    // when it is passed, so an instance may be reused only after calls that left it empty.
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    // Empty when the call set no error.
    std::string text() const { return m_error ? m_error->message : ""; }

    // Logs "<call> failed with '<reason>'": the bus's message, else the text of `fallback_errno`
    // (the call reported failure without one).
    void log_failure(const char* call, int fallback_errno,
                     std::source_location location = std::source_location::current()) const {
        log_as(fmt::format("{} failed with '{}'", call,
                           m_error ? text() : system_error_text(fallback_errno)),
               unit, location);
    }

private:
    GError* m_error = nullptr;
};

// A unique_ptr never calls its deleter for null, so owned<T> can hold a failed libatspi result.
struct gobject_unref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using owned = std::unique_ptr<T, gobject_unref>;

// Only a cast: the result borrows the reference held by ref and must not be released.
AtspiAccessible* accessible(const accessible_ref& ref) {
    return static_cast<AtspiAccessible*>(ref.get());
}

// libatspi answers states and children from a cache that only its signal dispatch keeps current;
// this process may not dispatch them, so each question goes to the application.
bool has_state(AtspiAccessible* object, AtspiStateType state) {
    atspi_accessible_clear_cache(object);
    owned<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    // A state set that could not be read counts as the state being absent.
    return states && atspi_state_set_contains(states.get(), state);
}

owned<AtspiText> text_of(const accessible_ref& ref) {
    return owned<AtspiText>(atspi_accessible_get_text_iface(accessible(ref)));
}

owned<AtspiMatchRule> focused_rule() {
    // The rule asks for elements whose state set contains FOCUSED.
    GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focused);
    owned<AtspiStateSet> states(atspi_state_set_new(wanted));
    g_array_unref(wanted);
    // MATCH_ALL applies to the one state, and every other criterion is MATCH_NONE with nothing to
    // match. The final FALSE leaves the rule uninverted.
    return owned<AtspiMatchRule>(atspi_match_rule_new(
        states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
}

// Depth-first search for the focused element below `object`, at most `budget` elements.
AtspiAccessible* walk_for_focus(AtspiAccessible* object, int& budget) {
    // budget is shared by reference across the whole recursion, so walk_limit caps the elements
    // visited in the entire window, not per level. Once it goes negative, every pending loop
    // stops.
    if (--budget < 0) return nullptr;
    // The extra reference belongs to the caller. The child owner in the parent's loop still drops
    // its own reference.
    if (has_state(object, ATSPI_STATE_FOCUSED))
        return static_cast<AtspiAccessible*>(g_object_ref(object));
    // A failed count is negative, so the loop does not run.
    const int count = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < count && budget >= 0; ++i) {
        owned<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (!child) continue;
        if (AtspiAccessible* found = walk_for_focus(child.get(), budget)) return found;
    }
    return nullptr;
}

// The focused element in one window of an application; a new reference or null.
AtspiAccessible* focused_in_window(AtspiAccessible* window, std::string& failure) {
    // Windows that offer Collection answer with one bus query instead of one call per element.
    if (owned<AtspiCollection> collection{atspi_accessible_get_collection_iface(window)}) {
        call_error error;
        // The rule object lives until the end of this statement. Asking for a count of 1 with
        // traversal TRUE searches all descendants.
        GArray* matches = atspi_collection_get_matches(collection.get(), focused_rule().get(),
                                                       ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                       TRUE, error.out());
        // Records only the latest error text. It is logged only if no window yields a focused
        // element.
        if (error) failure = error.text();
        AtspiAccessible* found = nullptr;
        if (matches != nullptr) {
            // The array holds one reference per match. The first match is kept for the caller and
            // any others are released.
            if (matches->len > 0) found = g_array_index(matches, AtspiAccessible*, 0);
            for (guint i = found ? 1 : 0; i < matches->len; ++i) {
                g_object_unref(g_array_index(matches, AtspiAccessible*, i));
            }
            // TRUE frees the element storage along with the array.
            g_array_free(matches, TRUE);
        }
        return found;
    }
    // Fallback for toolkits without Collection: a bounded depth-first walk.
    int budget = walk_limit;
    return walk_for_focus(window, budget);
}

// The application on the bus that runs as process `pid`; a new reference or null.
AtspiAccessible* application_of(int pid, std::string& failure) {
    // Desktop 0 is the bus's root. desktop_owner releases it on every return.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    owned<AtspiAccessible> desktop_owner(desktop);
    // Cleared so that the list of applications is read from the bus, not from a stale cache.
    atspi_accessible_clear_cache(desktop);
    call_error error;
    const int count = atspi_accessible_get_child_count(desktop, error.out());
    if (error) failure = error.text();
    for (int i = 0; i < count; ++i) {
        owned<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop, i, nullptr));
        // release hands the matching application's reference to the caller. Any non-matching child
        // is released at the end of its iteration.
        if (app && static_cast<int>(atspi_accessible_get_process_id(app.get(), nullptr)) == pid) {
            return app.release();
        }
    }
    return nullptr;
}

// True, and logged, for a null text pattern.
bool missing(const text_pattern& pattern,
             std::source_location location = std::source_location::current()) {
    // Logs with the caller's source location, not this function's.
    if (pattern) return false;
    log_as("Text pattern was a null pointer", unit, location);
    return true;
}

std::optional<std::string> range_text(const text_range& range) {
    if (!range) {
        log_as("Text range was a null pointer", unit);
        return std::nullopt;
    }
    owned<AtspiText> text = text_of(range.object);
    call_error error;
    // range.start and range.end are character offsets. A missing text interface leaves value null,
    // and the failure is then logged with ENOTSUP as the reason.
    gchar* value =
        text ? atspi_text_get_text(text.get(), range.start, range.end, error.out()) : nullptr;
    if (error || value == nullptr) {
        error.log_failure("GetText", ENOTSUP);
        return std::nullopt;
    }
    // The string is copied before the libatspi buffer is freed.
    std::string result(value);
    g_free(value);
    return result;
}

}  // namespace

// Each copy takes its own reference, so every instance releases exactly one reference in its
// destructor.
accessible_ref::accessible_ref(const accessible_ref& other) : m_object(other.m_object) {
    if (m_object) g_object_ref(m_object);
}

// The source is left null, so its destructor releases nothing.
accessible_ref::accessible_ref(accessible_ref&& other) noexcept : m_object(other.m_object) {
    other.m_object = nullptr;
}

// Copy-and-swap: the parameter takes the old object and releases it when it goes out of scope.
accessible_ref& accessible_ref::operator=(accessible_ref other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
}

accessible_ref::~accessible_ref() {
    if (m_object) g_object_unref(m_object);
}

automation_client open_automation_client() {
    // libatspi connects once per process; a second atspi_init only reports that it ran.
    static const int result = atspi_init();
    // 0 and 1 both mean the process is connected. Because result is a static, a failing first
    // attempt makes every later call throw too.
    if (result > 1 || atspi_get_a11y_bus() == nullptr) {
        throw std::runtime_error("The accessibility bus cannot be reached");
    }
    return automation_client{true};
}

ui_element get_focused_element(const automation_client& client) {
    if (!client) {
        log_as("Client was a null pointer", unit);
        return {};
    }
    // The X connection is scoped to this block, so it is released before the slower bus calls. A
    // negative pid ends the search without a log.
    int pid = -1;
    {
        x11::shared_connection conn;
        if (!conn.get()) {
            log_as(fmt::format("GetFocusedElement failed with '{}'", x11::no_display_text), unit);
            return {};
        }
        const Window active = x11::active_window(*conn.get());
        // No active window is not an error, so nothing is logged.
        if (active == None) return {};
        pid = x11::window_process_id(*conn.get(), active);
    }
    if (pid < 0) return {};
    std::string failure;
    owned<AtspiAccessible> app(application_of(pid, failure));
    // An application's children are its top-level windows. Only the active one reports the focused
    // state, so the other windows are searched without a match.
    const int windows = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
    for (int i = 0; i < windows; ++i) {
        owned<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        if (!window) continue;
        // The first window that yields a focused element wins. Its new reference is given to the
        // accessible_ref.
        if (AtspiAccessible* found = focused_in_window(window.get(), failure)) {
            return ui_element{accessible_ref(found)};
        }
    }
    // Logged only when nothing was found and some bus call reported a reason.
    if (!failure.empty()) log_as(fmt::format("GetFocusedElement failed with '{}'", failure), unit);
    return {};
}

template <>
value_pattern get_pattern_as<value_pattern, value_pattern_id>(const ui_element& element) {
    if (!element) {
        log_as("Element was a null pointer", unit);
        return {};
    }
    // A value pattern needs both the text and the editable-text interface. The interface owners
    // are released at once, and the pattern shares the element's object through a counted copy.
    owned<AtspiText> text(atspi_accessible_get_text_iface(accessible(element.object)));
    owned<AtspiEditableText> editable(
        atspi_accessible_get_editable_text_iface(accessible(element.object)));
    return text && editable ? value_pattern{element.object} : value_pattern{};
}

template <>
text_pattern get_pattern_as<text_pattern, text_pattern_id>(const ui_element& element) {
    if (!element) {
        log_as("Element was a null pointer", unit);
        return {};
    }
    return text_of(element.object) ? text_pattern{element.object} : text_pattern{};
}

template <>
text_edit_pattern get_pattern_as<text_edit_pattern, text_edit_pattern_id>(
    const ui_element& element) {
    // Always empty, since compositions are not exposed on the bus.
    if (!element) log_as("Element was a null pointer", unit);
    return {};
}

bool is_enabled(const ui_element& element) {
    if (!element) {
        log_as("Element was a null pointer", unit);
        return false;
    }
    // has_state clears the cache first, so the element's current state is read.
    return has_state(accessible(element.object), ATSPI_STATE_ENABLED);
}

bool is_read_only(const value_pattern& pattern) {
    if (!pattern) {
        log_as("Value pattern was a null pointer", unit);
        return false;
    }
    AtspiAccessible* object = accessible(pattern.object);
    // A control counts as read-only when it lacks EDITABLE or has READ_ONLY.
    return !has_state(object, ATSPI_STATE_EDITABLE) || has_state(object, ATSPI_STATE_READ_ONLY);
}

std::string get_text(const ui_element& element) {
    // is_enabled already logs a null element, so only a real element gets the "not enabled" line.
    if (!is_enabled(element)) {
        if (element) log_as("Element is not enabled", unit);
        return {};
    }
    if (const auto value = get_pattern_as<value_pattern, value_pattern_id>(element)) {
        // A read-only value is still read, and that fact is only logged.
        if (is_read_only(value)) log_as("The value is readonly", unit);
        return get_text(value);
    }
    if (const auto text = get_pattern_as<text_pattern, text_pattern_id>(element)) {
        return get_text(get_document_range(text));
    }
    // Never taken, because a text_edit_pattern always converts to false.
    if (const auto edit = get_pattern_as<text_edit_pattern, text_edit_pattern_id>(element)) {
        return get_text(edit);
    }
    log_as("Failed to get text from element", unit);
    return {};
}

std::string get_text(const value_pattern& pattern) {
    if (!pattern) {
        log_as("Value pattern was a null pointer", unit);
        return {};
    }
    owned<AtspiText> text = text_of(pattern.object);
    call_error error;
    // Offsets 0 to -1 ask for the whole text.
    gchar* value = text ? atspi_text_get_text(text.get(), 0, -1, error.out()) : nullptr;
    if (error || value == nullptr) {
        error.log_failure("get_CurrentValue", ENOTSUP);
        return {};
    }
    std::string result(value);
    g_free(value);
    return result;
}

std::string get_text(const text_range& range) {
    return range_text(range).value_or("");
}

std::string get_text(const text_edit_pattern&) {
    log_as("Text edit range was a null pointer", unit);
    return {};
}

text_range get_document_range(const text_pattern& pattern) {
    if (missing(pattern)) return {};
    owned<AtspiText> text = text_of(pattern.object);
    call_error error;
    // The count is in characters (code points) and becomes the range's end.
    const int count = text ? atspi_text_get_character_count(text.get(), error.out()) : -1;
    if (error || count < 0) {
        error.log_failure("get_DocumentRange", ENOTSUP);
        return {};
    }
    return {pattern.object, 0, count};
}

text_range get_caret(const text_pattern& pattern) {
    if (missing(pattern)) return {};
    owned<AtspiText> text = text_of(pattern.object);
    call_error error;
    const int selections = text ? atspi_text_get_n_selections(text.get(), error.out()) : -1;
    if (error || selections < 0) {
        error.log_failure("GetSelection", ENOTSUP);
        return {};
    }
    // Only the first selection is used. Its offsets are ordered with min and max because a
    // selection's start can lie after its end.
    if (selections > 0) {
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, error.out());
        if (error || range == nullptr) {
            error.log_failure("GetElement", EINVAL);
            return {};
        }
        const text_range result{pattern.object, std::min(range->start_offset, range->end_offset),
                                std::max(range->start_offset, range->end_offset)};
        g_free(range);
        return result;
    }
    // With no selection, the caret comes back as an empty range at its offset.
    const int caret = atspi_text_get_caret_offset(text.get(), error.out());
    if (error || caret < 0) {
        error.log_failure("GetSelection", EINVAL);
        return {};
    }
    return {pattern.object, caret, caret};
}

int get_caret_position(const text_pattern& pattern) {
    const text_range document = get_document_range(pattern);
    if (!document) {
        log_as("Failed to get document range.", unit);
        return -1;
    }
    const text_range caret = get_caret(pattern);
    if (!caret) {
        log_as("Failed to get caret.", unit);
        return -1;
    }
    // The text from the start up to the caret, measured in UTF-16 units. For example, in "a😀b"
    // with the caret at character 2, the text is "a😀", which gives 3.
    const auto before = range_text({document.object, document.start, caret.start});
    return before ? static_cast<int>(utf16_length(*before)) : -1;
}

int get_caret_position(const ui_element& element) {
    return get_caret_position(get_pattern_as<text_pattern, text_pattern_id>(element));
}

bool set_caret_index(text_pattern& pattern, int index) {
    // Fails early when the caret cannot be read.
    const text_range caret = get_caret(pattern);
    if (!caret) {
        log_as("Failed to get caret range", unit);
        return false;
    }
    const text_range document = get_document_range(pattern);
    if (!document) {
        log_as("Failed to get document range.", unit);
        return false;
    }
    // A negative index places the caret at the document's end, its character count.
    int offset = document.end;
    if (index >= 0) {
        const auto whole = range_text(document);
        if (!whole) return false;
        // Converts UTF-16 units to characters. In "a😀b", index 2 falls inside the pair and gives
        // 1, before the emoji. An index beyond the text gives the character count.
        offset = static_cast<int>(code_points_before_utf16_offset(*whole, index));
    }
    owned<AtspiText> text = text_of(pattern.object);
    call_error error;
    // Placing the caret also collapses the selection there.
    if (!text || !atspi_text_set_caret_offset(text.get(), offset, error.out()) || error) {
        error.log_failure("Select", EINVAL);
        return false;
    }
    return true;
}

bool set_caret_index(ui_element& element, int index) {
    auto pattern = get_pattern_as<text_pattern, text_pattern_id>(element);
    return set_caret_index(pattern, index);
}

bool set_text(value_pattern& pattern, const std::string& text) {
    if (!pattern) {
        log_as("Value pattern was a null pointer", unit);
        return false;
    }
    // Toolkits accept the call on a read-only control and ignore it; refuse it here instead.
    std::string failure;
    // failure collects the first reason. An empty failure means the text was set.
    if (is_read_only(pattern)) {
        failure = system_error_text(EACCES);
    } else if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // The bus carries only valid UTF-8; the buffer file comes from another program.
        failure = system_error_text(EILSEQ);
    } else {
        owned<AtspiEditableText> editable(
            atspi_accessible_get_editable_text_iface(accessible(pattern.object)));
        call_error error;
        if (!editable ||
            !atspi_editable_text_set_text_contents(editable.get(), text.c_str(), error.out()) ||
            error) {
            // A call that fails without a GError, or a missing editable interface, is reported as
            // EIO.
            failure = error ? error.text() : system_error_text(EIO);
        }
    }
    if (failure.empty()) return true;
    log_as(fmt::format("SetValue failed with '{}'", failure), unit);
    return false;
}

bool set_text(ui_element& element, const std::string& text) {
    // A null element is logged by get_pattern_as and then refused as a null pattern.
    auto pattern = get_pattern_as<value_pattern, value_pattern_id>(element);
    return set_text(pattern, text);
}

}  // namespace kvx_korvane::tvl
