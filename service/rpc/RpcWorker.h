#pragma once

#include "RpcChannels.h"

// Serves one channel's requests one at a time until StopRequested.
void RunRpcWorker(const RpcChannel& channel);
