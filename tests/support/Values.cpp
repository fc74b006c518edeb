/*
 * Builds single protobuf Value messages for request arguments, one setter per kind, and turns a
 * reply's argument list back into one line of text that tests compare as a string. Describe writes
 * each value as kind:text, separated by single spaces, with bytes as lowercase hex, errors as the
 * code name and detail, and the two settings messages in protobuf's one-line text form. A reply
 * with no arguments describes as an empty string.
 */
#include "Values.h"

#include <fmt/format.h>

namespace orrelin_test {

zds::orrel::Value BoolValue(bool v) {
    zds::orrel::Value value;
    value.set_bool_(v);
    return value;
}
zds::orrel::Value Int32Value(int32_t v) {
    zds::orrel::Value value;
    value.set_int32(v);
    return value;
}
zds::orrel::Value UInt32Value(uint32_t v) {
    zds::orrel::Value value;
    value.set_uint32(v);
    return value;
}
zds::orrel::Value StringValue(const std::string& v) {
    zds::orrel::Value value;
    value.set_string(v);
    return value;
}
zds::orrel::Value BytesValue(const std::string& v) {
    zds::orrel::Value value;
    value.set_bytes(v);
    return value;
}

zds::orrel::Value AudioSettingsValue(int destination, int volume, int beepVolume, bool enableDest,
                                     bool enableBeep) {
    zds::orrel::Value value;
    auto* settings = value.mutable_audiosettingsdata();
    settings->set_destination(destination);
    settings->set_volume(volume);
    settings->set_beepvolume(beepVolume);
    settings->set_enabledest(enableDest);
    settings->set_enablebeep(enableBeep);
    return value;
}

zds::orrel::Value ToneSettingsValue(int source, int bass, int treble) {
    zds::orrel::Value value;
    auto* tone = value.mutable_tonesettingsdata();
    tone->set_source(source);
    tone->set_basslevel(bass);
    tone->set_treblelevel(treble);
    return value;
}

namespace {
// Writes two lowercase hex digits per byte. Going through unsigned char keeps bytes above 0x7f
// from sign-extending, so byte 0xff gives "ff".
std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}
}  // namespace

std::string Describe(const zds::orrel::RpcData& data) {
    using zds::orrel::Value;
    std::string out;
    for (const Value& v : data.args()) {
        // A space goes only before the second and later values, so there is none at either end.
        if (!out.empty()) out += ' ';
        switch (v.type_case()) {
            case Value::kBool:
                out += v.bool_() ? "bool:true" : "bool:false";
                break;
            case Value::kInt32:
                out += fmt::format("int32:{}", v.int32());
                break;
            case Value::kUint32:
                out += fmt::format("uint32:{}", v.uint32());
                break;
            case Value::kFloat:
                out += fmt::format("float:{}", v.float_());
                break;
            case Value::kDouble:
                out += fmt::format("double:{}", v.double_());
                break;
            case Value::kString:
                out += "string:" + v.string();
                break;
            case Value::kBytes:
                out += "bytes:" + Hex(v.bytes());
                break;
            case Value::kError:
                // The error code is written by its enum name, then a slash and the detail text.
                out += "error:" + zds::orrel::Error::Code_Name(v.error().code()) + "/" +
                       v.error().detail();
                break;
            case Value::kAudioSettingsData:
                out += "audio:" + v.audiosettingsdata().ShortDebugString();
                break;
            case Value::kToneSettingsData:
                out += "tone:" + v.tonesettingsdata().ShortDebugString();
                break;
            // A value whose kind was never set still takes a word, so the number of words matches
            // the number of arguments.
            case Value::TYPE_NOT_SET:
                out += "unset";
                break;
        }
    }
    return out;
}

}  // namespace orrelin_test
