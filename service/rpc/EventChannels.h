#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Producers push single-frame events to a channel's collection endpoint; its proxy publishes
// them on the channel's TCP port.
struct EventChannel {
    std::string_view name;
    const char* collectionEndpoint;
    int publishingPort;
};

// Largest message a subscriber may send to a publisher: its subscriptions (and handshake).
// Clients subscribe to the empty prefix; a prefix longer than any event could never match.
inline constexpr int64_t kMaxSubscriptionBytes = 4096;

inline constexpr const char* kIoEventsEndpoint = "inproc://io_events";
inline constexpr const char* kEyegazeEventsEndpoint = "inproc://eyegaze_events";
inline constexpr const char* kLoggingEventsEndpoint = "inproc://logging_events";

// In the order their proxy threads are created.
inline constexpr std::array<EventChannel, 3> kEventChannels{{
    {"IO_EVENTS", kIoEventsEndpoint, 7062},
    {"EYEGAZE_EVENTS", kEyegazeEventsEndpoint, 7061},
    {"LOGGING_EVENTS", kLoggingEventsEndpoint, 7063},  // nothing in the service sends here
}};
