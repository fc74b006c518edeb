// The selection program: connects to the overlay's selection socket and to the service's
// position and selection sockets, keeps those connections, feeds what arrives to the
// selection engine and carries out its selections with the overlay's own click path.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "selection/selection_engine.h"
#include "selection/selection_settings.h"

namespace selection {

// The socket files, in TEMP.
inline constexpr const char* overlay_socket = "kvx_korvane_selection_result.socket";
inline constexpr const char* position_socket = "ov_position_pub.sock";
inline constexpr const char* selection_socket = "ov_selection_comm.sock";

// Frame categories and types.
inline constexpr int overlay_category = 4;
inline constexpr int position_category = 2;
inline constexpr int switch_up_type = 2;
inline constexpr int switch_down_type = 3;
inline constexpr int blink_selection_type = 4;

struct program_options {
    selection_mode mode = selection_mode::dwell;
    selection_tuning tuning;
    // Also logs the input the decisions rest on: switch transitions, where a dwell comes to rest
    // and when no fixation is under way any more.
    bool trace = false;
};

// Runs until `stop` is set; returns the exit code.
int run_selection_program(const program_options& options, const std::atomic<bool>& stop);

}  // namespace selection
