/*
 * Tests the page cipher of the encrypted settings database and its hook into sqlite.
 * encrypt_settings_page and decrypt_settings_page are first run directly on a 1024-byte page. The
 * checks cover a round trip, refusal on a wrong key, page number or flipped byte, a fresh nonce
 * per call, and bytes 16 to 23 of page one left as plain text. codec_file_test registers the
 * codec, encrypts a real database with the settings tool and opens it through sqlite. It then
 * checks keying through settings_codec_key, bad keys and cipher names, damaged pages, and the
 * tool's decrypt and key override.
 */
#include "kvx_korvane/tvl/settings_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "settings_db_fixture.h"

namespace tvl = kvx_korvane::tvl;

namespace {

using key_array = std::array<std::uint8_t, 32>;

// Copies exactly 32 bytes from text, so the string must be at least that long; its terminating
// zero is not copied.
key_array key_of(const char* text) {
    key_array key{};
    std::copy(text, text + 32, key.begin());
    return key;
}

const key_array the_key = key_of("Hb8wLx3KpNf6Ye2RsTu9Vj4Mq7Dg5Zc1");
const key_array other_key = key_of("00000000000000000000000000000000");

// Fills the page with consecutive byte values starting at 7, wrapping past 255, so every offset
// holds a known value.
std::vector<std::uint8_t> sample_page(std::size_t size = 1024) {
    std::vector<std::uint8_t> page(size);
    std::iota(page.begin(), page.end(), 7);
    return page;
}

// Only the page minus its last 32 bytes must match the plain text after decryption, which leaves
// the codec those trailing bytes for its own data.
TEST(settings_page, round_trips_with_the_right_key) {
    auto page = sample_page();
    const auto plain = page;
    tvl::encrypt_settings_page(page, 3, the_key);
    EXPECT_NE(page, plain);
    ASSERT_TRUE(tvl::decrypt_settings_page(page, 3, the_key));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 32, page.begin()));
}

// A refused decrypt must leave the buffer untouched, so the same stored copy can be tried again.
// Page number 6 instead of 5 must also fail, so the page number is part of the check. Flipping one
// bit at the first, a middle and the last offset covers the start, the body and the trailing
// bytes.
TEST(settings_page, a_wrong_key_a_changed_byte_or_a_moved_page_is_detected) {
    auto page = sample_page();
    tvl::encrypt_settings_page(page, 5, the_key);
    const auto stored = page;
    EXPECT_FALSE(tvl::decrypt_settings_page(page, 5, other_key));
    EXPECT_EQ(page, stored) << "a refused page stays unchanged";
    EXPECT_FALSE(tvl::decrypt_settings_page(page, 6, the_key));
    for (std::size_t offset : {std::size_t{0}, std::size_t{500}, page.size() - 1}) {
        auto damaged = stored;
        damaged[offset] ^= 0x01;
        EXPECT_FALSE(tvl::decrypt_settings_page(damaged, 5, the_key)) << offset;
    }
}

// Two equal pages encrypted under the same key and page number must still differ.
TEST(settings_page, each_encryption_uses_a_fresh_nonce) {
    auto a = sample_page(), b = sample_page();
    tvl::encrypt_settings_page(a, 1, the_key);
    tvl::encrypt_settings_page(b, 1, the_key);
    EXPECT_NE(a, b);
}

// On page one, bytes 16 to 23 stay plain while the first 16 bytes change. Page two gets no such
// exception, so the rule depends on the page number.
TEST(settings_page, page_one_keeps_the_header_fields_sqlite_reads_before_keying) {
    auto page = sample_page();
    const auto plain = page;
    tvl::encrypt_settings_page(page, 1, the_key);
    EXPECT_TRUE(std::equal(plain.begin() + 16, plain.begin() + 24, page.begin() + 16));
    EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + 16, page.begin()));
    auto other = sample_page();
    tvl::encrypt_settings_page(other, 2, the_key);
    EXPECT_FALSE(std::equal(plain.begin() + 16, plain.begin() + 24, other.begin() + 16));
}

// SetUp registers the codec before any database is opened, then encrypts a one-user plain database
// with the settings tool. A nonzero exit from the tool aborts the test before its body runs.
class codec_file_test : public tvl_test::folder_test {
protected:
    void SetUp() override {
        folder_test::SetUp();
        tvl::register_settings_codec();
        tvl_test::make_settings_database(m_folder / "plain.db",
                                         "INSERT INTO account_user VALUES(1, '2024-01-01');");
        m_encrypted = m_folder / "encrypted.db";
        ASSERT_EQ(tvl_test::run_settings_tool("encrypt " + tvl_test::quoted(m_folder / "plain.db") +
                                              " " + tvl_test::quoted(m_encrypted)),
                  0);
    }
    void TearDown() override {
        if (m_db) sqlite3_close(m_db);
        folder_test::TearDown();
    }
    // The handle is stored in m_db so that TearDown closes it even when an assertion ends the test
    // early.
    int open(const std::filesystem::path& path) {
        return sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    // Returns the row count of account_user, or the negated sqlite code of the failing prepare or
    // step. That lets a test tell a count of 1 from an error such as -SQLITE_NOTADB.
    int count_users() {
        sqlite3_stmt* statement = nullptr;
        int rc =
            sqlite3_prepare_v2(m_db, "SELECT count(*) FROM account_user", -1, &statement, nullptr);
        if (rc != SQLITE_OK) return -rc;
        rc = sqlite3_step(statement);
        const int count = rc == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -rc;
        sqlite3_finalize(statement);
        return count;
    }
    std::filesystem::path m_encrypted;
    sqlite3* m_db = nullptr;
};

TEST_F(codec_file_test, the_key_opens_an_encrypted_database) {
    ASSERT_EQ(open(m_encrypted), SQLITE_OK);
    ASSERT_EQ(tvl::settings_codec_key(m_db, nullptr, the_key.data(), 32, "aes256ofb"), SQLITE_OK);
    EXPECT_EQ(count_users(), 1);
}

TEST_F(codec_file_test, without_the_key_the_file_is_not_a_database) {
    ASSERT_EQ(open(m_encrypted), SQLITE_OK);
    EXPECT_EQ(count_users(), -SQLITE_NOTADB);
}

// A key that does not decrypt gives SQLITE_NOTADB, while a 31-byte key or an unknown cipher name
// gives SQLITE_ERROR. A null cipher name is accepted together with the right key.
TEST_F(codec_file_test, wrong_keys_and_ciphers_are_refused_at_keying) {
    ASSERT_EQ(open(m_encrypted), SQLITE_OK);
    EXPECT_EQ(tvl::settings_codec_key(m_db, nullptr, other_key.data(), 32, "aes256ofb"),
              SQLITE_NOTADB);
    EXPECT_EQ(tvl::settings_codec_key(m_db, nullptr, the_key.data(), 31, "aes256ofb"),
              SQLITE_ERROR);
    EXPECT_EQ(tvl::settings_codec_key(m_db, nullptr, the_key.data(), 32, "aes128cbc"),
              SQLITE_ERROR);
    EXPECT_EQ(tvl::settings_codec_key(m_db, nullptr, the_key.data(), 32, nullptr), SQLITE_OK);
}

TEST_F(codec_file_test, a_plain_database_does_not_take_a_key) {
    ASSERT_EQ(open(m_folder / "plain.db"), SQLITE_OK);
    EXPECT_EQ(tvl::settings_codec_key(m_db, nullptr, the_key.data(), 32, "aes256ofb"),
              SQLITE_NOTADB);
}

// One flipped bit inside the last 4096-byte page must surface as SQLITE_IOERR from prepare or
// step, not as a wrong count.
TEST_F(codec_file_test, a_damaged_page_is_an_error_not_garbage) {
    auto image = tvl_test::read_file(m_encrypted);
    const std::size_t page_size = 4096;
    ASSERT_GE(image.size(), 2 * page_size);
    image[image.size() - page_size + 100] ^= 0x40;  // inside the last page (a table's root)
    std::ofstream(m_encrypted, std::ios::binary | std::ios::trunc) << image;
    ASSERT_EQ(open(m_encrypted), SQLITE_OK);
    ASSERT_EQ(tvl::settings_codec_key(m_db, nullptr, the_key.data(), 32, "aes256ofb"), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    int rc =
        sqlite3_prepare_v2(m_db, "SELECT count(*) FROM ui_uisettings", -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    EXPECT_EQ(rc, SQLITE_IOERR);
}

TEST_F(codec_file_test, the_tool_decrypts_back_to_the_same_content) {
    const auto decrypted = m_folder / "decrypted.db";
    ASSERT_EQ(tvl_test::run_settings_tool("decrypt " + tvl_test::quoted(m_encrypted) + " " +
                                          tvl_test::quoted(decrypted)),
              0);
    ASSERT_EQ(open(decrypted), SQLITE_OK);
    EXPECT_EQ(count_users(), 1);
}

// With the key override set to a different value, the tool's decrypt must exit with 1.
TEST_F(codec_file_test, the_tool_refuses_to_decrypt_with_another_key) {
    m_env.set("DRAVEL_SETTINGS_DB_KEY", "00000000000000000000000000000000");
    EXPECT_EQ(tvl_test::run_settings_tool("decrypt " + tvl_test::quoted(m_encrypted) + " " +
                                          tvl_test::quoted(m_folder / "out.db") + " 2>/dev/null"),
              1);
}

// An override key of the wrong length makes encrypt exit with 1 before it writes anything useful.
TEST_F(codec_file_test, an_override_key_must_be_32_bytes) {
    m_env.set("DRAVEL_SETTINGS_DB_KEY", "short");
    EXPECT_EQ(
        tvl_test::run_settings_tool("encrypt " + tvl_test::quoted(m_folder / "plain.db") + " " +
                                    tvl_test::quoted(m_folder / "x.db") + " 2>/dev/null"),
        1);
}

}  // namespace
