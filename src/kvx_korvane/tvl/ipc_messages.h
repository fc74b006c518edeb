#pragma once

#include <cstdint>

namespace kvx_korvane::tvl {

// Message kinds of the selection channel as they travel on the wire (frame `type`).
enum class TarvelMessageTypes : std::int32_t {
    SelectionResult = 0,
    GuiLocation = 1,
    DefaultGuiState = 2,
    AccessMethodSettings = 3,
};

// The same four kinds as dravel names them inside.
enum class application_message_type : std::int32_t {
    default_gui_state = 0,
    selection_result_update = 1,
    gui_location = 2,
    access_method_settings_update = 3,
};

// Click kinds on the wire.
enum class SelectionResultTypes : std::int32_t {
    DoubleClick = 0,
    Drop = 1,
    Hold = 2,
    LeftClick = 3,
    None = 4,
    RightClick = 5,
};

// Click kinds inside dravel.
enum class selection_result : std::int32_t {
    double_click = 0,
    drop = 1,
    hold = 2,
    left_click = 3,
    none = 4,
    right_click = 5,
};

// The frame category of every selection-channel message.
inline constexpr std::int32_t selection_channel_category = 4;

// The selection program's options that the page switches: a fifth message kind, dravel to
// the selection program only, frame type 4 with an int32 of flags (bit 0 the gaze indicator,
// bit 1 the drag lock; other bits are zero and ignored). It is outside the four kinds above on
// purpose: a selection program that does not know it ignores it, and dravel never receives it.
inline constexpr std::int32_t selection_options_message_type = 4;

struct selection_options {
    bool gaze_indicator = false;
    bool drag_lock = false;
    bool operator==(const selection_options&) const = default;
};

inline std::int32_t encode_selection_options(const selection_options& options) {
    return (options.gaze_indicator ? 1 : 0) | (options.drag_lock ? 2 : 0);
}

inline selection_options decode_selection_options(std::int32_t flags) {
    return {(flags & 1) != 0, (flags & 2) != 0};
}

// Conversions; a value outside the table is logged and thrown as std::runtime_error.
TarvelMessageTypes internal_to_ipc(application_message_type type);
SelectionResultTypes internal_to_ipc(selection_result result);
application_message_type ipc_to_internal(TarvelMessageTypes type);
selection_result ipc_to_internal(SelectionResultTypes result);

}  // namespace kvx_korvane::tvl
