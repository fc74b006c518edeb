// dravel-settings-db: converts settings databases between plain and encrypted form and
// shows the access-method settings that dravel would send to the selection program.
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvx_korvane/tvl/database_utils.h"
#include "kvx_korvane/tvl/environment.h"
#include "kvx_korvane/tvl/settings_codec.h"
#include "kvx_korvane/tvl/settings_utils.h"

namespace tvl = kvx_korvane::tvl;

namespace {

// Printed to standard output for --help and to standard error for wrong usage.
constexpr const char* usage_text = R"(Usage:
  dravel-settings-db encrypt PLAIN OUT
  dravel-settings-db decrypt ENCRYPTED OUT
  dravel-settings-db show
  dravel-settings-db --help

encrypt  Writes OUT, an encrypted copy (cipher "aes256ofb") of the plain SQLite
         database PLAIN, in the form dravel reads at the default location.
decrypt  Writes OUT, a plain SQLite database with the content of ENCRYPTED.
show     Finds the settings database exactly as dravel does and prints the eight
         access-method values dravel would send to the selection program, one
         name=value line each in field order. When they cannot be read it prints the
         failure result and gives the reason on standard error (exit code 1).

Where dravel looks (show):
  base folder      DEV_REPOS_PATH, else QUOVA_USER_DATA, else
                   $APPDATA/KVX-Korvane/Velora (APPDATA unset: ~/.config/KVX-Korvane/Velora)
  relative path    DB_RELATIVE_PATH, else olvex/databases/db.sqlite3
  The database is decrypted only at the default location (no override, or overrides
  equal to the defaults); anywhere else it is read as a plain database.

Key: the built-in passphrase, or the 32 bytes of DRAVEL_SETTINGS_DB_KEY when that
variable is set (for encrypt, decrypt and show alike). The key is never printed.

Exit codes: 0 success, 1 failure, 2 wrong usage.
)";

// The passphrase must be exactly `settings_codec_key_size` bytes long. Encrypt and decrypt call
// this before touching any file, so a bad key fails before anything is written.
std::vector<std::uint8_t> codec_key_bytes() {
    const auto passphrase = tvl::settings_db_passphrase(tvl::environment::current_environment());
    if (passphrase.size() != tvl::settings_codec_key_size) {
        throw std::runtime_error(fmt::format("{} must hold exactly {} bytes",
                                             tvl::settings_db_key_variable,
                                             tvl::settings_codec_key_size));
    }
    return {passphrase.begin(), passphrase.end()};
}

// Relies on `bytes` holding at least `settings_codec_key_size` bytes, which `codec_key_bytes`
// guarantees.
tvl::codec_key as_codec_key(const std::vector<std::uint8_t>& bytes) {
    return tvl::codec_key(bytes.data(), tvl::settings_codec_key_size);
}

// When there is a connection, its own error message is used. Otherwise, as when an open fails
// before a handle exists, the generic text for the result code is used.
void check_sqlite(int result, sqlite3* db, const std::string& what) {
    if (result != SQLITE_OK) {
        throw std::runtime_error(
            fmt::format("{}: {}", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(result)));
    }
}

// Copies PLAIN into `copy` with the codec's reserved bytes on every page (VACUUM INTO
// rebuilds every page; the file name is bound as a parameter).
void copy_with_reserved_bytes(const std::filesystem::path& plain,
                              const std::filesystem::path& copy) {
    sqlite3* db = nullptr;
    // Used on both the success and the failure path; `sqlite3_close` on a null handle does
    // nothing.
    const auto close = [&] { sqlite3_close(db); };
    try {
        check_sqlite(sqlite3_open_v2(plain.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
                     fmt::format("Cannot open {}", plain.string()));
        // Must be set before VACUUM INTO, because the vacuum writes the new file with the
        // connection's reserve setting.
        int reserve = tvl::settings_codec_reserved_bytes;
        check_sqlite(sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), db,
                     "Cannot set the reserved bytes");
        sqlite3_stmt* statement = nullptr;
        check_sqlite(sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &statement, nullptr), db,
                     "Cannot prepare the copy");
        // SQLITE_TRANSIENT makes SQLite take its own copy of the path text.
        sqlite3_bind_text(statement, 1, copy.c_str(), -1, SQLITE_TRANSIENT);
        const int stepped = sqlite3_step(statement);
        // The statement is finalized before the result is checked, so it is released even when the
        // copy failed. SQLITE_DONE is mapped to SQLITE_OK for `check_sqlite`.
        sqlite3_finalize(statement);
        check_sqlite(stepped == SQLITE_DONE ? SQLITE_OK : stepped, db,
                     fmt::format("Cannot copy {}", plain.string()));
    } catch (...) {
        close();
        throw;
    }
    close();
}

int encrypt(const std::filesystem::path& plain, const std::filesystem::path& out) {
    const auto key = codec_key_bytes();
    if (!std::filesystem::is_regular_file(plain)) {
        throw std::runtime_error(fmt::format("{} is not a file", plain.string()));
    }
    // The plain copy is staged next to OUT under the suffix ".plain-staging". A leftover from an
    // earlier run is removed first, because VACUUM INTO will not write over an existing database.
    auto staging = out;
    staging += ".plain-staging";
    std::filesystem::remove(staging);
    try {
        copy_with_reserved_bytes(plain, staging);
        tvl::encrypt_settings_file(staging, out, as_codec_key(key));
    } catch (...) {
        std::filesystem::remove(staging);
        throw;
    }
    std::filesystem::remove(staging);
    return 0;
}

int decrypt(const std::filesystem::path& encrypted, const std::filesystem::path& out) {
    const auto key = codec_key_bytes();
    tvl::decrypt_settings_file(encrypted, out, as_codec_key(key));
    return 0;
}

void print_settings(const tvl::access_method_settings& settings) {
    // Exactly eight fields, matching the usage text; names and values are fetched by the same
    // index.
    for (int i = 0; i < 8; ++i) {
        std::printf("%s=%d\n", tvl::access_method_setting_names[i],
                    tvl::access_method_setting_value(settings, i));
    }
}

int show() {
    try {
        // An empty result means the database was read but held no user.
        if (auto settings = tvl::read_access_method_settings()) {
            print_settings(*settings);
            return 0;
        }
        std::fprintf(stderr, "dravel-settings-db: no user in the settings database\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dravel-settings-db: %s\n", error.what());
    }
    // Both failure paths print the defaults of a value-initialized settings struct as the failure
    // result and return 1.
    print_settings(tvl::access_method_settings{});
    return 1;
}

int usage_error() {
    std::fputs(usage_text, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped, so `args` holds only the words after it.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (args.size() == 3 && args[0] == "encrypt") return encrypt(args[1], args[2]);
        if (args.size() == 3 && args[0] == "decrypt") return decrypt(args[1], args[2]);
        // `show` catches its own errors and returns 1 itself; only encrypt and decrypt rely on the
        // catch below.
        if (args.size() == 1 && args[0] == "show") return show();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dravel-settings-db: %s\n", error.what());
        return 1;
    }
    // Any other word or count of arguments is wrong usage, exit code 2.
    return usage_error();
}
