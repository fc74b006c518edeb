#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace kvx_korvane::tvl {

// The page codec of the encrypted settings database (cipher "aes256ofb"): AES-256 in
// OFB mode keyed with the 32-byte passphrase, a random per-page nonce and a keyed check
// value in each page's 32 reserved bytes. docs/settings-database.md describes the format.
inline constexpr std::string_view settings_codec_cipher = "aes256ofb";
inline constexpr int settings_codec_key_size = 32;
inline constexpr int settings_codec_reserved_bytes = 32;

// Registers the codec as SQLite's default VFS (once per process). Files opened without
// a key pass through unchanged.
void register_settings_codec();

// Keys the database `schema` (null: "main") of a connection opened after
// register_settings_codec. SQLITE_OK when the key opens it; SQLITE_NOTADB when the key
// does not match the database (or it is not encrypted); SQLITE_ERROR for an unknown
// cipher (null means "aes256ofb") or a key that is not 32 bytes; SQLITE_MISUSE when the
// connection does not read its file through the codec.
int settings_codec_key(sqlite3* db, const char* schema, const void* key, int key_length,
                       const char* cipher);

using codec_key = std::span<const std::uint8_t, settings_codec_key_size>;

// Encrypts page `page_number` (1-based) of `page_size` bytes in place. The page's last 32
// bytes are overwritten with the nonce and the check value.
void encrypt_settings_page(std::span<std::uint8_t> page, std::uint32_t page_number, codec_key key);

// Checks and decrypts one page in place; false (page unchanged) when the check value does
// not match, i.e. a wrong key or a damaged page.
bool decrypt_settings_page(std::span<std::uint8_t> page, std::uint32_t page_number, codec_key key);

// Whole-file conversions for the support tool. `plain` must be a rollback-journal SQLite
// database with 32 reserved bytes per page. Throw std::runtime_error on failure.
void encrypt_settings_file(const std::filesystem::path& plain, const std::filesystem::path& out,
                           codec_key key);
void decrypt_settings_file(const std::filesystem::path& encrypted, const std::filesystem::path& out,
                           codec_key key);

}  // namespace kvx_korvane::tvl
