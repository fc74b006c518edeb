#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// A named queue of requests, served by one worker thread.
struct RpcChannel {
    std::string_view name;
    const char* endpoint;
};

constexpr int kRequestPort = 7060;

// Largest frame a peer may send to the request port; ZeroMQ drops a peer that announces more
// before allocating anything for it. The largest legitimate request is a security code to
// store: up to 1 MiB of code (the store's bound) plus a folder path (at most 4 KiB) and a few
// bytes of framing. Twice that leaves room without letting a peer choose the allocation.
constexpr int64_t kMaxRequestFrameBytes = 2 * 1024 * 1024;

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
