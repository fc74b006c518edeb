/*
 * Converts message kinds and click kinds between the wire enums and the internal enums, logging
 * and throwing std::runtime_error for any value outside the known table. Message kinds are matched
 * by name, case by case, because the two enums number them differently. Click kinds share the
 * numbering 0 to 5, so they are range-checked and then cast.
 */
#include "kvx_korvane/tvl/ipc_messages.h"

#include <fmt/format.h>

#include <stdexcept>

#include "kvx_korvane/tvl/logging.h"

namespace kvx_korvane::tvl {
namespace {

// The default argument captures the call site inside the converting function, so the log record
// names that place before the same text is thrown.
[[noreturn]] void reject(std::string text,
                         std::source_location location = std::source_location::current()) {
    log_message(text, location);
    throw std::runtime_error(text);
}

bool in_range(std::int32_t value, std::int32_t last) {
    return value >= 0 && value <= last;
}

}  // namespace

// A plain cast would mix kinds: for example, internal default_gui_state is 0, but it must become
// wire DefaultGuiState, which is 2.
TarvelMessageTypes internal_to_ipc(application_message_type type) {
    switch (type) {
        case application_message_type::default_gui_state:
            return TarvelMessageTypes::DefaultGuiState;
        case application_message_type::selection_result_update:
            return TarvelMessageTypes::SelectionResult;
        case application_message_type::gui_location:
            return TarvelMessageTypes::GuiLocation;
        case application_message_type::access_method_settings_update:
            return TarvelMessageTypes::AccessMethodSettings;
    }
    // Reached only for a value no case names, such as one cast from an unchecked integer.
    reject(fmt::format("Unknown tvl internal message type: {}", static_cast<std::int32_t>(type)));
}

application_message_type ipc_to_internal(TarvelMessageTypes type) {
    switch (type) {
        case TarvelMessageTypes::DefaultGuiState:
            return application_message_type::default_gui_state;
        case TarvelMessageTypes::SelectionResult:
            return application_message_type::selection_result_update;
        case TarvelMessageTypes::GuiLocation:
            return application_message_type::gui_location;
        case TarvelMessageTypes::AccessMethodSettings:
            return application_message_type::access_method_settings_update;
    }
    reject(fmt::format("Unknown ipc message type: {}", static_cast<std::int32_t>(type)));
}

SelectionResultTypes internal_to_ipc(selection_result result) {
    const auto value = static_cast<std::int32_t>(result);
    // The bound 5 is right_click, the last enumerator in both enums, so 6 or -1 is rejected and 0
    // to 5 cast across unchanged.
    if (!in_range(value, 5)) reject(fmt::format("Unknown internal selection type {}", value));
    return static_cast<SelectionResultTypes>(value);
}

selection_result ipc_to_internal(SelectionResultTypes result) {
    const auto value = static_cast<std::int32_t>(result);
    if (!in_range(value, 5)) reject(fmt::format("Unknown ipc selection type {}", value));
    return static_cast<selection_result>(value);
}

}  // namespace kvx_korvane::tvl
