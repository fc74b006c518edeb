// The two window messages between the overlay and the Velora application, as they travel on X11:
// one client message (format 32) whose type is the atom `velora_message_atom`, with
//   data.l[0] = the message (keyboard_open_message or keyboard_closed_message),
//   data.l[1] = wParam, data.l[2] = lParam, data.l[3] = the sender's top-level window.
// The message is sent with XSendEvent to the receiver's top-level client window, event mask 0
// (delivered to the client that created the window). docs/velora-link.md describes it.
#pragma once

#include <cstdint>

namespace kvx_korvane::tvl {

// The title of the Velora application's main window (the last character is U+2122).
inline constexpr const char* velora_window_title = "Velora\u2122";

inline constexpr const char* velora_message_atom = "_KVX_KORVANE_WINDOW_MESSAGE";

// WM_USER + 3, to Velora: open the keyboard; lParam is the caret offset (-1: none).
inline constexpr std::int32_t keyboard_open_message = 0x403;
// WM_USER + 2, to the overlay: the keyboard was closed; wParam 0 cancel, 0x10001 commit and
// submit, anything else commit; lParam is the caret offset.
inline constexpr std::int32_t keyboard_closed_message = 0x402;

inline constexpr std::int32_t keyboard_closed_cancel = 0;
inline constexpr std::int32_t keyboard_closed_submit = 0x10001;
inline constexpr std::int32_t keyboard_closed_commit = 1;

}  // namespace kvx_korvane::tvl
