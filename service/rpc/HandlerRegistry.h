#pragma once

#include <span>
#include <string_view>

#include "RpcCall.h"

class DeviceManager;

// Where the requests of one device family are handled: the prefix of its function names, the
// folder holding its request logic and handler table, and the step that enters its handlers
// into the table (none while the family is not built yet).
struct RequestFamily {
    std::string_view prefix;
    std::string_view folder;
    void (*registerHandlers)(HandlerTable& table, DeviceManager& devices);
};

// Every family, in the order of the schema. GET_STATUS and RESET belong to the core.
std::span<const RequestFamily> RequestFamilies();

// The process-wide handler table, built once on first use (the entry point builds it before
// any worker starts). Its handlers are bound to the family objects of the process's
// DeviceManager, which it creates (without initialising it) when it does not exist yet; the
// table is valid until the entry point destroys the DeviceManager at the end.
const HandlerTable& GetHandlerTable();

// The core's own entries: GET_STATUS and RESET, which do nothing.
void RegisterCoreHandlers(HandlerTable& table);
