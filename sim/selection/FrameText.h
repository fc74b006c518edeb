// Text forms of socket frames for the selection stand-in: "CATEGORY:TYPE:PAYLOAD" to send, and
// one printed line per frame received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selection_standin {

struct FrameSpec {
    int32_t category = 0;
    int32_t type = 0;
    std::vector<uint8_t> payload;
};

// Parses "CATEGORY:TYPE" or "CATEGORY:TYPE:ITEM,ITEM,..." where an item is i8:, u8:, i16:,
// u16:, i32:, u32:, i64:, u64:, f32:, f64: (little-endian numbers), hex:0a0b or text:... (the
// rest of the line, commas included). Returns nothing and sets `error` on a malformed form.
std::optional<FrameSpec> parseFrameSpec(const std::string& text, std::string& error);

// "category=5 type=0 size=4 hex=01000000", plus text="..." when every byte is printable.
std::string describeFrame(int32_t category, int32_t type, const uint8_t* payload, uint32_t size);

}  // namespace selection_standin
