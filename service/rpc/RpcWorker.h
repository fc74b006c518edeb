#pragma once

#include <functional>

#include "RpcChannels.h"

// Serves one channel's requests one at a time until StopRequested. `connected` is called once
// the worker's socket is connected, before it waits for requests.
void RunRpcWorker(const RpcChannel& channel, const std::function<void()>& connected);
