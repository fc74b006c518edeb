/*
 * Turns command-line words into request parts using the generated protobuf descriptors, and turns
 * reply values back into text. Function and context names resolve through ParseEnum against the
 * enum descriptors. DefaultContextFor picks a context from a function name's prefix. ParseArgument
 * builds one Value per kind:value word with the local number and hex parsers, while DescribeValue
 * and Hex do the reverse for printing.
 */
#include "CtlArguments.h"

#include <fmt/format.h>
#include <google/protobuf/text_format.h>
#include <strings.h>

#include <charconv>
#include <cstdlib>

namespace orrelin_ctl {
namespace {

using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

// Text that is wholly an integer is returned as that number without looking it up in the enum;
// anything else is matched against the value names ignoring case, so a lowercase name finds its
// uppercase value.
std::optional<int> ParseEnum(const google::protobuf::EnumDescriptor* descriptor,
                             const std::string& text) {
    int number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc() && end == text.data() + text.size()) return number;
    for (int i = 0; i < descriptor->value_count(); ++i) {
        if (strcasecmp(descriptor->value(i)->name().c_str(), text.c_str()) == 0)
            return descriptor->value(i)->number();
    }
    return std::nullopt;
}

// The whole text must parse and fit in T: "5x", "+5" and, for int32, "3000000000" all give
// nothing.
template <typename T>
std::optional<T> ParseNumber(const std::string& text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Two hex digits per byte, in either case: "0a0B" gives bytes 0x0a and 0x0b. Odd lengths and pairs
// such as "0g" give nothing, and empty text gives empty bytes.
std::optional<std::string> ParseHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned int byte = 0;
        auto parsed = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + i + 2) return std::nullopt;
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// Lowercase, two digits per byte, the reverse of ParseHex: bytes 0x0a 0x0b give "0a0b".
std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

}  // namespace

std::optional<int> ParseFunction(const std::string& text) {
    return ParseEnum(RpcData::Function_descriptor(), text);
}

std::optional<int> ParseContext(const std::string& text) {
    return ParseEnum(RpcHeader::Context_descriptor(), text);
}

// An unknown number gives an empty name, which matches no prefix and falls through to DEFAULT.
RpcHeader::Context DefaultContextFor(int func) {
    const auto* value = RpcData::Function_descriptor()->FindValueByNumber(func);
    const std::string name = value ? value->name() : std::string();
    const std::pair<const char*, RpcHeader::Context> families[] = {
        {"EG__", RpcHeader::EYEGAZE},
        {"AUDIO__", RpcHeader::AUDIO_CONTROLLER},
        {"EDC__", RpcHeader::EXTERNAL_DEVICE_CONTROL},
        {"IO__", RpcHeader::IO_CONTROLLER},
        {"PV__", RpcHeader::PIVORA},
        {"PLTFM__", RpcHeader::PLATFORM},
        {"RC__", RpcHeader::REMOTE_CONTROL},
    };
    // Checked in table order, and the first prefix that matches wins, so PLTFM__OS_IS_LOCKED gives
    // PLATFORM.
    for (const auto& [prefix, context] : families) {
        if (name.starts_with(prefix)) return context;
    }
    return RpcHeader::DEFAULT;
}

std::optional<Value> ParseArgument(const std::string& word, std::string& error) {
    // Split at the first colon only, so "string:a:b" carries the text "a:b", and "string:" carries
    // an empty string.
    auto colon = word.find(':');
    if (colon == std::string::npos) {
        error =
            fmt::format("argument '{}' has no kind: write it as kind:value, e.g. int32:5", word);
        return std::nullopt;
    }
    const std::string kind = word.substr(0, colon);
    const std::string text = word.substr(colon + 1);
    Value value;
    bool ok = true;
    if (kind == "bool") {
        // Only the exact lowercase words and 1 or 0 are accepted. The value is set before the
        // check but is dropped by the !ok return below.
        ok = text == "true" || text == "false" || text == "1" || text == "0";
        value.set_bool_(text == "true" || text == "1");
    } else if (kind == "int32") {
        auto n = ParseNumber<int32_t>(text);
        ok = n.has_value();
        if (ok) value.set_int32(*n);
    } else if (kind == "uint32") {
        auto n = ParseNumber<uint32_t>(text);
        ok = n.has_value();
        if (ok) value.set_uint32(*n);
    } else if (kind == "float" || kind == "double") {
        char* end = nullptr;
        double d = std::strtod(text.c_str(), &end);
        // strtod must consume the whole text, and a float is narrowed from the parsed double.
        ok = !text.empty() && end == text.c_str() + text.size();
        if (ok && kind == "float") value.set_float_(static_cast<float>(d));
        if (ok && kind == "double") value.set_double_(d);
    } else if (kind == "string") {
        value.set_string(text);
    } else if (kind == "bytes") {
        auto bytes = ParseHex(text);
        ok = bytes.has_value();
        if (ok) value.set_bytes(*bytes);
    } else if (kind == "audio") {
        // The text is protobuf text format for the nested settings message, e.g.
        // audio:'destination: 1 volume: 5'; a parse failure leaves ok false.
        ok = google::protobuf::TextFormat::ParseFromString(text, value.mutable_audiosettingsdata());
    } else if (kind == "tone") {
        ok = google::protobuf::TextFormat::ParseFromString(text, value.mutable_tonesettingsdata());
    } else {
        error = fmt::format(
            "unknown argument kind '{}' (bool, int32, uint32, float, double, string, bytes, audio, "
            "tone)",
            kind);
        return std::nullopt;
    }
    // A known kind with text that does not parse ends here, with one message naming both.
    if (!ok) {
        error = fmt::format("'{}' is not a valid {} value", text, kind);
        return std::nullopt;
    }
    return value;
}

std::string DescribeValue(const Value& value) {
    // Each case prefixes the kind name, matching the kind:value spelling that ParseArgument takes;
    // an error value shows its code name and detail.
    switch (value.type_case()) {
        case Value::kBool:
            return value.bool_() ? "bool: true" : "bool: false";
        case Value::kInt32:
            return fmt::format("int32: {}", value.int32());
        case Value::kUint32:
            return fmt::format("uint32: {}", value.uint32());
        case Value::kFloat:
            return fmt::format("float: {}", value.float_());
        case Value::kDouble:
            return fmt::format("double: {}", value.double_());
        case Value::kString:
            return fmt::format("string: \"{}\"", value.string());
        case Value::kBytes:
            return fmt::format("bytes: {} ({} bytes)", Hex(value.bytes()), value.bytes().size());
        case Value::kError:
            return fmt::format("error: {}: {}", zds::orrel::Error::Code_Name(value.error().code()),
                               value.error().detail());
        case Value::kAudioSettingsData:
            return "audioSettingsData: {" + value.audiosettingsdata().ShortDebugString() + "}";
        case Value::kToneSettingsData:
            return "toneSettingsData: {" + value.tonesettingsdata().ShortDebugString() + "}";
        case Value::TYPE_NOT_SET:
            break;
    }
    // A value with no kind set ends here.
    return "(no value)";
}

}  // namespace orrelin_ctl
