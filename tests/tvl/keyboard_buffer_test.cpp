/*
 * Tests the keyboard buffer text form and the UTF-16 offset helpers. to_buffer_text turns each
 * "\n" into "\r\n", and from_buffer_text undoes only that pair, so a carriage return already in
 * the text survives the round trip. write_buffer_file and read_buffer_file store and read that
 * converted form on disk. The offset helpers count UTF-16 code units over UTF-8 text.
 */
#include "kvx_korvane/tvl/keyboard_buffer.h"

#include <gtest/gtest.h>

#include "kvx_korvane/tvl/text_offsets.h"
#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

struct line_end_case {
    std::string text;
    std::string stored;
};

class line_ends : public ::testing::TestWithParam<line_end_case> {};

// Both directions are checked for each case; stored is the exact form on disk.
TEST_P(line_ends, are_stored_as_crlf_and_read_back_exactly) {
    EXPECT_EQ(tvl::to_buffer_text(GetParam().text), GetParam().stored);
    EXPECT_EQ(tvl::from_buffer_text(GetParam().stored), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    texts, line_ends,
    ::testing::Values(line_end_case{"", ""}, line_end_case{"hello", "hello"},
                      line_end_case{"a\nb", "a\r\nb"}, line_end_case{"a\nb\n", "a\r\nb\r\n"},
                      line_end_case{"\n\n", "\r\n\r\n"},
                      // A carriage return of the text itself survives the round trip.
                      line_end_case{"a\r\nb", "a\r\r\nb"}, line_end_case{"a\rb", "a\rb"},
                      line_end_case{"\xF0\x9F\x98\x80\n\xC3\xA9", "\xF0\x9F\x98\x80\r\n\xC3\xA9"}));

// A trailing "\r" with no "\n" after it is not a line end and stays. A bare "\n" also passes
// through unchanged.
TEST(from_buffer_text, keeps_a_lone_carriage_return_at_the_end) {
    EXPECT_EQ(tvl::from_buffer_text("a\r"), "a\r");
    EXPECT_EQ(tvl::from_buffer_text("a\nb"), "a\nb");
}

class buffer_file : public tvl_test::folder_test {};

TEST_F(buffer_file, is_written_and_read_in_its_stored_form) {
    const auto path = m_folder / "keyboard_buffer.txt";
    // Writing reports failure by returning false rather than throwing, as the missing-folder case
    // shows.
    ASSERT_TRUE(tvl::write_buffer_file(path, "one\ntwo"));
    EXPECT_EQ(tvl_test::read_file(path), "one\r\ntwo");
    EXPECT_EQ(tvl::read_buffer_file(path), "one\ntwo");
    ASSERT_TRUE(tvl::write_buffer_file(path, ""));
    EXPECT_EQ(tvl::read_buffer_file(path), "");
}

TEST_F(buffer_file, missing_file_or_folder_is_reported) {
    // A missing file reads as nullopt, which differs from the "" returned for an empty file.
    EXPECT_EQ(tvl::read_buffer_file(m_folder / "missing.txt"), std::nullopt);
    EXPECT_FALSE(tvl::write_buffer_file(m_folder / "no" / "such" / "file.txt", "x"));
}

// The path lies under the test folder's appdata, the same root the other fixture tests resolve
// from.
TEST_F(buffer_file, path_is_under_appdata) {
    EXPECT_EQ(tvl::keyboard_buffer_path(),
              m_folder / "appdata" / "KVX-Korvane" / "dravel" / "keyboard_buffer.txt");
}

struct offset_case {
    std::string text;
    long long utf16_offset;
    std::size_t code_points;
};

class utf16_offsets : public ::testing::TestWithParam<offset_case> {};

// Gives how many whole code points come before a UTF-16 offset. A negative offset clamps to 0, and
// one past the end gives the full count.
TEST_P(utf16_offsets, convert_to_character_offsets) {
    EXPECT_EQ(tvl::code_points_before_utf16_offset(GetParam().text, GetParam().utf16_offset),
              GetParam().code_points);
}

const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// Trace of "ab"+emoji+"cd": a and b take units 0 and 1, and the emoji takes units 2 and 3. So
// offset 4 follows 3 code points, while offset 3 falls inside the pair and counts 2. The two-byte
// character after h is one unit.
INSTANTIATE_TEST_SUITE_P(texts, utf16_offsets,
                         ::testing::Values(offset_case{"hello", 5, 5}, offset_case{"hello", 0, 0},
                                           offset_case{"hello", -3, 0}, offset_case{"hello", 99, 5},
                                           offset_case{"h\xC3\xA9llo", 2, 2},
                                           offset_case{"ab" + emoji + "cd", 4, 3},
                                           // Inside the surrogate pair: before the character.
                                           offset_case{"ab" + emoji + "cd", 3, 2},
                                           offset_case{emoji + emoji, 4, 2},
                                           offset_case{"", 1, 0}));

// A three-byte sequence counts as one unit and a four-byte one as two.
TEST(utf16_length, counts_code_units) {
    EXPECT_EQ(tvl::utf16_length(""), 0u);
    EXPECT_EQ(tvl::utf16_length("hello"), 5u);
    EXPECT_EQ(tvl::utf16_length("h\xC3\xA9llo"), 5u);
    EXPECT_EQ(tvl::utf16_length("\xE2\x82\xAC"), 1u);
    EXPECT_EQ(tvl::utf16_length("ab" + emoji), 4u);
    EXPECT_EQ(tvl::utf16_length("\xFF"
                                "a"),
              2u);  // an invalid byte counts as one unit
}

}  // namespace
