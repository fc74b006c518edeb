// Turning orrelin-ctl's command-line words into request parts, by the schema's descriptors.
#pragma once

#include <optional>
#include <string>

#include "orrelin.pb.h"

namespace orrelin_ctl {

// A function by name (any case) or number; nothing when the schema has no such name.
std::optional<int> ParseFunction(const std::string& text);

// A context by name (any case) or number.
std::optional<int> ParseContext(const std::string& text);

// The context whose channel serves a function's family: EG__ -> EYEGAZE, PLTFM__ -> PLATFORM, ...
zds::orrel::RpcHeader::Context DefaultContextFor(int func);

// A typed argument "kind:value": bool:true, int32:-5, uint32:7, float:1.5, double:2,
// string:text, bytes:0a0b (hex), audio:<text format>, tone:<text format>.
// Sets `error` and returns nothing when the word is not understood.
std::optional<zds::orrel::Value> ParseArgument(const std::string& word, std::string& error);

// One value, readably: "bool: true", "bytes: 0a0b (2 bytes)", "error: BAD_REQUEST: invalid
// function".
std::string DescribeValue(const zds::orrel::Value& value);

}  // namespace orrelin_ctl
