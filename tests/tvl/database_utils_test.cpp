/*
 * Tests how the settings database path and its encryption are worked out from environment
 * variables, and how the SQLite wrapper reports failures. Each fixture test runs in its own
 * folder, builds plain databases with make_settings_database and resolves locations with
 * get_settings_db_info over an environment made from entries. Every failure is checked twice: as
 * the exact runtime_error text and as a record in the log file. The wrapper's calls build on each
 * other: open_db, then run_single_sql_statement, then advance_to_next_result_row, then
 * get_result_value_as_int. The tests check what each step throws when the step before it is
 * missing.
 */
#include "kvx_korvane/tvl/database_utils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "settings_db_fixture.h"

namespace tvl = kvx_korvane::tvl;
namespace fs = std::filesystem;

namespace {

// Key expected whenever the resolved file is the default database; it must also never show up in
// the log.
constexpr const char* passphrase = "Hb8wLx3KpNf6Ye2RsTu9Vj4Mq7Dg5Zc1";

class database_test : public tvl_test::folder_test {
protected:
    // The default base lies under the test folder's appdata; default_path is the file the resolver
    // looks for when no variable moves it.
    fs::path default_base() const { return m_folder / "appdata" / "KVX-Korvane" / "Velora"; }
    fs::path default_path() const { return default_base() / "olvex" / "databases" / "db.sqlite3"; }

    // Expects call to throw a runtime_error with exactly text. The log must then hold a record
    // whose location names the database_utils unit and whose message line is text, tab-indented
    // and newline-terminated.
    void expect_failure(const std::function<void()>& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no exception; expected " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), text);
        }
        EXPECT_NE(log_text().find("\tdatabase_utils("), std::string::npos);
        EXPECT_NE(log_text().find("\t" + text + "\n"), std::string::npos) << log_text();
    }

    // Fields in order: path, encrypted flag, key, cipher; a plain database has an empty key and
    // cipher.
    tvl::db_info plain_info(const fs::path& path) {
        return tvl::db_info{path.string(), false, "", ""};
    }
};

// One row of the location table: its name for test output, the variables set on top of APPDATA,
// the path the resolver must return, and whether that file counts as encrypted.
struct location_case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> variables;  // relative to the test folder
    std::string expected_path;                                   // relative to the test folder
    bool encrypted;
};

// Shows each parameterised case by its name in test output instead of a byte dump.
void PrintTo(const location_case& c, std::ostream* out) {
    *out << c.name;
}

class settings_location : public database_test,
                          public ::testing::WithParamInterface<location_case> {};

TEST_P(settings_location, is_found_and_decrypted_only_at_the_default) {
    const auto& c = GetParam();
    std::vector<std::string> entries = {"APPDATA=" + (m_folder / "appdata").string()};
    for (const auto& [name, value] : c.variables) {
        // Values are made absolute under the test folder. DB_RELATIVE_PATH stays relative, and an
        // empty value stays empty, so the variable is set but blank.
        const bool relative_value = name == "DB_RELATIVE_PATH" || value.empty();
        entries.push_back(name + "=" + (relative_value ? value : (m_folder / value).string()));
    }
    const auto expected = m_folder / c.expected_path;
    // The database exists only at the expected path, so a resolver that looks anywhere else fails
    // with "not found" instead of passing.
    tvl_test::make_settings_database(expected, "");
    const auto info = tvl::get_settings_db_info(tvl::environment::from_entries(entries));
    EXPECT_EQ(info.path, expected.string());
    EXPECT_EQ(info.encrypted, c.encrypted);
    EXPECT_EQ(info.key, c.encrypted ? passphrase : "");
    EXPECT_EQ(info.cipher, c.encrypted ? "aes256ofb" : "");
}

// DEV_REPOS_PATH wins over QUOVA_USER_DATA unless it is empty. A base or relative path that lands
// on the default file still counts as encrypted; any other file, such as copy/dev.sqlite3 under
// the default base, is plain.
INSTANTIATE_TEST_SUITE_P(
    table, settings_location,
    ::testing::Values(
        location_case{"default", {}, "appdata/KVX-Korvane/Velora/olvex/databases/db.sqlite3", true},
        location_case{
            "dev_repos", {{"DEV_REPOS_PATH", "dev"}}, "dev/olvex/databases/db.sqlite3", false},
        location_case{"dev_repos_wins",
                      {{"DEV_REPOS_PATH", "dev"}, {"QUOVA_USER_DATA", "quova"}},
                      "dev/olvex/databases/db.sqlite3",
                      false},
        location_case{"empty_dev_repos",
                      {{"DEV_REPOS_PATH", ""}, {"QUOVA_USER_DATA", "quova"}},
                      "quova/olvex/databases/db.sqlite3",
                      false},
        location_case{"base_equal_to_default",
                      {{"QUOVA_USER_DATA", "appdata/KVX-Korvane/Velora"}},
                      "appdata/KVX-Korvane/Velora/olvex/databases/db.sqlite3",
                      true},
        location_case{"relative_equal_to_default",
                      {{"DB_RELATIVE_PATH", "olvex/databases/db.sqlite3"}},
                      "appdata/KVX-Korvane/Velora/olvex/databases/db.sqlite3",
                      true},
        location_case{"other_relative",
                      {{"DB_RELATIVE_PATH", "copy/dev.sqlite3"}},
                      "appdata/KVX-Korvane/Velora/copy/dev.sqlite3",
                      false}));

// The DRAVEL_SETTINGS_DB_KEY setting replaces the built-in passphrase as the key for the default
// database.
TEST_F(database_test, the_key_can_be_replaced_by_a_setting) {
    tvl_test::make_settings_database(default_path(), "");
    const std::vector<std::string> entries = {
        "APPDATA=" + (m_folder / "appdata").string(),
        "DRAVEL_SETTINGS_DB_KEY=abcdefghijklmnopqrstuvwxyz012345"};
    EXPECT_EQ(tvl::get_settings_db_info(tvl::environment::from_entries(entries)).key,
              "abcdefghijklmnopqrstuvwxyz012345");
}

// The resolver checks that the file exists, and the message carries the full joined path.
TEST_F(database_test, a_missing_database_is_reported_with_its_full_path) {
    const std::vector<std::string> entries = {"DEV_REPOS_PATH=" + m_folder.string()};
    expect_failure([&] { tvl::get_settings_db_info(tvl::environment::from_entries(entries)); },
                   "Specified database path " + (m_folder / "olvex/databases/db.sqlite3").string() +
                       " not found");
}

// Open checks run in this order: the file must exist, an encrypted database needs a key, and then
// decryption must succeed.
TEST_F(database_test, open_errors) {
    tvl::sqlite_database_interface db;
    expect_failure([&] { db.open_db(plain_info(m_folder / "none.db")); },
                   "Database at " + (m_folder / "none.db").string() + " not found");
    tvl_test::make_settings_database(m_folder / "plain.db", "");
    expect_failure(
        [&] {
            db.open_db(tvl::db_info{(m_folder / "plain.db").string(), true, "", ""});
        },
        "Database marked as encrypted but no decryption key provided");
    // Opening a plain file with a key fails at the decryption step with SQLite's code 26, "file is
    // not a database". Afterwards no connection is left open.
    expect_failure(
        [&] {
            db.open_db(
                tvl::db_info{(m_folder / "plain.db").string(), true, passphrase, "aes256ofb"});
        },
        "Failed to decrypt database " + (m_folder / "plain.db").string() +
            ". Error Code: 26 - file is not a database");
    EXPECT_FALSE(db.is_open());
}

// Covers a query before open, an advance with no statement, an empty query, a bad statement
// (SQLite code 1) and a column read with no current row.
TEST_F(database_test, statement_errors) {
    tvl::sqlite_database_interface db;
    expect_failure([&] { db.run_single_sql_statement("SELECT 1"); },
                   "No database open to run query against");
    expect_failure([&] { db.advance_to_next_result_row(); },
                   "Database must be open to retrieve result rows");
    tvl_test::make_settings_database(m_folder / "plain.db", "");
    ASSERT_TRUE(db.open_db(plain_info(m_folder / "plain.db")));
    expect_failure([&] { db.run_single_sql_statement(""); }, "Query must be defined");
    expect_failure([&] { db.advance_to_next_result_row(); },
                   "SQL query must be defined to retrieve result rows");
    expect_failure([&] { db.run_single_sql_statement("SELEKT 1"); },
                   "Error code 1 received when preparing query: SELEKT 1");
    expect_failure([&] { db.get_result_value_as_int("x"); },
                   "No SQL result row to retrieve data from");
}

// Columns are looked up by the result names that AS clauses give, compared case-sensitively; an
// empty name is refused before any lookup.
TEST_F(database_test, columns_are_found_by_exact_name) {
    tvl_test::make_settings_database(m_folder / "plain.db", "");
    tvl::sqlite_database_interface db;
    ASSERT_TRUE(db.open_db(plain_info(m_folder / "plain.db")));
    ASSERT_TRUE(db.run_single_sql_statement("SELECT 7 AS access_method, 9 AS other"));
    ASSERT_TRUE(db.advance_to_next_result_row());
    EXPECT_EQ(db.get_result_value_as_int("other"), 9);
    EXPECT_EQ(db.get_result_value_as_int("access_method"), 7);
    expect_failure([&] { db.get_result_value_as_int(""); }, "Column name must be specified");
    expect_failure([&] { db.get_result_value_as_int("Access_Method"); },
                   "Column Access_Method not found. Does the sql statement include AS clauses?");
}

// When no row is left, advance returns false and drops the statement, so a second advance throws
// as if no query had been run.
TEST_F(database_test, no_row_finalizes_the_statement) {
    tvl_test::make_settings_database(m_folder / "plain.db", "");
    tvl::sqlite_database_interface db;
    ASSERT_TRUE(db.open_db(plain_info(m_folder / "plain.db")));
    ASSERT_TRUE(db.run_single_sql_statement("SELECT id FROM account_user"));
    EXPECT_FALSE(db.advance_to_next_result_row());
    expect_failure([&] { db.advance_to_next_result_row(); },
                   "SQL query must be defined to retrieve result rows");
}

// Opening the path that is already open keeps the connection and its pending statement. Opening a
// different path replaces both.
TEST_F(database_test, opening_the_same_path_again_keeps_the_connection) {
    tvl_test::make_settings_database(m_folder / "a.db", "INSERT INTO account_user VALUES(1, 'x');");
    tvl_test::make_settings_database(m_folder / "b.db", "");
    tvl::sqlite_database_interface db;
    ASSERT_TRUE(db.open_db(plain_info(m_folder / "a.db")));
    ASSERT_TRUE(db.run_single_sql_statement("SELECT id FROM account_user"));
    ASSERT_TRUE(db.open_db(plain_info(m_folder / "a.db")));
    EXPECT_TRUE(db.advance_to_next_result_row()) << "the statement survived: no reopen";
    ASSERT_TRUE(db.open_db(plain_info(m_folder / "b.db")));
    expect_failure([&] { db.advance_to_next_result_row(); },
                   "SQL query must be defined to retrieve result rows");
}

// The settings tool writes an encrypted copy at the default path; the no-argument resolver must
// find it there and pick the built-in passphrase.
TEST_F(database_test, an_encrypted_database_reads_with_the_passphrase) {
    tvl_test::make_settings_database(m_folder / "plain.db",
                                     "INSERT INTO account_user VALUES(4, 'x');");
    fs::create_directories(default_path().parent_path());
    ASSERT_EQ(tvl_test::run_settings_tool("encrypt " + tvl_test::quoted(m_folder / "plain.db") +
                                          " " + tvl_test::quoted(default_path())),
              0);
    tvl::sqlite_database_interface db;
    ASSERT_TRUE(db.open_db(tvl::get_settings_db_info()));
    ASSERT_TRUE(db.run_single_sql_statement("SELECT id FROM account_user"));
    ASSERT_TRUE(db.advance_to_next_result_row());
    EXPECT_EQ(db.get_result_value_as_int("id"), 4);
    // The passphrase used to open the database must not be written to the log.
    EXPECT_EQ(log_text().find(passphrase), std::string::npos);
}

}  // namespace
