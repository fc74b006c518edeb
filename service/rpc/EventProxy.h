#pragma once

#include <functional>

#include "EventChannels.h"

// Forwards everything pushed to the channel's collection endpoint to its publisher, until the
// ZeroMQ context is shut down. `bound` is called once both sockets are bound.
void RunEventProxy(
    const EventChannel& channel, const std::function<void()>& bound = [] {});
