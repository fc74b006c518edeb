/*
 * Turns the send form of a frame into bytes, and a received frame into a printed line.
 * parseFrameSpec splits off the category and the type, reads them with parseNumber, and hands the
 * rest to parsePayload. parsePayload walks the comma-separated KIND:VALUE items and lets
 * appendItem pick appendNumber (the value's native bytes) or appendHex, while a text item takes
 * the rest of the line. describeFrame goes the other way for printing, and the functions share no
 * state.
 */
#include "FrameText.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

namespace selection_standin {
namespace {

// The whole text must match for both kinds: "1.5x" fails on the count of characters used, and an
// integer that overflows T fails on from_chars's status. A 0x prefix switches integers to base 16,
// so "0x1F" gives 31, but only with at least one character after it; a bare "0x" is read in base
// 10 and fails.
template <typename T>
bool parseNumber(const std::string& text, T& value) {
    if (text.empty()) return false;
    if constexpr (std::is_floating_point_v<T>) {
        try {
            std::size_t used = 0;
            const double parsed = std::stod(text, &used);
            value = static_cast<T>(parsed);
            return used == text.size();
        } catch (...) {
            return false;
        }
    } else {
        const char* begin = text.data();
        const char* end = begin + text.size();
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            begin += 2;
            base = 16;
        }
        auto [rest, status] = std::from_chars(begin, end, value, base);
        return status == std::errc() && rest == end;
    }
}

// As an example, u16 with "0x0102" appends the bytes 02 01.
template <typename T>
bool appendNumber(const std::string& text, std::vector<uint8_t>& out) {
    T value{};
    if (!parseNumber(text, value)) return false;
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // native order: little-endian on every target
    out.insert(out.end(), bytes, bytes + sizeof(T));
    return true;
}

// An odd digit count is refused before anything is parsed; an empty value appends nothing and
// succeeds.
bool appendHex(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        auto [rest, status] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (status != std::errc() || rest != text.data() + i + 2) return false;
        out.push_back(byte);
    }
    return true;
}

// Any other kind gives false, text included, since parsePayload handles text itself.
bool appendItem(const std::string& kind, const std::string& value, std::vector<uint8_t>& out) {
    if (kind == "i8") return appendNumber<int8_t>(value, out);
    if (kind == "u8") return appendNumber<uint8_t>(value, out);
    if (kind == "i16") return appendNumber<int16_t>(value, out);
    if (kind == "u16") return appendNumber<uint16_t>(value, out);
    if (kind == "i32") return appendNumber<int32_t>(value, out);
    if (kind == "u32") return appendNumber<uint32_t>(value, out);
    if (kind == "i64") return appendNumber<int64_t>(value, out);
    if (kind == "u64") return appendNumber<uint64_t>(value, out);
    if (kind == "f32") return appendNumber<float>(value, out);
    if (kind == "f64") return appendNumber<double>(value, out);
    if (kind == "hex") return appendHex(value, out);
    return false;
}

// On failure, out may already hold the bytes of earlier items; parseFrameSpec then drops the whole
// spec. An empty item is not skipped: in "u8:1,,u8:2" the second item's kind reads as ",u8" and is
// refused.
bool parsePayload(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            error = "payload item without kind: " + text.substr(start);
            return false;
        }
        const std::string kind = text.substr(start, colon - start);
        if (kind == "text") {
            const std::string rest = text.substr(colon + 1);
            out.insert(out.end(), rest.begin(), rest.end());
            return true;
        }
        std::size_t comma = text.find(',', colon + 1);
        if (comma == std::string::npos) comma = text.size();
        const std::string value = text.substr(colon + 1, comma - colon - 1);
        if (!appendItem(kind, value, out)) {
            error = "bad payload item: " + text.substr(start, comma - start);
            return false;
        }
        start = comma + 1;
    }
    return true;
}

}  // namespace

// The type ends at the second colon or at the end of the text, so "4:0" and "4:0:" both have an
// empty payload, and "4:0:i32:2" gives 02 00 00 00.
std::optional<FrameSpec> parseFrameSpec(const std::string& text, std::string& error) {
    const std::size_t first = text.find(':');
    if (first == std::string::npos) {
        error = "expected CATEGORY:TYPE[:PAYLOAD]: " + text;
        return std::nullopt;
    }
    std::size_t second = text.find(':', first + 1);
    const std::string typeText = text.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    FrameSpec spec;
    if (!parseNumber(text.substr(0, first), spec.category) || !parseNumber(typeText, spec.type)) {
        error = "bad category or type: " + text;
        return std::nullopt;
    }
    if (second != std::string::npos &&
        !parsePayload(text.substr(second + 1), spec.payload, error)) {
        return std::nullopt;
    }
    return spec;
}

// An empty payload is never printable, so it gets no text part.
std::string describeFrame(int32_t category, int32_t type, const uint8_t* payload, uint32_t size) {
    std::string line = fmt::format("category={} type={} size={} hex=", category, type, size);
    bool printable = size > 0;
    for (uint32_t i = 0; i < size; ++i) {
        line += fmt::format("{:02x}", payload[i]);
        if (payload[i] < 0x20 || payload[i] > 0x7e) printable = false;
    }
    if (printable) {
        line += " text=\"";
        line.append(reinterpret_cast<const char*>(payload), size);
        line += "\"";
    }
    return line;
}

}  // namespace selection_standin
