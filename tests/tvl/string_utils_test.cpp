/*
 * Checks the UTF-8 and UTF-16 conversions `widen` and `narrow`. Valid texts must convert both ways
 * unchanged. Malformed UTF-8 must throw a `std::runtime_error` carrying the system's message and
 * must also write that message to the dravel log. Unpaired UTF-16 surrogates must throw. The
 * failure tests derive from `folder_test`, so each one gets a private APPDATA and reads its own
 * log.
 */
#include "kvx_korvane/tvl/string_utils.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

// One text in both encodings; every case must convert exactly to the other field in either
// direction.
struct conversion_case {
    std::string utf8;
    std::u16string utf16;
};

class round_trip : public ::testing::TestWithParam<conversion_case> {};

TEST_P(round_trip, converts_both_ways) {
    EXPECT_EQ(tvl::widen(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(tvl::narrow(GetParam().utf16), GetParam().utf8);
}

// The cases run from the empty string and an embedded NUL (built with explicit lengths so it is
// not cut at the NUL) up to characters above U+FFFF, which need a surrogate pair in UTF-16.
INSTANTIATE_TEST_SUITE_P(texts, round_trip,
                         ::testing::Values(conversion_case{"", u""}, conversion_case{"abc", u"abc"},
                                           conversion_case{std::string("a\0b", 3),
                                                           std::u16string(u"a\0b", 3)},
                                           conversion_case{"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
                                           conversion_case{"\xE2\x82\xAC", u"\u20AC"},
                                           conversion_case{"\xEF\xBF\xBF", u"\uFFFF"},
                                           conversion_case{"\xF0\x9F\x98\x80", u"\U0001F600"},
                                           conversion_case{"\xF4\x8F\xBF\xBF", u"\U0010FFFF"}));

class invalid_utf8 : public tvl_test::folder_test,
                     public ::testing::WithParamInterface<std::string> {};

TEST_P(invalid_utf8, widen_logs_and_throws_the_system_text) {
    // FAIL() sits after the call, so a `widen` that returns normally fails the test instead of
    // passing silently.
    try {
        tvl::widen(GetParam());
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // The exact text is compared, so this test depends on the system's wording of the
        // conversion error.
        EXPECT_STREQ(error.what(), "Invalid or incomplete multibyte or wide character");
    }
    // The log entry must name the source as string_utils.linux and end with the same message, tab
    // before and newline after.
    EXPECT_NE(log_text().find("\tstring_utils.linux("), std::string::npos);
    EXPECT_NE(log_text().find("\tInvalid or incomplete multibyte or wide character\n"),
              std::string::npos);
}

// Each parameter is a malformed UTF-8 byte sequence that `widen` must refuse.
INSTANTIATE_TEST_SUITE_P(sequences, invalid_utf8,
                         ::testing::Values("\x80", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF",
                                           "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xE2\x82",
                                           "\xE2\x28\xA1"));

class invalid_utf16 : public tvl_test::folder_test,
                      public ::testing::WithParamInterface<std::u16string> {};

TEST_P(invalid_utf16, narrow_throws_for_unpaired_surrogates) {
    EXPECT_THROW(tvl::narrow(GetParam()), std::runtime_error);
}

// A lone high surrogate, a lone low surrogate, a high surrogate followed by an ordinary letter,
// and a low surrogate after a letter.
INSTANTIATE_TEST_SUITE_P(sequences, invalid_utf16,
                         ::testing::Values(std::u16string(1, char16_t(0xD800)),
                                           std::u16string(1, char16_t(0xDC00)),
                                           std::u16string({char16_t(0xD800), u'a'}),
                                           std::u16string({u'a', char16_t(0xDFFF)})));

}  // namespace
