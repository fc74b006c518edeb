// Thin wrappers around the accessibility bus (AT-SPI) for reading and writing the text of the
// control that has the keyboard focus. Failures are logged and give an empty, false, null or -1
// result, never an exception. Caret offsets are in UTF-16 code units.
#pragma once

#include <string>

namespace kvx_korvane::tvl {

// A counted reference to one object of the accessibility bus; empty when null.
class accessible_ref {
public:
    accessible_ref() = default;
    // Takes over one reference the caller owns.
    explicit accessible_ref(void* object) : m_object(object) {}
    accessible_ref(const accessible_ref& other);
    accessible_ref(accessible_ref&& other) noexcept;
    accessible_ref& operator=(accessible_ref other) noexcept;
    ~accessible_ref();

    void* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void* m_object = nullptr;
};

// The client side of the accessibility bus; empty when the bus cannot be reached.
struct automation_client {
    bool connected = false;
    explicit operator bool() const { return connected; }
};

// Connects this process to the accessibility bus (once per process; later calls reuse it).
// Throws std::runtime_error with the reason when the bus cannot be reached.
automation_client open_automation_client();

// An element of an application's accessibility tree.
struct ui_element {
    accessible_ref object;
    explicit operator bool() const { return static_cast<bool>(object); }
};

// The value pattern: an element whose whole text can be read and replaced (editable text).
struct value_pattern {
    accessible_ref object;
    explicit operator bool() const { return static_cast<bool>(object); }
};

// The text pattern: an element with readable text, a caret and text ranges.
struct text_pattern {
    accessible_ref object;
    explicit operator bool() const { return static_cast<bool>(object); }
};

// The text-edit pattern (an input method's active composition). The accessibility bus does not
// expose compositions, so this pattern is never supported.
struct text_edit_pattern {
    explicit operator bool() const { return false; }
};

// A span of a text pattern's text in character (code point) offsets, end exclusive.
struct text_range {
    accessible_ref object;
    int start = 0;
    int end = 0;
    explicit operator bool() const { return static_cast<bool>(object); }
};

// Pattern identifiers, as the patterns are known to the keyboard program's platform.
inline constexpr int value_pattern_id = 10002;
inline constexpr int text_pattern_id = 10014;
inline constexpr int text_edit_pattern_id = 10032;

// The element with the keyboard focus: in the window the window manager reports active, the
// element whose state says focused (see ui_automation.linux.cpp). Null when there is none.
ui_element get_focused_element(const automation_client& client);

// The pattern `T` with identifier `Id` of an element; null when the element does not support it.
template <typename T, int Id>
T get_pattern_as(const ui_element& element);
template <>
value_pattern get_pattern_as<value_pattern, value_pattern_id>(const ui_element& element);
template <>
text_pattern get_pattern_as<text_pattern, text_pattern_id>(const ui_element& element);
template <>
text_edit_pattern get_pattern_as<text_edit_pattern, text_edit_pattern_id>(
    const ui_element& element);

bool is_enabled(const ui_element& element);
bool is_read_only(const value_pattern& pattern);

// The element's text: the value pattern's, else the text pattern's document, else the active
// composition; empty (and logged) for a disabled element or one without any of them.
std::string get_text(const ui_element& element);
std::string get_text(const value_pattern& pattern);
std::string get_text(const text_range& range);
std::string get_text(const text_edit_pattern& pattern);

text_range get_document_range(const text_pattern& pattern);
// The first selected range, or the empty range at the caret when nothing is selected.
text_range get_caret(const text_pattern& pattern);

// The caret's offset from the start of the text in UTF-16 code units, or -1.
int get_caret_position(const text_pattern& pattern);
int get_caret_position(const ui_element& element);

// Places the caret `index` UTF-16 code units from the start (at the end when negative or beyond
// the text) and clears the selection. True when the caret was placed.
bool set_caret_index(text_pattern& pattern, int index);
bool set_caret_index(ui_element& element, int index);

// Replaces the whole text (UTF-8). A read-only element is refused.
bool set_text(value_pattern& pattern, const std::string& text);
bool set_text(ui_element& element, const std::string& text);

}  // namespace kvx_korvane::tvl
