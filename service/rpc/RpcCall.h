#pragma once

#include <map>

#include "orrelin.pb.h"

class DeviceManager;

// One request as a handler sees it; built by the worker, lives for the duration of the call.
struct RpcCall {
    const zds::orrel::RpcHeader& requestHeader;
    const zds::orrel::RpcData& request;
    zds::orrel::RpcData& reply;  // func already set; the handler appends results or one error
    DeviceManager* pDeviceManager;
};

// The returned int is not read by anybody.
using RpcHandler = int (*)(RpcCall*);

// Function value to handler; filled once at start, read-only afterwards.
using HandlerTable = std::map<int, RpcHandler>;
