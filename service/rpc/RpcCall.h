#pragma once

#include <functional>
#include <map>

#include "orrelin.pb.h"

// One request as a handler sees it; built by the worker, lives for the duration of the call.
struct RpcCall {
    const zds::orrel::RpcHeader& requestHeader;
    const zds::orrel::RpcData& request;
    zds::orrel::RpcData& reply;  // func already set; the handler appends results or one error
};

// Serves one request on the worker's thread: appends its results, or one error value, to the
// reply.
using RpcHandler = std::function<void(RpcCall&)>;

// Function value to handler; filled once at start, read-only afterwards.
using HandlerTable = std::map<int, RpcHandler>;
