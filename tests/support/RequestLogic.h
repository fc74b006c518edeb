// Running a device family's request logic directly, as a worker would, without the service.
#pragma once

#include <string>
#include <vector>

#include "FamilyHandlers.h"
#include "Values.h"

namespace orrelin_test {

// Serves one request of `func` with the arguments through the family's handler table, against
// `family`: Describe() of the reply, or "not handled" when the table has no row for `func`.
template <class Family>
std::string RunRequest(Family& family, FamilyHandlerTable<Family> handlers,
                       zds::orrel::RpcData::Function func,
                       const std::vector<zds::orrel::Value>& args = {}) {
    HandlerTable table;
    AddFamilyHandlers(table, family, handlers);
    const auto handler = table.find(func);
    if (handler == table.end()) return "not handled";
    zds::orrel::RpcHeader header;
    zds::orrel::RpcData request;
    request.set_func(func);
    for (const zds::orrel::Value& value : args) *request.add_args() = value;
    zds::orrel::RpcData reply;
    reply.set_func(func);
    RpcCall call{header, request, reply};
    handler->second(call);
    return Describe(reply);
}

}  // namespace orrelin_test
