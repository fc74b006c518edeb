#pragma once

#include "EventChannels.h"

// Forwards everything pushed to the channel's collection endpoint to its publisher, until the
// ZeroMQ context is shut down.
void RunEventProxy(const EventChannel& channel);
