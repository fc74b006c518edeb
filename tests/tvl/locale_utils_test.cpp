/*
 * Tests locale name parsing, POSIX-to-Windows name conversion, and how get_locale and
 * get_user_preferred_locales fall back. A parser writes into its out locale only on success; on
 * failure it throws a runtime_error that the locale unit also logs. get_locale takes either a
 * query function filling a UTF-16 buffer or a locale_kind read from LC_ALL, then LC_MESSAGES, then
 * LANG. Any failure logs a message and gives tvl::locale{}, which equals en-US here. Preferred
 * locales come from the colon-separated LANGUAGE list, otherwise from the default locale,
 * otherwise the list is empty.
 */
#include "kvx_korvane/tvl/locale_utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

// A case with an empty error expects success; otherwise the parse must throw that exact message.
struct parse_case {
    std::string name;
    std::string language;  // expected on success
    std::string region;
    std::string error;  // expected message on failure; empty for success
};

void PrintTo(const parse_case& c, std::ostream* out) {
    *out << c.name;
}

class parser_test : public tvl_test::folder_test,
                    public ::testing::WithParamInterface<parse_case> {};

// out starts as xx/YY, so a parser that wrote part of the result before throwing would be caught.
// On success both fields must be overwritten, even with empty strings.
void expect_parse(void (*parse)(tvl::locale&, std::string_view), const parse_case& c) {
    tvl::locale out{"xx", "YY"};
    if (c.error.empty()) {
        parse(out, c.name);
        EXPECT_EQ(out.language, c.language);
        EXPECT_EQ(out.region, c.region);
    } else {
        try {
            parse(out, c.name);
            FAIL() << "no exception for " << c.name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.error);
        }
        EXPECT_EQ(out, (tvl::locale{"xx", "YY"})) << "out must stay unchanged";
    }
}

class locale_names : public parser_test {};
TEST_P(locale_names, parse_locale_name) {
    expect_parse(&tvl::parse_locale_name, GetParam());
}

// The field after the language counts as a region only when it is upper-case letters, as in US or
// TW. A script such as Hant is skipped, and fields after the region are ignored. A lower-case or
// numeric field in the region slot is an error, and an empty language ("-US") is accepted.
INSTANTIATE_TEST_SUITE_P(
    table, locale_names,
    ::testing::Values(
        parse_case{"en-US", "en", "US", ""}, parse_case{"en", "en", "", ""},
        parse_case{"zh-Hant", "zh", "", ""}, parse_case{"zh-Hant-TW", "zh", "TW", ""},
        parse_case{"en-US-posix", "en", "US", ""}, parse_case{"-US", "", "US", ""},
        parse_case{"en-", "en", "", ""}, parse_case{"sr-Latn-", "sr", "", ""},
        parse_case{"en-us", "", "", "Expected region code, but got 'us'"},
        parse_case{"es-419", "", "", "Expected region code, but got '419'"},
        parse_case{"EN", "", "", "Bad locale name: 'EN'"},
        parse_case{"", "", "", "Bad locale name: ''"},
        parse_case{"EN-US", "", "", "Bad locale name: 'EN-US'"},
        parse_case{"sr-Latn-rs", "", "", "Expected region code, but got 'Latn' and 'rs'"},
        parse_case{"EN-US-POSIX", "", "", "Unknown field: 'EN'. Expected language code"}));

class language_names : public parser_test {};
TEST_P(language_names, parse_language_name) {
    expect_parse(&tvl::parse_language_name, GetParam());
}

// parse_language_name is stricter: it allows only a language and an optional region. Its messages
// end with a period, and zh-Hant-TW is rejected as a whole.
INSTANTIATE_TEST_SUITE_P(
    table, language_names,
    ::testing::Values(parse_case{"fr", "fr", "", ""}, parse_case{"de-DE", "de", "DE", ""},
                      parse_case{"zh-Hant-TW", "", "", "Unknown language name: 'zh-Hant-TW'"},
                      parse_case{"", "", "", "Unknown language name: ''"},
                      parse_case{"FR", "", "", "Unknown field: 'FR'. Expected language code."},
                      parse_case{"zh-Hant", "", "", "Unknown field: 'Hant'. Expected region code."},
                      parse_case{"en-us", "", "", "Unknown field: 'us'. Expected region code."}));

TEST_F(parser_test, parse_errors_are_logged_by_the_locale_unit) {
    tvl::locale out;
    EXPECT_THROW(tvl::parse_locale_name(out, "EN"), std::runtime_error);
    // The record's location names the locale unit's linux source.
    EXPECT_NE(log_text().find("\tlocale_utils.linux("), std::string::npos);
    EXPECT_NE(log_text().find("\tBad locale name: 'EN'\n"), std::string::npos);
}

struct posix_case {
    std::string posix;
    std::string windows;
};

class posix_names : public ::testing::TestWithParam<posix_case> {};
TEST_P(posix_names, convert_to_windows_names) {
    // The codeset after '.' and the modifier after '@' are dropped, and '_' becomes '-'. C,
    // C.UTF-8, POSIX and the empty name all give "".
    EXPECT_EQ(tvl::windows_locale_name(GetParam().posix), GetParam().windows);
}
INSTANTIATE_TEST_SUITE_P(table, posix_names,
                         ::testing::Values(posix_case{"de_DE.UTF-8", "de-DE"},
                                           posix_case{"en_US", "en-US"},
                                           posix_case{"ca_ES@valencia", "ca-ES"},
                                           posix_case{"sr_RS.UTF-8@latin", "sr-RS"},
                                           posix_case{"fr", "fr"}, posix_case{"C", ""},
                                           posix_case{"C.UTF-8", ""}, posix_case{"POSIX", ""},
                                           posix_case{"", ""}));

// Query functions for get_locale return the name's length plus one for the terminator, or 0 with
// errno set on failure.
int fails_with_range_error(char16_t*, int) {
    errno = ERANGE;
    return 0;
}
int gives_es_419(char16_t* buffer, int capacity) {
    const std::u16string name = u"es-419";
    // The buffer handed to the query has a capacity of 85 char16_t.
    EXPECT_EQ(capacity, 85);
    std::copy(name.begin(), name.end(), buffer);
    return static_cast<int>(name.size()) + 1;
}
int gives_zh_hant_tw(char16_t* buffer, int) {
    const std::u16string name = u"zh-Hant-TW";
    std::copy(name.begin(), name.end(), buffer);
    return static_cast<int>(name.size()) + 1;
}

class get_locale_test : public tvl_test::folder_test {};

TEST_F(get_locale_test, a_failing_query_logs_and_gives_en_us) {
    // The query failure is logged with the message text for errno (ERANGE here).
    EXPECT_EQ(tvl::get_locale(&fails_with_range_error), tvl::locale{});
    EXPECT_NE(log_text().find("\tFailed to get locale with status message: 'Numerical result out "
                              "of range'. Default to 'en-US'.\n"),
              std::string::npos)
        << log_text();
}

TEST_F(get_locale_test, an_unparsable_name_logs_and_gives_en_us) {
    // The query parses as es-419 and fails on the region. This log line differs from the
    // query-failure one ("status_message", "Defaulting"), so the two causes can be told apart.
    EXPECT_EQ(tvl::get_locale(&gives_es_419), tvl::locale{});
    EXPECT_NE(log_text().find("\tFailed to get locale with status_message: 'Expected region code, "
                              "but got '419''. Defaulting to 'en-US'.\n"),
              std::string::npos)
        << log_text();
}

TEST_F(get_locale_test, a_parsed_name_is_returned_and_no_function_gives_en_us) {
    EXPECT_EQ(tvl::get_locale(&gives_zh_hant_tw), (tvl::locale{"zh", "TW"}));
    // A null function and an unknown kind value both give the default.
    EXPECT_EQ(tvl::get_locale(tvl::win32_locale_function_type{nullptr}), tvl::locale{});
    EXPECT_EQ(tvl::get_locale(static_cast<tvl::locale_kind>(7)), tvl::locale{});
}

// Order traced: with only LANG set, fr-CA is chosen; adding LC_MESSAGES switches to de-AT; LC_ALL
// then wins with pt-BR. Both kinds read the same variables.
TEST_F(get_locale_test, defaults_come_from_lc_all_lc_messages_then_lang) {
    m_env.unset("LC_ALL");
    m_env.unset("LC_MESSAGES");
    m_env.set("LANG", "fr_CA.UTF-8");
    EXPECT_EQ(tvl::get_locale(tvl::locale_kind::user_default), (tvl::locale{"fr", "CA"}));
    m_env.set("LC_MESSAGES", "de_AT");
    EXPECT_EQ(tvl::get_locale(tvl::locale_kind::system_default), (tvl::locale{"de", "AT"}));
    m_env.set("LC_ALL", "pt_BR.UTF-8");
    EXPECT_EQ(tvl::get_locale(tvl::locale_kind::user_default), (tvl::locale{"pt", "BR"}));
}

TEST_F(get_locale_test, the_c_locale_is_a_failed_query) {
    // The C locale converts to an empty name and is reported as "No data available".
    m_env.set("LC_ALL", "C");
    EXPECT_EQ(tvl::get_locale(tvl::locale_kind::user_default), tvl::locale{});
    EXPECT_NE(log_text().find("\tFailed to get locale with status message: 'No data available'. "
                              "Default to 'en-US'.\n"),
              std::string::npos);
}

TEST_F(get_locale_test, preferred_locales_follow_the_language_list) {
    // The list keeps its order, and each entry is converted like a POSIX name.
    m_env.set("LANGUAGE", "de_DE:en_US");
    EXPECT_EQ(tvl::get_user_preferred_locales(),
              (std::vector<tvl::locale>{{"de", "DE"}, {"en", "US"}}));
}

TEST_F(get_locale_test, an_unparsable_preferred_entry_becomes_en_us) {
    // zh_Hant_TW becomes zh-Hant-TW, which parse_language_name rejects. The entry is replaced in
    // place by en-US rather than dropped.
    m_env.set("LANGUAGE", "fr:zh_Hant_TW:pt");
    EXPECT_EQ(tvl::get_user_preferred_locales(),
              (std::vector<tvl::locale>{{"fr", ""}, {"en", "US"}, {"pt", ""}}));
    EXPECT_NE(log_text().find("\tFailed to get locale with status_message: 'Unknown language "
                              "name: 'zh-Hant-TW''. Defaulting to 'en-US'.\n"),
              std::string::npos);
}

TEST_F(get_locale_test, without_a_language_list_the_default_locale_is_preferred) {
    m_env.unset("LANGUAGE");
    m_env.unset("LC_ALL");
    m_env.unset("LC_MESSAGES");
    m_env.set("LANG", "nb_NO.UTF-8");
    EXPECT_EQ(tvl::get_user_preferred_locales(), (std::vector<tvl::locale>{{"nb", "NO"}}));
}

// With nothing set, the result is empty and the log line has no "Default to" ending.
TEST_F(get_locale_test, nothing_known_gives_an_empty_list) {
    m_env.unset("LANGUAGE");
    m_env.unset("LC_ALL");
    m_env.unset("LC_MESSAGES");
    m_env.unset("LANG");
    EXPECT_TRUE(tvl::get_user_preferred_locales().empty());
    EXPECT_NE(log_text().find("\tFailed to get locale with status message: 'No data available'\n"),
              std::string::npos);
}

}  // namespace
