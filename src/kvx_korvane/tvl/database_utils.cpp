/*
 * Finds the settings SQLite database from environment variables and reads integers from it over
 * one read-only connection. get_settings_db_info builds a db_info that carries a key and cipher
 * only at the default location. open_db opens that file read-only and applies the key.
 * run_single_sql_statement prepares one statement, advance_to_next_result_row steps it, and
 * get_result_value_as_int reads a named column of the current row. The flags m_open,
 * m_statement_prepared and m_row_available gate each of these calls, so they must come in that
 * order. Every failure goes through fail, which logs and throws.
 */
#include "kvx_korvane/tvl/database_utils.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kvx_korvane/tvl/error_report.h"
#include "kvx_korvane/tvl/known_folders.h"
#include "kvx_korvane/tvl/settings_codec.h"

namespace kvx_korvane::tvl {
namespace {

constexpr const char* unit = "database_utils";
// Used only when the override variable is unset or empty.
constexpr const char* default_passphrase = "Hb8wLx3KpNf6Ye2RsTu9Vj4Mq7Dg5Zc1";

// Because fail is noreturn, functions that end in a call to it need no return statement after it.
[[noreturn]] void fail(const std::string& text,
                       std::source_location location = std::source_location::current()) {
    log_and_throw(text, unit, location);
}

std::string non_empty_variable(const environment& env, const char* name) {
    // An unset variable and a variable set to the empty string both come back empty, so callers
    // treat them alike.
    return env.get(name).value_or(std::string());
}

}  // namespace

std::string settings_db_passphrase(const environment& env) {
    const auto override_key = non_empty_variable(env, settings_db_key_variable);
    return override_key.empty() ? default_passphrase : override_key;
}

db_info get_settings_db_info() {
    return get_settings_db_info(environment::current_environment());
}

db_info get_settings_db_info(const environment& env) {
    namespace fs = std::filesystem;
    const fs::path default_relative = fs::path("olvex") / "databases" / "db.sqlite3";
    const fs::path default_base = app_data_folder(env) / "KVX-Korvane" / "Velora";

    fs::path relative = default_relative;
    bool relative_is_default = true;
    // The default test compares paths, so setting DB_RELATIVE_PATH to exactly
    // olvex/databases/db.sqlite3 still counts as the default.
    if (auto value = non_empty_variable(env, "DB_RELATIVE_PATH"); !value.empty()) {
        relative = value;
        relative_is_default = relative == default_relative;
    }

    fs::path base = default_base;
    bool base_is_default = true;
    // DEV_REPOS_PATH wins. QUOVA_USER_DATA is consulted only when DEV_REPOS_PATH is unset or
    // empty.
    auto base_value = non_empty_variable(env, "DEV_REPOS_PATH");
    if (base_value.empty()) base_value = non_empty_variable(env, "QUOVA_USER_DATA");
    if (!base_value.empty()) {
        base = base_value;
        base_is_default = base == default_base;
    }

    // An absolute DB_RELATIVE_PATH replaces the base entirely, as std::filesystem::path's /
    // operator does.
    const fs::path full = base / relative;
    if (!fs::exists(full)) fail(fmt::format("Specified database path {} not found", full.string()));

    db_info info;
    info.path = full.string();
    // Example: with only DB_RELATIVE_PATH set to another file, the path is not the default, so the
    // database is opened with no key at all.
    info.encrypted = relative_is_default && base_is_default;
    if (info.encrypted) {
        info.key = settings_db_passphrase(env);
        info.cipher = settings_codec_cipher;
    }
    return info;
}

// Exceptions from finalizing or closing are logged and swallowed, because a destructor must not
// throw.
sqlite_database_interface::~sqlite_database_interface() {
    try {
        finalize_sql();
        close_db();
        m_info = db_info{};
    } catch (const std::exception& error) {
        log_as(fmt::format("Exception occurred in destructor! : {}", error.what()), unit);
    }
}

bool sqlite_database_interface::open_db(db_info info) {
    std::error_code error;
    // The existence check comes first, so a missing file throws even when another database is
    // already open.
    if (!std::filesystem::exists(info.path, error)) {
        fail(fmt::format("Database at {} not found", info.path));
    }
    if (m_open) {
        // Reopening the same path returns at once and keeps the key and cipher from the earlier
        // open.
        if (m_info.path == info.path) return true;
        try {
            finalize_sql();
            close_db();
        } catch (const std::exception& close_error) {
            log_as(fmt::format("Error closing db: {}", close_error.what()), unit);
        }
        m_info = db_info{};
    }
    if (m_db != nullptr) {
        sqlite3_close(m_db);  // a handle left by an earlier failed open
        m_db = nullptr;
    }

    // Called before every open attempt, ahead of sqlite3_open_v2 and settings_codec_key.
    register_settings_codec();
    const int opened = sqlite3_open_v2(info.path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    if (opened != SQLITE_OK) {
        m_open = false;
        fail(fmt::format("Failed to connect to database {}. Error Code: {} - {}", info.path, opened,
                         sqlite3_errstr(opened)));
    }
    if (info.encrypted) {
        if (info.key.empty()) fail("Database marked as encrypted but no decryption key provided");
        const int keyed =
            settings_codec_key(m_db, nullptr, info.key.data(), static_cast<int>(info.key.size()),
                               info.cipher.empty() ? nullptr : info.cipher.c_str());
        // On a key failure the handle is closed and cleared, so m_open stays false and m_info
        // keeps the empty value it was given above.
        if (keyed != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            fail(fmt::format("Failed to decrypt database {}. Error Code: {} - {}", info.path, keyed,
                             sqlite3_errstr(keyed)));
        }
    }
    m_info = std::move(info);
    m_open = true;
    return true;
}

void sqlite_database_interface::close_db() {
    if (m_db == nullptr) return;
    int result = sqlite3_close(m_db);
    if (result != SQLITE_OK) {
        // One retry after 50 ms. If that also fails, m_db and m_open are left unchanged, so a
        // later call can try to close again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        result = sqlite3_close(m_db);
        if (result != SQLITE_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fail(fmt::format("Unable to close DB. Error: {}: {}", result, sqlite3_errstr(result)));
        }
    }
    m_db = nullptr;
    m_open = false;
}

void sqlite_database_interface::finalize_sql() {
    if (m_statement != nullptr) {
        const int result = sqlite3_finalize(m_statement);
        // The flags are cleared before the result is checked, so a failed finalize still leaves
        // the object ready for a new query.
        m_statement = nullptr;  // finalize releases the statement whatever it reports
        m_statement_prepared = false;
        m_row_available = false;
        if (result != SQLITE_OK) {
            fail(fmt::format("Unable to finalize sql statement. Error: {}: {}", result,
                             sqlite3_errstr(result)));
        }
    }
    m_statement_prepared = false;
    m_row_available = false;
}

bool sqlite_database_interface::run_single_sql_statement(std::string sql) {
    if (sql.empty()) fail("Query must be defined");
    if (!m_open) fail("No database open to run query against");
    if (m_statement_prepared) finalize_sql();
    // The length passed includes the terminating null that c_str provides. Only the first
    // statement in the text is compiled, because no tail pointer is taken.
    const int result = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()) + 1,
                                          &m_statement, nullptr);
    // A failed prepare leaves m_statement_prepared false, so advance_to_next_result_row throws
    // until a query succeeds.
    if (result != SQLITE_OK) {
        fail(fmt::format("Error code {} received when preparing query: {}", result, sql));
    }
    m_statement_prepared = true;
    return true;
}

bool sqlite_database_interface::advance_to_next_result_row() {
    if (!m_open) fail(fmt::format("{}{}", "Database must be open", " to retrieve result rows"));
    if (!m_statement_prepared) {
        fail(fmt::format("{}{}", "SQL query must be defined", " to retrieve result rows"));
    }
    const int result = sqlite3_step(m_statement);
    switch (result) {
        case SQLITE_ROW:
            m_row_available = true;
            return true;
        // A busy step keeps the statement prepared, so the caller may step again later.
        case SQLITE_BUSY:
            m_row_available = false;
            return false;
        // Reaching the end finalizes the statement. After that, reading a column or stepping again
        // throws until a new query is prepared.
        case SQLITE_DONE:
            m_row_available = false;
            finalize_sql();
            return false;
        default:
            // Every other code is an error (SQLITE_ERROR, I/O errors, a page that fails
            // its check): never read as a row.
            m_row_available = false;
            try {
                finalize_sql();
            } catch (const std::exception&) {
                // the step's own error is the one reported
            }
            fail(fmt::format("Error retrieving query result row: {} - {}", result,
                             sqlite3_errstr(result)));
    }
}

int sqlite_database_interface::get_result_value_as_int(std::string column) {
    if (!m_row_available) fail("No SQL result row to retrieve data from");
    if (column.empty()) fail("Column name must be specified");
    // Names are matched exactly and the first matching column wins. A NULL or non-integer value is
    // converted by sqlite3_column_int, so NULL reads as 0.
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(m_statement, i);
        if (column == (name ? name : "")) return sqlite3_column_int(m_statement, i);
    }
    fail(fmt::format("Column {} not found. Does the sql statement include AS clauses?", column));
}

}  // namespace kvx_korvane::tvl
