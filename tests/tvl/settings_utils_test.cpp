/*
 * Checks get_access_method_settings, which reads the settings database and returns eight values,
 * against a table of database contents. Each case runs twice: as a plain database found through
 * DEV_REPOS_PATH, and as a database encrypted by the settings tool at the default location, which
 * resolves inside the test folder. Failure tests check the failure result and the logged line for
 * a missing file, a wrong key, a plain file at the default location and a database without the
 * tables. The tool's show command is checked for the same values and reasons. The query text
 * itself is pinned by its length, its line count and a digest.
 */
#include "kvx_korvane/tvl/settings_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "settings_db_fixture.h"

namespace tvl = kvx_korvane::tvl;
namespace fs = std::filesystem;

namespace {

using settings = tvl::access_method_settings;
// Returned whenever the settings cannot be read. It differs from a readable database with access
// method 3 only in the last field, which is -1 instead of 0.
const settings failure_result{-1, 0, -1, -1, -1, -1, -1, -1};

struct settings_case {
    std::string name;
    std::string rows;  // test data after the schema
    settings expected;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const settings_case& c, std::ostream* out) {
    *out << c.name;
}

const std::string one_user = "INSERT INTO account_user VALUES(1, '2024-03-01 10:00:00');";

// Fields follow show's order: access method, selection type, dwell time, auto-repeat speed and
// delay, the two switch times, then the buttons flag. Without settings rows a user gets method 1,
// type 1, dwell 900, speed 1000 and delay 0. A -1 in either auto-repeat value makes both -1.
// Values missing for pack 10 come from its fallback pack 20, so dwell 1300 is from pack 10 and
// speed 600 and delay 50 are from pack 20. Only the user with the latest last_login counts.
const settings_case settings_cases[] = {
    {"eye_dwell_without_settings_rows", one_user, {1, 1, 900, 1000, 0, -1, -1, 0}},
    {"eye_blink",
     one_user + "INSERT INTO eyegaze_eyegazesettings VALUES(1, 1, 700, 500, 200);",
     {1, 2, -1, -1, -1, -1, -1, 0}},
    {"eye_switch",
     one_user + "INSERT INTO access_accesssettings VALUES(1, 1, 150, 250);"
                "INSERT INTO eyegaze_eyegazesettings VALUES(1, 2, 700, 500, 200);",
     {1, 3, -1, -1, -1, 150, 250, 0}},
    {"eye_dwell_user_values",
     one_user + "INSERT INTO eyegaze_eyegazesettings VALUES(1, 0, 1200, 800, 300);",
     {1, 1, 1200, 800, 300, -1, -1, 0}},
    {"eye_dwell_auto_repeat_speed_undefined",
     one_user + "INSERT INTO eyegaze_eyegazesettings VALUES(1, 0, 1200, -1, 300);",
     {1, 1, 1200, -1, -1, -1, -1, 0}},
    {"eye_dwell_auto_repeat_time_undefined",
     one_user + "INSERT INTO eyegaze_eyegazesettings VALUES(1, 0, 1200, 800, -1);",
     {1, 1, 1200, -1, -1, -1, -1, 0}},
    {"head_dwell_defaults",
     one_user + "INSERT INTO access_accesssettings VALUES(1, 2, NULL, NULL);",
     {2, 1, 1000, -1, -1, -1, -1, 0}},
    {"head_switch",
     one_user + "INSERT INTO access_accesssettings VALUES(1, 2, 300, 700);"
                "INSERT INTO pivora_pivorasettings VALUES(1, 1, 1500, 900, 100);",
     {2, 3, -1, -1, -1, 300, 700, 0}},
    {"head_switch_default_switch_times",
     one_user + "INSERT INTO access_accesssettings VALUES(1, 2, NULL, NULL);"
                "INSERT INTO pivora_pivorasettings VALUES(1, 1, NULL, NULL, NULL);",
     {2, 3, -1, -1, -1, 0, 0, 0}},
    {"head_unknown_selection_type",
     one_user + "INSERT INTO access_accesssettings VALUES(1, 2, 300, 700);"
                "INSERT INTO pivora_pivorasettings VALUES(1, 2, 1500, 900, 100);",
     {2, 0, -1, -1, -1, -1, -1, 0}},
    {"access_method_3",
     one_user + "INSERT INTO access_accesssettings VALUES(1, 3, 300, 700);",
     {-1, 0, -1, -1, -1, -1, -1, 0}},
    {"language_pack_then_fallback",
     one_user + "INSERT INTO region_languagepack VALUES(10, 20);"
                "INSERT INTO region_languagepack VALUES(20, NULL);"
                "INSERT INTO region_regionsettings VALUES(1, 10);"
                "INSERT INTO access_languageaccesssettings VALUES(20, 1, NULL, NULL);"
                "INSERT INTO eyegaze_languageeyegazesettings VALUES(10, NULL, 1300, NULL, NULL);"
                "INSERT INTO eyegaze_languageeyegazesettings VALUES(20, 0, 1400, 600, 50);",
     {1, 1, 1300, 600, 50, -1, -1, 0}},
    {"buttons_restricted",
     one_user + "INSERT INTO ui_uisettings VALUES(1, 1);",
     {1, 1, 900, 1000, 0, -1, -1, 1}},
    {"last_login_decides",
     "INSERT INTO account_user VALUES(1, '2024-01-01');"
     "INSERT INTO account_user VALUES(2, '2024-06-01');"
     "INSERT INTO access_accesssettings VALUES(1, 1, NULL, NULL);"
     "INSERT INTO access_accesssettings VALUES(2, 2, NULL, NULL);",
     {2, 1, 1000, -1, -1, -1, -1, 0}},
    {"no_user", "", failure_result},
};

// Where install places the database for one parameterized run.
enum class storage { plain_elsewhere, encrypted_at_default };

class settings_query : public tvl_test::folder_test,
                       public ::testing::WithParamInterface<std::tuple<settings_case, storage>> {
protected:
    // Where the code under test looks once every path variable is unset.
    fs::path default_path() const {
        return m_folder / "appdata/KVX-Korvane/Velora/olvex/databases/db.sqlite3";
    }
    // Places the database where dravel looks: a plain copy through DEV_REPOS_PATH, or an
    // encrypted one (made by dravel-settings-db) at the default location.
    void install(const std::string& rows, storage where) {
        // The lookup appends olvex/databases/db.sqlite3 to DEV_REPOS_PATH, and a plain database
        // found there is read without a key.
        if (where == storage::plain_elsewhere) {
            m_env.set("DEV_REPOS_PATH", (m_folder / "dev").string());
            tvl_test::make_settings_database(m_folder / "dev/olvex/databases/db.sqlite3", rows);
            return;
        }
        // Clearing every path and key variable sends the lookup to the default location with the
        // key used when no override is set, the same key the tool encrypted with.
        m_env.unset("DEV_REPOS_PATH");
        m_env.unset("QUOVA_USER_DATA");
        m_env.unset("DB_RELATIVE_PATH");
        m_env.unset("DRAVEL_SETTINGS_DB_KEY");
        tvl_test::make_settings_database(m_folder / "plain.db", rows);
        fs::create_directories(default_path().parent_path());
        ASSERT_EQ(tvl_test::run_settings_tool("encrypt " + tvl_test::quoted(m_folder / "plain.db") +
                                              " " + tvl_test::quoted(default_path())),
                  0);
    }
};

TEST_P(settings_query, maps_the_database_values) {
    const auto& [c, where] = GetParam();
    install(c.rows, where);
    EXPECT_EQ(tvl::get_access_method_settings(), c.expected);
    EXPECT_EQ(log_text(), "") << "a readable database logs nothing";
}

// Test names join the case name with _plain or _encrypted, which is why settings_case carries a
// name.
INSTANTIATE_TEST_SUITE_P(
    table, settings_query,
    ::testing::Combine(::testing::ValuesIn(settings_cases),
                       ::testing::Values(storage::plain_elsewhere, storage::encrypted_at_default)),
    [](const auto& info) {
        return std::get<0>(info.param).name +
               (std::get<1>(info.param) == storage::plain_elsewhere ? "_plain" : "_encrypted");
    });

// Reuses install and default_path in tests that take no parameter.
class settings_failure : public settings_query {};

// The expected path is built the way the lookup builds it from DEV_REPOS_PATH, so changing the
// relative path means changing this line too.
TEST_F(settings_failure, a_missing_file_gives_the_failure_result_and_one_log_line) {
    m_env.set("DEV_REPOS_PATH", (m_folder / "nowhere").string());
    EXPECT_EQ(tvl::get_access_method_settings(), failure_result);
    const auto expected =
        "\tError occurred retrieving access method settings: Specified database "
        "path " +
        (m_folder / "nowhere/olvex/databases/db.sqlite3").string() + " not found\n";
    EXPECT_NE(log_text().find(expected), std::string::npos) << log_text();
}

// The database is encrypted without an override, then the override names a different key. Keying
// fails with sqlite code 26, and the override value must not appear in the log.
TEST_F(settings_failure, a_wrong_key_is_detected) {
    install(one_user, storage::encrypted_at_default);
    m_env.set("DRAVEL_SETTINGS_DB_KEY", "00000000000000000000000000000000");
    EXPECT_EQ(tvl::get_access_method_settings(), failure_result);
    EXPECT_NE(
        log_text().find("\tError occurred retrieving access method settings: Failed to "
                        "decrypt database " +
                        default_path().string() + ". Error Code: 26 - file is not a database\n"),
        std::string::npos)
        << log_text();
    EXPECT_EQ(log_text().find("00000000000000000000000000000000"), std::string::npos);
}

// A plain file at the default location fails to decrypt rather than being read as is.
TEST_F(settings_failure, a_plain_file_at_the_default_location_is_refused) {
    tvl_test::make_settings_database(default_path(), one_user);
    EXPECT_EQ(tvl::get_access_method_settings(), failure_result);
    EXPECT_NE(log_text().find("Failed to decrypt database"), std::string::npos);
}

// A database lacking the expected tables fails when the query is prepared, with sqlite code 1.
TEST_F(settings_failure, a_database_without_the_tables_gives_the_failure_result) {
    m_env.set("DEV_REPOS_PATH", (m_folder / "dev").string());
    fs::create_directories(m_folder / "dev/olvex/databases");
    sqlite3* db = nullptr;
    sqlite3_open((m_folder / "dev/olvex/databases/db.sqlite3").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE unrelated(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(tvl::get_access_method_settings(), failure_result);
    EXPECT_NE(log_text().find("Error occurred retrieving access method settings: Error code 1 "
                              "received when preparing query: "),
              std::string::npos);
}

// Runs `dravel-settings-db show`; its standard output, standard error and exit code.
struct show_result {
    std::string out;
    std::string err;
    int exit_code;
};

class settings_tool_show : public settings_query {
protected:
    // Both output streams are redirected to files in the test folder and read back after the tool
    // exits.
    show_result show() {
        const auto out = m_folder / "show.out";
        const auto err = m_folder / "show.err";
        const int code = tvl_test::run_settings_tool("show > " + tvl_test::quoted(out) + " 2> " +
                                                     tvl_test::quoted(err));
        return {tvl_test::read_file(out), tvl_test::read_file(err), code};
    }
};

// The printed values equal what get_access_method_settings returns for the head_switch row, one
// name=value line per field.
TEST_F(settings_tool_show, prints_what_dravel_would_send) {
    install(one_user +
                "INSERT INTO access_accesssettings VALUES(1, 2, 300, 700);"
                "INSERT INTO pivora_pivorasettings VALUES(1, 1, 1500, 900, 100);",
            storage::encrypted_at_default);
    const auto result = show();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "access_method=2\nselection_type=3\ndwell_time=-1\nauto_repeat_speed=-1\n"
              "auto_repeat_delay=-1\nswitch_acceptance_time=300\nswitch_next_selection_delay=700\n"
              "extra_hardware_buttons_restricted=0\n");
    EXPECT_EQ(result.err, "");
}

// On failure the tool still prints the whole failure result on standard output and exits with 1.
// The reason goes to standard error, prefixed with the tool's name.
TEST_F(settings_tool_show, prints_the_failure_result_and_the_reason) {
    m_env.set("DEV_REPOS_PATH", (m_folder / "nowhere").string());
    const auto result = show();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out,
              "access_method=-1\nselection_type=0\ndwell_time=-1\nauto_repeat_speed=-1\n"
              "auto_repeat_delay=-1\nswitch_acceptance_time=-1\nswitch_next_selection_delay=-1\n"
              "extra_hardware_buttons_restricted=-1\n");
    EXPECT_EQ(result.err, "dravel-settings-db: Specified database path " +
                              (m_folder / "nowhere/olvex/databases/db.sqlite3").string() +
                              " not found\n");
}

// get_access_method_settings returns the failure result for an empty account_user table without
// logging anything. The tool treats the same case as a failure, exiting with 1 and giving its own
// reason.
TEST_F(settings_tool_show, a_database_without_users_is_a_failure_with_its_reason) {
    install("", storage::plain_elsewhere);
    const auto result = show();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "dravel-settings-db: no user in the settings database\n");
}

TEST_F(settings_tool_show, help_documents_the_commands) {
    EXPECT_EQ(tvl_test::run_settings_tool("--help > " + tvl_test::quoted(m_folder / "help")), 0);
    const auto help = tvl_test::read_file(m_folder / "help");
    for (const char* word : {"encrypt PLAIN OUT", "decrypt ENCRYPTED OUT", "show", "DEV_REPOS_PATH",
                             "QUOVA_USER_DATA", "DB_RELATIVE_PATH", "DRAVEL_SETTINGS_DB_KEY"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    // An unknown command exits with 2, distinct from the 1 of a failed operation.
    EXPECT_EQ(tvl_test::run_settings_tool("frobnicate 2> /dev/null"), 2);
}

// Checks the leading line feed, an alias for each name in access_method_setting_names, that no
// braces remain, and two fragments matched with their exact indentation.
TEST(settings_query_text, starts_with_a_line_feed_and_names_the_eight_columns) {
    const auto& query = tvl::access_method_settings_query();
    EXPECT_EQ(query.front(), '\n');
    for (const char* name : tvl::access_method_setting_names) {
        EXPECT_NE(query.find(std::string(") AS ") + name), std::string::npos) << name;
    }
    EXPECT_EQ(query.find('{'), std::string::npos);
    EXPECT_NE(query.find("pivora_defaults.dwell_time,\n                    -1\n"),
              std::string::npos);
    EXPECT_NE(query.find("ON chosen_eyegaze_settings.user_id = users.id AND access_method = 1\n"),
              std::string::npos);
}

// The whole text, whitespace and comments included, byte for byte: its length, its line
// count and a 64-bit FNV-1a digest of the filled-in query.
TEST(settings_query_text, is_the_fixed_text_byte_for_byte) {
    // Any edit to the query, even to whitespace, changes the size, line count or digest, so all
    // three must be updated along with the text.
    const auto& query = tvl::access_method_settings_query();
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    for (const unsigned char c : query) {
        digest ^= c;
        digest *= 0x100000001b3ULL;
    }
    EXPECT_EQ(query.size(), 8291u);
    EXPECT_EQ(std::count(query.begin(), query.end(), '\n'), 128);
    EXPECT_EQ(digest, 0x1aeb34ceef5e824fULL);
    EXPECT_TRUE(
        query.ends_with("WHERE users.last_login = (SELECT MAX(last_login) from "
                        "account_user)\n            "));
}

}  // namespace
