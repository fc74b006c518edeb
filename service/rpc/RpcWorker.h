#pragma once

#include "RpcChannels.h"

#include <functional>

// Serves one channel's requests one at a time until StopRequested. `connected` is called once
// the worker's socket is connected, before it waits for requests.
void RunRpcWorker(const RpcChannel& channel, const std::function<void()>& connected);
