// Request arguments built in one call, and replies described as one compact text, so that tests
// state requests and expected replies as tables.
#pragma once

#include <cstdint>
#include <string>

#include "orrelin.pb.h"

namespace orrelin_test {

zds::orrel::Value BoolValue(bool v);
zds::orrel::Value Int32Value(int32_t v);
zds::orrel::Value UInt32Value(uint32_t v);
zds::orrel::Value StringValue(const std::string& v);
zds::orrel::Value BytesValue(const std::string& v);
zds::orrel::Value AudioSettingsValue(int destination, int volume, int beepVolume, bool enableDest,
                                     bool enableBeep);
zds::orrel::Value ToneSettingsValue(int source, int bass, int treble);

// A compact text of a reply's values, e.g.
// "bool:true int32:5 bytes:0a0b string:text error:BAD_REQUEST/invalid function".
std::string Describe(const zds::orrel::RpcData& data);

// How Describe writes the handlers' two argument rejections.
inline const std::string kTypeErrorReply = "error:ARGUMENT_TYPE_ERROR/unexpected argument type";
inline const std::string kValueErrorReply = "error:ARGUMENT_VALUE_ERROR/invalid argument value";

}  // namespace orrelin_test
