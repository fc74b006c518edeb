#pragma once

#include <sqlite3.h>

#include <string>

#include "kvx_korvane/tvl/environment.h"

namespace kvx_korvane::tvl {

struct db_info {
    std::string path;
    bool encrypted = false;
    std::string key;     // the passphrase; empty when not encrypted. Never logged.
    std::string cipher;  // empty when not encrypted
};

// The environment variable that replaces the built-in passphrase of the settings
// database (its bytes, exactly 32 of them, are the key).
inline constexpr const char* settings_db_key_variable = "DRAVEL_SETTINGS_DB_KEY";

// The passphrase in force: the override variable when it is set and not empty, else the
// built-in default.
std::string settings_db_passphrase(const environment& env);

// Locates the settings database (DEV_REPOS_PATH, then QUOVA_USER_DATA, else
// <APPDATA>/KVX-Korvane/Velora; DB_RELATIVE_PATH, else olvex/databases/db.sqlite3).
// It is encrypted only at its default location. Throws when no file is there.
db_info get_settings_db_info();
db_info get_settings_db_info(const environment& env);

// A read-only connection with at most one prepared statement. Every failure is logged
// (unit "database_utils") and thrown as std::runtime_error with the same text.
class sqlite_database_interface {
public:
    sqlite_database_interface() = default;
    ~sqlite_database_interface();
    sqlite_database_interface(const sqlite_database_interface&) = delete;
    sqlite_database_interface& operator=(const sqlite_database_interface&) = delete;

    bool open_db(db_info info);
    void close_db();
    void finalize_sql();
    bool run_single_sql_statement(std::string sql);
    bool advance_to_next_result_row();
    int get_result_value_as_int(std::string column);

    bool is_open() const { return m_open; }

private:
    db_info m_info;
    bool m_open = false;
    bool m_statement_prepared = false;
    bool m_row_available = false;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

}  // namespace kvx_korvane::tvl
