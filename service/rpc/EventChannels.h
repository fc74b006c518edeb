#pragma once

#include <array>
#include <string_view>

// Producers push single-frame events to a channel's collection endpoint; its proxy publishes
// them on the channel's TCP port.
struct EventChannel {
    std::string_view name;
    const char* collectionEndpoint;
    int publishingPort;
};

inline constexpr const char* kIoEventsEndpoint = "inproc://io_events";
inline constexpr const char* kEyegazeEventsEndpoint = "inproc://eyegaze_events";
inline constexpr const char* kLoggingEventsEndpoint = "inproc://logging_events";

// In the order their proxy threads are created.
inline constexpr std::array<EventChannel, 3> kEventChannels{{
    {"IO_EVENTS", kIoEventsEndpoint, 7062},
    {"EYEGAZE_EVENTS", kEyegazeEventsEndpoint, 7061},
    {"LOGGING_EVENTS", kLoggingEventsEndpoint, 7063},  // nothing in the service sends here
}};
