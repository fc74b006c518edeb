#pragma once

#include <string>
#include <string_view>

// The transport's refusals: details of the BAD_REQUEST error reply.
inline constexpr std::string_view kInvalidMultiFrame = "invalid multi-frame message";
inline constexpr std::string_view kInvalidHeader = "invalid header frame";
inline constexpr std::string_view kUnrecognizedContext = "unrecognized context";
inline constexpr std::string_view kInvalidPayload = "invalid payload frame";
inline constexpr std::string_view kInvalidFunction = "invalid function";

// The serialized payload of an error reply: func NONE and one BAD_REQUEST error value.
// (Its header frame is an empty RpcHeader, which serializes to no bytes.)
std::string SerializedBadRequest(std::string_view detail);
