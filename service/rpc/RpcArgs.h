// Reading positional arguments and writing results, the same way for every handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "RpcCall.h"

// Argument i when present and of the expected kind; otherwise nothing (the caller's default).
std::optional<bool> ArgBool(const RpcCall& call, int i);
std::optional<int32_t> ArgInt32(const RpcCall& call, int i);
std::optional<uint32_t> ArgUInt32(const RpcCall& call, int i);
std::optional<float> ArgFloat(const RpcCall& call, int i);
std::optional<double> ArgDouble(const RpcCall& call, int i);
std::optional<std::string> ArgString(const RpcCall& call, int i);
std::optional<std::string> ArgBytes(const RpcCall& call, int i);
const zds::orrel::AudioSettingsData* ArgAudioSettings(const RpcCall& call, int i);
const zds::orrel::ToneSettingsData* ArgToneSettings(const RpcCall& call, int i);

// Results, appended in the order the caller adds them.
void ReplyBool(RpcCall& call, bool value);
void ReplyInt32(RpcCall& call, int32_t value);
void ReplyUInt32(RpcCall& call, uint32_t value);
void ReplyFloat(RpcCall& call, float value);
void ReplyDouble(RpcCall& call, double value);
void ReplyString(RpcCall& call, std::string_view value);
void ReplyBytes(RpcCall& call, std::string_view value);

// The handlers' three rejections (one error Value instead of results).
void ReplyArgumentTypeError(RpcCall& call);   // "unexpected argument type"
void ReplyArgumentValueError(RpcCall& call);  // "invalid argument value"
void ReplyHardwareNotPresent(RpcCall& call);  // "hardware not present"

void SetError(zds::orrel::Value& value, zds::orrel::Error::Code code, std::string_view detail);
