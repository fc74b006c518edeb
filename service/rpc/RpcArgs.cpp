/*
 * Gives typed access to a request's positional Value arguments and appends result Values to its
 * reply. Every reader goes through ArgOfKind, which yields a value only when the index is in range
 * and the Value holds the asked kind. Every writer adds a new Value through Append, so results
 * appear in the order of the calls. An error is one Value carrying an Error with a code and a
 * detail text.
 */
#include "RpcArgs.h"

using zds::orrel::Error;
using zds::orrel::Value;

namespace {

const Value* ArgOfKind(const RpcCall& call, int i, Value::TypeCase kind) {
    // A negative or too-large index and a Value of another kind both give null. A caller therefore
    // cannot tell a missing argument from a wrongly typed one: an int32 sent where a uint32 is
    // asked also yields null.
    if (i < 0 || i >= call.request.args_size()) return nullptr;
    const Value& value = call.request.args(i);
    return value.type_case() == kind ? &value : nullptr;
}

Value& Append(RpcCall& call) {
    // Each call adds one more element to the reply's args, so calling a Reply function twice gives
    // two results.
    return *call.reply.add_args();
}

}  // namespace

std::optional<bool> ArgBool(const RpcCall& call, int i) {
    if (const Value* v = ArgOfKind(call, i, Value::kBool)) return v->bool_();
    return std::nullopt;
}
std::optional<int32_t> ArgInt32(const RpcCall& call, int i) {
    if (const Value* v = ArgOfKind(call, i, Value::kInt32)) return v->int32();
    return std::nullopt;
}
std::optional<uint32_t> ArgUInt32(const RpcCall& call, int i) {
    if (const Value* v = ArgOfKind(call, i, Value::kUint32)) return v->uint32();
    return std::nullopt;
}
std::optional<float> ArgFloat(const RpcCall& call, int i) {
    if (const Value* v = ArgOfKind(call, i, Value::kFloat)) return v->float_();
    return std::nullopt;
}
std::optional<double> ArgDouble(const RpcCall& call, int i) {
    if (const Value* v = ArgOfKind(call, i, Value::kDouble)) return v->double_();
    return std::nullopt;
}
std::optional<std::string> ArgString(const RpcCall& call, int i) {
    // The string is copied into the optional, and the request keeps its own.
    if (const Value* v = ArgOfKind(call, i, Value::kString)) return v->string();
    return std::nullopt;
}
std::optional<std::string> ArgBytes(const RpcCall& call, int i) {
    if (const Value* v = ArgOfKind(call, i, Value::kBytes)) return v->bytes();
    return std::nullopt;
}
// Message-valued arguments come back as pointers into the request rather than copies. They stay
// valid only while the call's request lives, and null stands for an absent argument or one of the
// wrong kind.
const zds::orrel::AudioSettingsData* ArgAudioSettings(const RpcCall& call, int i) {
    const Value* v = ArgOfKind(call, i, Value::kAudioSettingsData);
    return v ? &v->audiosettingsdata() : nullptr;
}
const zds::orrel::ToneSettingsData* ArgToneSettings(const RpcCall& call, int i) {
    const Value* v = ArgOfKind(call, i, Value::kToneSettingsData);
    return v ? &v->tonesettingsdata() : nullptr;
}

void ReplyBool(RpcCall& call, bool value) {
    Append(call).set_bool_(value);
}
void ReplyInt32(RpcCall& call, int32_t value) {
    Append(call).set_int32(value);
}
void ReplyUInt32(RpcCall& call, uint32_t value) {
    Append(call).set_uint32(value);
}
void ReplyFloat(RpcCall& call, float value) {
    Append(call).set_float_(value);
}
void ReplyDouble(RpcCall& call, double value) {
    Append(call).set_double_(value);
}
void ReplyString(RpcCall& call, std::string_view value) {
    Append(call).set_string(std::string(value));
}
void ReplyBytes(RpcCall& call, std::string_view value) {
    Append(call).set_bytes(std::string(value));
}

// Switches a caller-supplied Value to the error kind. It therefore serves both the handlers'
// replies and the transport's bad-request payload.
void SetError(Value& value, Error::Code code, std::string_view detail) {
    Error* error = value.mutable_error();
    error->set_code(code);
    error->set_detail(std::string(detail));
}

// Each rejection appends one error Value, so results a handler appended before it would stay in
// front of it.
void ReplyArgumentTypeError(RpcCall& call) {
    SetError(Append(call), Error::ARGUMENT_TYPE_ERROR, "unexpected argument type");
}
void ReplyArgumentValueError(RpcCall& call) {
    SetError(Append(call), Error::ARGUMENT_VALUE_ERROR, "invalid argument value");
}
void ReplyHardwareNotPresent(RpcCall& call) {
    SetError(Append(call), Error::EG__HARDWARE_NOT_PRESENT, "hardware not present");
}
