// Running one device family's request logic directly, as a worker would, without the service.
#pragma once

#include <string>
#include <vector>

#include "RpcCall.h"
#include "ServiceProcess.h"

namespace orrelin_test {

// Calls `logic` on `device` with the arguments and describes the reply (see Describe).
template <class Device>
std::string RunRequestLogic(Device& device, int (*logic)(Device&, RpcCall&),
                            const std::vector<zds::orrel::Value>& args) {
    zds::orrel::RpcHeader header;
    zds::orrel::RpcData request;
    zds::orrel::RpcData reply;
    for (const zds::orrel::Value& value : args) *request.add_args() = value;
    RpcCall call{header, request, reply, nullptr};
    logic(device, call);
    return Describe(reply);
}

}  // namespace orrelin_test
