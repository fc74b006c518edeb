#pragma once

#include <array>
#include <optional>
#include <string_view>

// A named queue of requests, served by one worker thread.
struct RpcChannel {
    std::string_view name;
    const char* endpoint;
};

constexpr int kRequestPort = 7060;

// In the order the channels are created and their workers started.
constexpr std::array<RpcChannel, 9> kRpcChannels{{
    {"GENERAL", "inproc://general"},
    {"PLATFORM", "inproc://platform"},
    {"IO", "inproc://io"},
    {"AUDIO", "inproc://audio"},
    {"EYEGAZE", "inproc://eyegaze"},
    {"PIVORA", "inproc://pivora"},
    {"BLUETOOTH", "inproc://bluetooth"},  // no context reaches it
    {"HID", "inproc://hid"},
    {"IRCOMM", "inproc://ircomm"},
}};

// The channel name that serves a header context, or nothing for an unrecognized context.
std::optional<std::string_view> ChannelNameForContext(int context);
