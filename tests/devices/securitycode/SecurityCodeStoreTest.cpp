/*
 * Tests StoreSecurityCode and RetrieveSecurityCode, which keep a code in <folder>/KVXKey as
 * Twofish-CBC cipher text of the code zero-padded to (length/16 + 1) blocks of 16 bytes. The
 * expected files are checked with a CBC chain built by hand on the raw block cipher, so the
 * store's mode handling is verified rather than reused. FakePlatform plays the platform copy: when
 * given a platform, Retrieve has it fetch into KVXKeyPlatform and then compares that copy with the
 * local file. The result is then either moving the platform copy into place or handing the local
 * file back through StoreKeyFile. The result codes seen are 0 no copy, 1 local copy, 2 platform
 * copy, 3 refused arguments and 4 capacity too small; LoadSecurityCodeCipherSettings reads key and
 * IV overrides from the environment.
 */
#include <cryptopp/twofish.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "SecurityCodeStore.h"
#include "TempFolder.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One whole block of zero padding.
const std::string kZeros16(16, '\0');

// Reads two hex digits per byte. The i + 1 < size bound drops a trailing odd digit, and std::stoi
// throws on a pair that is not hex.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Lower-case hex, high nibble first; iterating as unsigned char keeps bytes of 0x80 and above from
// indexing the table with a negative value.
std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// The built-in cipher, written down here independently of the store.
const std::string kKey = FromHex("3e6a0d1f94b2c75e08a1f6d3b5e97c24");
// kKey and kIv must equal the store's built-in values byte for byte; DefaultsAreTheBuiltInKeyAndIv
// checks both against LoadSecurityCodeCipherSettings.
const std::string kIv = FromHex("d47c19e2a05b386f71c4e9a28d06b35f");

// CBC built by hand on the raw Twofish block primitive, so the store's use of the mode and the
// chain is checked, not reused: P[i] = D(C[i]) xor C[i-1], C[-1] = IV.
std::string DecryptByHand(const std::string& cipherText, const std::string& key = kKey,
                          const std::string& iv = kIv) {
    // cipherText's size must be a multiple of 16, as every file the store writes is; each block is
    // decrypted on its own and then XORed with the previous cipher block.
    CryptoPP::Twofish::Decryption block(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                        key.size());
    std::string plain(cipherText.size(), '\0');
    std::string previous = iv;
    for (size_t offset = 0; offset < cipherText.size(); offset += 16) {
        std::string in = cipherText.substr(offset, 16);
        std::string out(16, '\0');
        block.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(in.data()),
                           reinterpret_cast<CryptoPP::byte*>(out.data()));
        for (size_t i = 0; i < 16; ++i) plain[offset + i] = out[i] ^ previous[i];
        // The chain carries the cipher block just read, not the decrypted output.
        previous = in;
    }
    return plain;
}

// plain must already be padded to a multiple of 16, since no padding is added here; FileFor's
// callers pass text that is already padded.
std::string EncryptByHand(const std::string& plain, const std::string& key = kKey,
                          const std::string& iv = kIv) {
    CryptoPP::Twofish::Encryption block(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                        key.size());
    std::string cipherText(plain.size(), '\0');
    std::string previous = iv;
    for (size_t offset = 0; offset < plain.size(); offset += 16) {
        std::string in(16, '\0');
        for (size_t i = 0; i < 16; ++i) in[i] = plain[offset + i] ^ previous[i];
        std::string out(16, '\0');
        block.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(in.data()),
                           reinterpret_cast<CryptoPP::byte*>(out.data()));
        cipherText.replace(offset, 16, out);
        // The next block is XORed with this cipher block before encryption.
        previous = out;
    }
    return cipherText;
}

// nullopt means the file could not be opened, which keeps a missing file apart from an empty one.
std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary and truncating, so the file holds exactly these bytes afterwards.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Records every call; on FetchKeyFile writes `fetchContent` (raw file bytes) when it has one.
class FakePlatform : public KeyFilePlatform {
public:
    // The content is written before the answer is returned, so the store finds the file in place
    // as it would from the real library. The answer does not depend on whether anything was
    // written, which lets a case answer true yet write nothing.
    bool FetchKeyFile(const std::string& path) override {
        calls.push_back("Fetch " + path);
        if (fetchContent) WriteFile(path, *fetchContent);
        return fetchAnswer;
    }
    // Takes a snapshot of the file at the moment of the call, proving the file was complete before
    // the platform was asked.
    bool StoreKeyFile(const std::string& path) override {
        calls.push_back("Store " + path);
        storedContent = ReadFile(path);
        return storeAnswer;
    }
    std::vector<std::string> calls;
    bool fetchAnswer = true;
    bool storeAnswer = true;
    // nullopt means FetchKeyFile writes no file.
    std::optional<std::string> fetchContent;
    std::optional<std::string> storedContent;
};

class SecurityCodeStoreTest : public ::testing::Test {
protected:
    // Paths are joined with "/" as plain strings because the expected call texts such as "Store "
    // + keyFile depend on this exact spelling.
    void SetUp() override {
        folder = temp.path();
        keyFile = folder + "/KVXKey";
        platformFile = folder + "/KVXKeyPlatform";
    }

    // A platform copy in file form, as the platform library writes it.
    static std::string FileFor(const std::string& paddedPlain) {
        // Uses the built-in key and IV, so these files decrypt only under the store's default
        // cipher.
        return EncryptByHand(paddedPlain);
    }

    orrelin_test::TempFolder temp;
    std::string folder;
    std::string keyFile;
    std::string platformFile;
};

// Checks the block primitive alone, so a failing CBC test cannot come from the Twofish library
// itself.
TEST(TwofishPrimitive, MatchesThePublishedZeroKeyVector) {
    // Twofish reference vector: 128-bit zero key, zero block.
    const std::string zeros(16, '\0');
    CryptoPP::Twofish::Encryption block(reinterpret_cast<const CryptoPP::byte*>(zeros.data()), 16);
    std::string out(16, '\0');
    block.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(zeros.data()),
                       reinterpret_cast<CryptoPP::byte*>(out.data()));
    EXPECT_EQ(ToHex(out), "9f589f5cf6122c32b6bfec2f2ae8c35a");
}

// With no platform, Store returns false. Five bytes of code pad to one block: 5 code bytes then 11
// zeros.
TEST_F(SecurityCodeStoreTest, FiveBytesGiveOneEncryptedBlockOfCodeAndZeroPadding) {
    EXPECT_FALSE(StoreSecurityCode(folder, "12345", 5, nullptr));
    auto file = ReadFile(keyFile);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 16u);
    EXPECT_EQ(DecryptByHand(*file), std::string("12345") + std::string(11, '\0'));
    // Fixed answer, computed once with a second Twofish implementation (libgcrypt,
    // GCRY_CIPHER_TWOFISH128 in CBC mode) over the built-in key and IV.
    EXPECT_EQ(ToHex(*file), "b1bdc5b8f2b590106769fbf108a3bb9a");
}

// Padding always adds at least one byte, so a code of exactly 16 bytes gets a whole extra block:
// (16/16 + 1) * 16 = 32 bytes.
TEST_F(SecurityCodeStoreTest, SixteenBytesAddAWholeBlockOfZeros) {
    const std::string code = "0123456789abcdef";
    EXPECT_FALSE(StoreSecurityCode(folder, code, 16, nullptr));
    auto file = ReadFile(keyFile);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 32u);
    EXPECT_EQ(DecryptByHand(*file), code + kZeros16);
    // Computed once with libgcrypt, as above: the chain runs on into the padding block.
    EXPECT_EQ(ToHex(*file), "d44a93afb481b96961323309af10359257075dd0c7542b6b6830e042c9b2d5c7");
}

// File size is (length/16 + 1) * 16; for example 15 gives 16, 17 gives (1 + 1) * 16 = 32, and 32
// gives (2 + 1) * 16 = 48.
TEST_F(SecurityCodeStoreTest, PaddedSizeIsLengthDivSixteenPlusOneBlocks) {
    struct Case {
        int32_t length;
        size_t fileSize;
    };
    for (Case c : {Case{1, 16}, Case{15, 16}, Case{17, 32}, Case{31, 32}, Case{32, 48}}) {
        const std::string code(static_cast<size_t>(c.length), 'x');
        StoreSecurityCode(folder, code, c.length, nullptr);
        auto file = ReadFile(keyFile);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), c.fileSize) << "length " << c.length;
        EXPECT_EQ(DecryptByHand(*file), code + std::string(c.fileSize - code.size(), '\0'));
    }
}

// Each file is chained from the same IV rather than from any earlier file's last block, so the
// same input always gives the same bytes.
TEST_F(SecurityCodeStoreTest, EveryFileStartsAFreshChain) {
    StoreSecurityCode(folder, "same", 4, nullptr);
    auto first = ReadFile(keyFile);
    StoreSecurityCode(folder, "same", 4, nullptr);
    EXPECT_EQ(ReadFile(keyFile), first);
}

// Only "abc" is taken from "abcdefgh". The older 48-byte file, from 40 bytes padded to (2 + 1) *
// 16, must be replaced whole; otherwise trailing blocks would remain and decrypt as a longer code.
TEST_F(SecurityCodeStoreTest, UsesOnlyTheFirstLengthBytesAndReplacesAnOlderFile) {
    StoreSecurityCode(folder, std::string(40, 'z'), 40, nullptr);
    StoreSecurityCode(folder, "abcdefgh", 3, nullptr);
    auto file = ReadFile(keyFile);
    ASSERT_TRUE(file);
    EXPECT_EQ(DecryptByHand(*file), std::string("abc") + std::string(13, '\0'));
}

// The store's return value is the platform's answer, for a platform asked once with the local key
// file's path.
TEST_F(SecurityCodeStoreTest, StoreAnswersWhatThePlatformAnswersForTheKeyFilePath) {
    for (bool answer : {true, false}) {
        FakePlatform platform;
        platform.storeAnswer = answer;
        EXPECT_EQ(StoreSecurityCode(folder, "12345", 5, &platform), answer);
        EXPECT_THAT(platform.calls, ElementsAre("Store " + keyFile));
        ASSERT_TRUE(platform.storedContent);  // the file was complete when the platform was asked
        EXPECT_EQ(platform.storedContent->size(), 16u);
    }
}

// A folder given with or without a trailing slash yields the same key file path.
TEST_F(SecurityCodeStoreTest, FolderWithTrailingSlashGetsNoSecondOne) {
    FakePlatform platform;
    StoreSecurityCode(folder + "/", "12345", 5, &platform);
    EXPECT_THAT(platform.calls, ElementsAre("Store " + keyFile));
}

// The folder does not exist, so no file can be written and none is created, yet the platform is
// still asked with the would-be path and its true answer is returned.
TEST_F(SecurityCodeStoreTest, FailedCreationStillAsksThePlatform) {
    FakePlatform platform;
    const std::string missing = folder + "/missing";
    EXPECT_TRUE(StoreSecurityCode(missing, "12345", 5, &platform));
    EXPECT_THAT(platform.calls, ElementsAre("Store " + missing + "/KVXKey"));
    EXPECT_FALSE(fs::exists(missing));
}

// Refused: zero, negative, longer than the code (6 > 5), an empty code, and 1 MiB. 1048576 would
// pad to (65536 + 1) * 16 = 1048592 bytes, over one mebibyte.
TEST_F(SecurityCodeStoreTest, RefusedLengthsWriteNothingAndDoNotAskThePlatform) {
    struct Case {
        std::string code;
        int32_t length;
    };
    for (const Case& c : {Case{"12345", 0}, Case{"12345", -1}, Case{"12345", 6}, Case{"", 1},
                          Case{std::string(1024 * 1024, 'x'), 1024 * 1024}}) {
        FakePlatform platform;
        EXPECT_FALSE(StoreSecurityCode(folder, c.code, c.length, &platform)) << c.length;
        EXPECT_THAT(platform.calls, IsEmpty());
        EXPECT_FALSE(fs::exists(keyFile));
    }
}

// 1048575 pads to (65535 + 1) * 16 = 1048576, the largest accepted file; a capacity of exactly 1
// MiB is accepted for reading it back.
TEST_F(SecurityCodeStoreTest, LargestAcceptedCodeFillsOneMebibyte) {
    const int32_t length = 1024 * 1024 - 1;
    StoreSecurityCode(folder, std::string(length, 'x'), length, nullptr);
    EXPECT_EQ(fs::file_size(keyFile), 1024u * 1024u);
    auto result = RetrieveSecurityCode(folder, 1024 * 1024, nullptr);
    EXPECT_EQ(result.resultCode, 1);
    EXPECT_EQ(result.length, 1024 * 1024);
}

// Only the owner may read or write the key file; no execute, group or other bits are set.
TEST_F(SecurityCodeStoreTest, KeyFileIsPrivateToItsOwner) {
    StoreSecurityCode(folder, "12345", 5, nullptr);
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// length is the padded file size, 16, while bytes fills the capacity of 20: 5 code bytes, 11
// padding zeros and 4 unused zeros make 15 zeros after the code.
TEST_F(SecurityCodeStoreTest, RetrieveFromTheLocalFileGivesCodePaddingAndZeros) {
    StoreSecurityCode(folder, "12345", 5, nullptr);
    auto result = RetrieveSecurityCode(folder, 20, nullptr);
    EXPECT_EQ(result.resultCode, 1);
    EXPECT_EQ(result.length, 16);
    EXPECT_EQ(result.bytes, std::string("12345") + std::string(15, '\0'));
}

// Capacity 8 is below the 16-byte file, so the code is 4 and length reports the size needed. bytes
// is zero-filled to the capacity.
TEST_F(SecurityCodeStoreTest, CapacitySmallerThanTheFileGivesTooSmallWithoutAskingThePlatform) {
    StoreSecurityCode(folder, "12345", 5, nullptr);
    FakePlatform platform;
    auto result = RetrieveSecurityCode(folder, 8, &platform);
    EXPECT_EQ(result.resultCode, 4);
    EXPECT_EQ(result.length, 16);
    EXPECT_EQ(result.bytes, std::string(8, '\0'));
    EXPECT_THAT(platform.calls, IsEmpty());
}

// Capacity must lie in 1..1 MiB. Outside it the result is code 3, length 0 and an empty string,
// not a zero-filled one, and the platform is not asked even though a valid local file exists.
TEST_F(SecurityCodeStoreTest, RefusedCapacitiesGiveInvalidArgumentsAndNothingElse) {
    StoreSecurityCode(folder, "12345", 5, nullptr);
    for (int32_t capacity : {0, -1, -16, 1024 * 1024 + 1, INT32_MAX}) {
        FakePlatform platform;
        auto result = RetrieveSecurityCode(folder, capacity, &platform);
        EXPECT_EQ(result.resultCode, 3) << capacity;
        EXPECT_EQ(result.length, 0);
        EXPECT_EQ(result.bytes, "");
        EXPECT_THAT(platform.calls, IsEmpty());
    }
}

// A local file whose size is not a positive multiple of 16 counts as no copy: code 0, length 0,
// bytes zero-filled to the capacity. "missing" and "empty" share empty content; only the label
// decides whether the file is written.
TEST_F(SecurityCodeStoreTest, UnreadableLocalFilesCountAsNoCopy) {
    struct Case {
        const char* what;
        std::string content;
    };
    for (const Case& c : {Case{"missing", ""}, Case{"17 bytes", std::string(17, 'a')},
                          Case{"15 bytes", std::string(15, 'a')}, Case{"empty", ""}}) {
        fs::remove(keyFile);
        if (std::string(c.what) != "missing") WriteFile(keyFile, c.content);
        auto result = RetrieveSecurityCode(folder, 64, nullptr);
        EXPECT_EQ(result.resultCode, 0) << c.what;
        EXPECT_EQ(result.length, 0) << c.what;
        EXPECT_EQ(result.bytes, std::string(64, '\0')) << c.what;
    }
}

// A FIFO named KVXKey must not leave Retrieve waiting for a writer; it reports no copy.
TEST_F(SecurityCodeStoreTest, AFifoInPlaceOfTheKeyFileDoesNotHang) {
    ASSERT_EQ(mkfifo(keyFile.c_str(), 0600), 0);
    auto result = RetrieveSecurityCode(folder, 16, nullptr);
    EXPECT_EQ(result.resultCode, 0);
}

// With a FIFO at the key file path, Store still returns the platform's true answer for that path.
TEST_F(SecurityCodeStoreTest, AFifoInPlaceOfTheKeyFileDoesNotHangTheStore) {
    ASSERT_EQ(mkfifo(keyFile.c_str(), 0600), 0);
    // Only records: reading the FIFO back, as FakePlatform does, would wait for a writer.
    class RecordingPlatform : public KeyFilePlatform {
    public:
        bool FetchKeyFile(const std::string&) override { return false; }
        bool StoreKeyFile(const std::string& path) override {
            stored.push_back(path);
            return true;
        }
        std::vector<std::string> stored;
    } platform;
    EXPECT_TRUE(StoreSecurityCode(folder, "12345", 5, &platform));
    EXPECT_THAT(platform.stored, ElementsAre(keyFile));
}

// An embedded zero byte would make the C path shorter than the string; both calls refuse it before
// any platform call.
TEST_F(SecurityCodeStoreTest, AFolderNameWithAZeroByteIsRefused) {
    FakePlatform platform;
    const std::string bad = folder + std::string(1, '\0') + "x";
    EXPECT_FALSE(StoreSecurityCode(bad, "12345", 5, &platform));
    EXPECT_EQ(RetrieveSecurityCode(bad, 16, &platform).resultCode, 3);
    EXPECT_THAT(platform.calls, IsEmpty());
}

// The platform-copy paths: what the local file holds, what the platform answers and writes.
TEST_F(SecurityCodeStoreTest, NoLocalCopyAndThePlatformHasNone) {
    // With no local file, the platform is asked to write KVXKeyPlatform in the same folder; its
    // false answer gives code 0 and zero bytes.
    FakePlatform platform;
    platform.fetchAnswer = false;
    auto result = RetrieveSecurityCode(folder, 32, &platform);
    EXPECT_EQ(result.resultCode, 0);
    EXPECT_EQ(result.length, 0);
    EXPECT_EQ(result.bytes, std::string(32, '\0'));
    EXPECT_THAT(platform.calls, ElementsAre("Fetch " + platformFile));
}

// The platform copy is decrypted and returned with code 2; for capacity 20 that is 16 bytes plus 4
// zeros. It is then renamed to KVXKey, so KVXKeyPlatform no longer exists.
TEST_F(SecurityCodeStoreTest, NoLocalCopyTakesThePlatformCopyAndMovesItInPlace) {
    FakePlatform platform;
    const std::string plain = std::string("secret") + std::string(10, '\0');
    platform.fetchContent = FileFor(plain);
    auto result = RetrieveSecurityCode(folder, 20, &platform);
    EXPECT_EQ(result.resultCode, 2);
    EXPECT_EQ(result.length, 16);
    EXPECT_EQ(result.bytes, plain + std::string(4, '\0'));
    EXPECT_THAT(platform.calls, ElementsAre("Fetch " + platformFile));
    EXPECT_FALSE(fs::exists(platformFile));
    EXPECT_EQ(ReadFile(keyFile), FileFor(plain));
    // The moved copy now serves as the local one.
    FakePlatform later;
    later.fetchContent = FileFor(plain);
    EXPECT_EQ(RetrieveSecurityCode(folder, 16, &later).resultCode, 1);
}

// The 17-byte local file cannot be read, so the platform copy is returned with code 2, but the
// move never overwrites: KVXKey keeps its 17 bytes and KVXKeyPlatform stays.
TEST_F(SecurityCodeStoreTest, MovingThePlatformCopyNeverReplacesAnExistingKeyFile) {
    const std::string unreadable(17, 'u');
    WriteFile(keyFile, unreadable);
    FakePlatform platform;
    platform.fetchContent = FileFor(std::string("abc") + std::string(13, '\0'));
    auto result = RetrieveSecurityCode(folder, 16, &platform);
    EXPECT_EQ(result.resultCode, 2);
    EXPECT_EQ(ReadFile(keyFile), unreadable);
    EXPECT_TRUE(fs::exists(platformFile));
}

// A 32-byte platform copy against capacity 16 gives code 4 with length 32, and it is left where it
// was rather than moved.
TEST_F(SecurityCodeStoreTest, PlatformCopyLargerThanTheCapacityIsNotMoved) {
    FakePlatform platform;
    platform.fetchContent = FileFor(std::string(32, 'p'));
    auto result = RetrieveSecurityCode(folder, 16, &platform);
    EXPECT_EQ(result.resultCode, 4);
    EXPECT_EQ(result.length, 32);
    EXPECT_EQ(result.bytes, kZeros16);
    EXPECT_TRUE(fs::exists(platformFile));
    EXPECT_FALSE(fs::exists(keyFile));
}

// 20 bytes is not a multiple of 16, so the platform copy counts as none and is not moved.
TEST_F(SecurityCodeStoreTest, UnreadablePlatformCopyGivesNoCopyAndIsNotMoved) {
    FakePlatform platform;
    platform.fetchContent = std::string(20, 'p');
    auto result = RetrieveSecurityCode(folder, 32, &platform);
    EXPECT_EQ(result.resultCode, 0);
    EXPECT_EQ(result.length, 0);
    EXPECT_FALSE(fs::exists(keyFile));
}

// When the bytes are equal, only Fetch is called; the platform is not asked to store.
TEST_F(SecurityCodeStoreTest, LocalCopyEqualToThePlatformCopyIsLeftAlone) {
    StoreSecurityCode(folder, "12345", 5, nullptr);
    FakePlatform platform;
    platform.fetchContent = *ReadFile(keyFile);
    auto result = RetrieveSecurityCode(folder, 16, &platform);
    EXPECT_EQ(result.resultCode, 1);
    EXPECT_EQ(result.bytes, std::string("12345") + std::string(11, '\0'));
    EXPECT_THAT(platform.calls, ElementsAre("Fetch " + platformFile));
}

// The local copy wins whenever the platform copy differs in bytes or length, cannot be read, or
// was never written; the platform is then given KVXKey and the result stays 1.
TEST_F(SecurityCodeStoreTest, LocalCopyIsGivenToThePlatformWhenItsCopyDiffersOrIsMissing) {
    struct Case {
        const char* what;
        bool fetchAnswer;
        std::optional<std::string> fetchContent;
    };
    const std::string other = FileFor(std::string("other") + std::string(11, '\0'));
    const std::string longer = FileFor(std::string("12345") + std::string(27, '\0'));
    for (const Case& c :
         {Case{"different bytes", true, other}, Case{"different length", true, longer},
          Case{"unreadable", true, std::string(5, 'x')},
          Case{"answered true, wrote nothing", true, std::nullopt},
          Case{"answered false", false, std::nullopt}}) {
        // Removed first so a platform file left by an earlier case cannot stand in for a case
        // whose fake writes nothing.
        fs::remove(platformFile);
        StoreSecurityCode(folder, "12345", 5, nullptr);
        FakePlatform platform;
        platform.fetchAnswer = c.fetchAnswer;
        platform.fetchContent = c.fetchContent;
        auto result = RetrieveSecurityCode(folder, 16, &platform);
        EXPECT_EQ(result.resultCode, 1) << c.what;
        EXPECT_EQ(result.bytes, std::string("12345") + std::string(11, '\0')) << c.what;
        EXPECT_THAT(platform.calls, ElementsAre("Fetch " + platformFile, "Store " + keyFile))
            << c.what;
    }
}

// Covers the store path, a normal read and the too-small path (capacity 3 against a 16-byte file);
// none may print.
TEST_F(SecurityCodeStoreTest, NothingIsPrinted) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    FakePlatform platform;
    StoreSecurityCode(folder, "topsecret", 9, &platform);
    RetrieveSecurityCode(folder, 32, &platform);
    RetrieveSecurityCode(folder, 3, &platform);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Explicit settings replace the built-in key and IV on both sides, so the file decrypts only with
// the 0x11 key and 0x22 IV.
TEST_F(SecurityCodeStoreTest, ExplicitCipherIsUsedForWritingAndReading) {
    SecurityCodeCipherSettings cipher{std::vector<uint8_t>(16, 0x11),
                                      std::vector<uint8_t>(16, 0x22)};
    StoreSecurityCode(folder, "12345", 5, nullptr, cipher);
    auto file = ReadFile(keyFile);
    ASSERT_TRUE(file);
    EXPECT_EQ(DecryptByHand(*file, std::string(16, '\x11'), std::string(16, '\x22')),
              std::string("12345") + std::string(11, '\0'));
    auto result = RetrieveSecurityCode(folder, 16, nullptr, cipher);
    EXPECT_EQ(result.resultCode, 1);
    EXPECT_EQ(result.bytes, std::string("12345") + std::string(11, '\0'));
}

// Environment settings of the cipher.
class CipherSettingsTest : public ::testing::Test {
protected:
    // Clearing before and after makes each test start from the built-in values and leaves no
    // override for later tests.
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        unsetenv("ORRELIN_SECURITY_CODE_KEY");
        unsetenv("ORRELIN_SECURITY_CODE_IV");
    }
    // Turns the byte vectors into strings so they compare directly with kKey and kIv.
    static std::string Bytes(const std::vector<uint8_t>& v) {
        return std::string(v.begin(), v.end());
    }
};

// With neither variable set, the settings equal the built-in key and IV.
TEST_F(CipherSettingsTest, DefaultsAreTheBuiltInKeyAndIv) {
    auto settings = LoadSecurityCodeCipherSettings();
    EXPECT_EQ(Bytes(settings.key), kKey);
    EXPECT_EQ(Bytes(settings.iv), kIv);
}

// Upper-case hex digits are accepted, and valid values print nothing.
TEST_F(CipherSettingsTest, ValidValuesReplaceTheDefaults) {
    setenv("ORRELIN_SECURITY_CODE_KEY", "00112233445566778899AABBCCDDEEFF", 1);
    setenv("ORRELIN_SECURITY_CODE_IV", "ffeeddccbbaa99887766554433221100", 1);
    ::testing::internal::CaptureStderr();
    auto settings = LoadSecurityCodeCipherSettings();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ToHex(Bytes(settings.key)), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(ToHex(Bytes(settings.iv)), "ffeeddccbbaa99887766554433221100");
}

// Cases are 16 digits, a non-hex 'g', an empty value and 34 digits. Each gives exactly one line
// naming the variable without echoing the value, and both key and IV come out built-in. The echo
// check skips the empty value, since find of "" always matches.
TEST_F(CipherSettingsTest, InvalidValuesAreRefusedByNameWithoutShowingThem) {
    struct Case {
        const char* variable;
        const char* value;
    };
    for (const Case& c : {Case{"ORRELIN_SECURITY_CODE_KEY", "0011223344556677"},
                          Case{"ORRELIN_SECURITY_CODE_KEY", "00112233445566778899aabbccddeefg"},
                          Case{"ORRELIN_SECURITY_CODE_IV", ""},
                          Case{"ORRELIN_SECURITY_CODE_IV", "00112233445566778899aabbccddeeff00"}}) {
        Clear();
        setenv(c.variable, c.value, 1);
        ::testing::internal::CaptureStderr();
        auto settings = LoadSecurityCodeCipherSettings();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string(c.variable) +
                           " is not 32 hexadecimal digits; the built-in value is used instead\n");
        if (std::string(c.value).size() > 0) {
            EXPECT_EQ(err.find(c.value), std::string::npos);
        }
        EXPECT_EQ(Bytes(settings.key), kKey);
        EXPECT_EQ(Bytes(settings.iv), kIv);
    }
}

}  // namespace
