/*
 * Tests parseFrameSpec, which turns text such as "category:type:field,field" into a frame's
 * category, type and payload bytes, and describeFrame, which prints a frame as text. Numeric
 * fields are written little-endian, so "u16:0x0102" gives 02 01 and "i32:-1" gives four ff bytes.
 * A text field takes the rest of the string, commas and colons included, as "text:a:b" shows.
 */
#include <gtest/gtest.h>

#include "FrameText.h"

using namespace selection_standin;

namespace {

TEST(FrameTextTest, ParsesFrameForms) {
    struct Case {
        std::string text;
        int32_t category;
        int32_t type;
        std::vector<uint8_t> payload;
    };
    // A trailing colon with nothing after it gives an empty payload, like "4:2"; a negative
    // category is accepted.
    const std::vector<Case> cases = {
        {"4:2", 4, 2, {}},
        {"4:2:", 4, 2, {}},
        {"4:0:i32:5", 4, 0, {5, 0, 0, 0}},
        {"4:0:i32:-1", 4, 0, {0xff, 0xff, 0xff, 0xff}},
        {"5:0:u8:3,u8:1", 5, 0, {3, 1}},
        {"2:0:f32:1", 2, 0, {0x00, 0x00, 0x80, 0x3f}},
        {"2:1:u16:0x0102", 2, 1, {0x02, 0x01}},
        {"1:1:hex:0a0B", 1, 1, {0x0a, 0x0b}},
        {"4:1:text:{\"a\":1,\"b\":2}",
         4,
         1,
         {'{', '"', 'a', '"', ':', '1', ',', '"', 'b', '"', ':', '2', '}'}},
        {"-3:7:u8:1,text:a:b", -3, 7, {1, 'a', ':', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto spec = parseFrameSpec(c.text, error);
        ASSERT_TRUE(spec) << error;
        EXPECT_EQ(spec->category, c.category);
        EXPECT_EQ(spec->type, c.type);
        EXPECT_EQ(spec->payload, c.payload);
    }
}

TEST(FrameTextTest, RefusesMalformedForms) {
    // Among the refusals: a type with no value, a number out of range for u8, odd-length hex,
    // invalid hex digits and an unknown field kind; each must also set a non-empty error.
    for (const char* text : {"", "4", "x:1", "4:y", "4:0:i32", "4:0:i32:abc", "4:0:u8:300",
                             "4:0:hex:abc", "4:0:hex:zz", "4:0:blob:1"}) {
        std::string error;
        EXPECT_FALSE(parseFrameSpec(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(FrameTextTest, DescribesFrames) {
    const uint8_t text[] = {'o', 'k'};
    const uint8_t binary[] = {1, 0, 0, 0};
    // The text part appears for the printable payload and not for the binary one; an empty payload
    // still prints "hex=".
    EXPECT_EQ(describeFrame(4, 1, text, 2), "category=4 type=1 size=2 hex=6f6b text=\"ok\"");
    EXPECT_EQ(describeFrame(4, 0, binary, 4), "category=4 type=0 size=4 hex=01000000");
    EXPECT_EQ(describeFrame(4, 2, nullptr, 0), "category=4 type=2 size=0 hex=");
}

}  // namespace
