// Builds settings databases with the tables the access-method query joins, plain or
// encrypted with the real codec, at dravel's default location or elsewhere.
#pragma once

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tvl_test_support.h"

namespace tvl_test {

// make_settings_database runs this schema before each test's rows. A table the access-method query
// reads must exist here, or the query fails to prepare.
inline constexpr const char* settings_schema = R"SQL(
CREATE TABLE account_user(id INTEGER PRIMARY KEY, last_login TEXT);
CREATE TABLE region_regionsettings(user_id INTEGER, selected_language_pack INTEGER);
CREATE TABLE region_languagepack(id INTEGER PRIMARY KEY, fallback_language_pack_id INTEGER);
CREATE TABLE access_accesssettings(user_id INTEGER, selected_access_method INTEGER,
  switch_acceptance_time INTEGER, switch_next_selection_delay INTEGER);
CREATE TABLE access_languageaccesssettings(language_pack_id INTEGER, selected_access_method INTEGER,
  switch_acceptance_time INTEGER, switch_next_selection_delay INTEGER);
CREATE TABLE eyegaze_eyegazesettings(user_id INTEGER, selection_type INTEGER, dwell_time INTEGER,
  auto_repeat_speed INTEGER, auto_repeat_time INTEGER);
CREATE TABLE eyegaze_languageeyegazesettings(language_pack_id INTEGER, selection_type INTEGER,
  dwell_time INTEGER, auto_repeat_speed INTEGER, auto_repeat_time INTEGER);
CREATE TABLE pivora_pivorasettings(user_id INTEGER, selection_type INTEGER, dwell_time INTEGER,
  auto_repeat_speed INTEGER, auto_repeat_time INTEGER);
CREATE TABLE pivora_languagepivorasettings(language_pack_id INTEGER, selection_type INTEGER,
  dwell_time INTEGER, auto_repeat_speed INTEGER, auto_repeat_time INTEGER);
CREATE TABLE ui_uisettings(user_id INTEGER, extra_hardware_buttons_restricted INTEGER);
)SQL";

// Creates a plain database with the schema and then runs `rows` (test data statements).
inline void make_settings_database(const std::filesystem::path& path, const std::string& rows) {
    // The parent folder is created first because sqlite3_open creates the file but not missing
    // folders.
    std::filesystem::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create db");
    char* error = nullptr;
    const std::string script = std::string(settings_schema) + rows;
    // Schema and rows run as one script, which stops at the first failing statement. The message
    // is copied before the buffer is freed and the handle closed, so the thrown error can still
    // carry it.
    const int result = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (result != SQLITE_OK) throw std::runtime_error("cannot fill db: " + message);
}

// Runs the real dravel-settings-db with the given arguments; its exit code.
inline int run_settings_tool(const std::string& arguments) {
    // The binary path is quoted so a build folder with spaces still works. The arguments go to the
    // shell as given, which lets callers add redirections.
    const std::string command =
        fmt::format("'{}/dravel-settings-db' {}", ORRELIN_BIN_DIR, arguments);
    const int status = std::system(command.c_str());
    // Anything other than a normal exit, such as ending by a signal, gives -1 instead of an exit
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps a path in single quotes for the shell commands the tests build.
inline std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace tvl_test
