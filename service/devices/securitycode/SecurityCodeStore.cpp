// Security-code store: Twofish (16-byte key) in CBC mode without padding scheme, the code padded
// with zero bytes to whole 16-byte blocks plus one, a fresh chain from the IV for every file.
#include "SecurityCodeStore.h"

#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "platform/SecureFiles.h"

namespace {

constexpr size_t kBlockSize = 16;
// Upper bound for a security-code file, a retrieve capacity and a stored code's padded size, so
// that no client request makes the service allocate more than this.
constexpr size_t kMaxSecurityCodeFileSize = 1024 * 1024;

const char kKeyFileName[] = "KVXKey";
const char kPlatformSuffix[] = "Platform";

const char kKeyVariable[] = "ORRELIN_SECURITY_CODE_KEY";
const char kIvVariable[] = "ORRELIN_SECURITY_CODE_IV";
const char kDefaultKeyHex[] = "3e6a0d1f94b2c75e08a1f6d3b5e97c24";
const char kDefaultIvHex[] = "d47c19e2a05b386f71c4e9a28d06b35f";

std::optional<std::vector<uint8_t>> DecodeHex16(const std::string& hex) {
    if (hex.size() != 2 * kBlockSize) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes(kBlockSize);
    for (size_t i = 0; i < kBlockSize; ++i) {
        int high = nibble(hex[2 * i]);
        int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

// The setting's value, or the built-in one. A refused value is named by its variable only:
// the value itself is a secret and never printed.
std::vector<uint8_t> CipherSetting(const char* variable, const char* defaultHex) {
    const char* value = std::getenv(variable);
    if (value != nullptr) {
        if (auto bytes = DecodeHex16(value)) return *bytes;
        std::cerr << variable
                  << " is not 32 hexadecimal digits; the built-in value is used instead\n";
    }
    return *DecodeHex16(defaultHex);
}

const SecurityCodeCipherSettings& ProcessCipherSettings() {
    static const SecurityCodeCipherSettings settings = LoadSecurityCodeCipherSettings();
    return settings;
}

std::string KeyFilePath(const std::string& folder) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + kKeyFileName;
}

std::string PlatformKeyFilePath(const std::string& folder) {
    return KeyFilePath(folder) + kPlatformSuffix;
}

// CBC over whole blocks from a fresh chain; data.size() is a multiple of the block size.
void EncryptBlocks(std::string& data, const SecurityCodeCipherSettings& cipher) {
    CryptoPP::CBC_Mode<CryptoPP::Twofish>::Encryption encryption(
        cipher.key.data(), cipher.key.size(), cipher.iv.data());
    auto* bytes = reinterpret_cast<CryptoPP::byte*>(data.data());
    encryption.ProcessData(bytes, bytes, data.size());
}

void DecryptBlocks(std::string& data, const SecurityCodeCipherSettings& cipher) {
    CryptoPP::CBC_Mode<CryptoPP::Twofish>::Decryption decryption(
        cipher.key.data(), cipher.key.size(), cipher.iv.data());
    auto* bytes = reinterpret_cast<CryptoPP::byte*>(data.data());
    decryption.ProcessData(bytes, bytes, data.size());
}

// Creates (or truncates) the file and writes the encrypted, padded code. Failures are not
// reported: the caller asks the platform either way.
void WriteKeyFile(const std::string& path, const std::string& code,
                  const SecurityCodeCipherSettings& cipher) {
    std::string block((code.size() / kBlockSize + 1) * kBlockSize, '\0');
    block.replace(0, code.size(), code);
    EncryptBlocks(block, cipher);
    (void)platform::WritePrivateFile(path, block);
}

// Reads a whole regular file and decrypts it. Fails for a missing, unreadable, empty or
// oversized file and for a size that is not a multiple of the block size.
std::optional<std::string> ReadAndDecrypt(const std::string& path,
                                          const SecurityCodeCipherSettings& cipher) {
    std::optional<std::string> data = platform::ReadRegularFile(path, kMaxSecurityCodeFileSize);
    if (!data || data->empty() || data->size() % kBlockSize != 0) return std::nullopt;
    DecryptBlocks(*data, cipher);
    return data;
}

bool IsValidFolder(const std::string& folder) {
    // A name with an embedded zero byte would silently name another path.
    return folder.find('\0') == std::string::npos;
}

}  // namespace

SecurityCodeCipherSettings LoadSecurityCodeCipherSettings() {
    return {CipherSetting(kKeyVariable, kDefaultKeyHex), CipherSetting(kIvVariable, kDefaultIvHex)};
}

bool StoreSecurityCode(const std::string& folder, const std::string& code, int32_t length,
                       KeyFilePlatform* platform, const SecurityCodeCipherSettings& cipher) {
    if (length <= 0 || static_cast<size_t>(length) > code.size()) return false;
    if ((static_cast<size_t>(length) / kBlockSize + 1) * kBlockSize > kMaxSecurityCodeFileSize) {
        return false;
    }
    if (!IsValidFolder(folder)) return false;
    const std::string path = KeyFilePath(folder);
    WriteKeyFile(path, code.substr(0, static_cast<size_t>(length)), cipher);
    return platform != nullptr && platform->StoreKeyFile(path);
}

bool StoreSecurityCode(const std::string& folder, const std::string& code, int32_t length,
                       KeyFilePlatform* platform) {
    return StoreSecurityCode(folder, code, length, platform, ProcessCipherSettings());
}

RetrieveSecurityCodeResult RetrieveSecurityCode(const std::string& folder, int32_t capacity,
                                                KeyFilePlatform* platform,
                                                const SecurityCodeCipherSettings& cipher) {
    enum : int32_t { eNoCopy = 0, eLocalCopy = 1, ePlatformCopy = 2, eInvalid = 3, eTooSmall = 4 };
    if (capacity <= 0 || static_cast<size_t>(capacity) > kMaxSecurityCodeFileSize ||
        !IsValidFolder(folder)) {
        return {eInvalid, 0, std::string()};
    }
    const size_t outputSize = static_cast<size_t>(capacity);
    RetrieveSecurityCodeResult result{eNoCopy, 0, std::string(outputSize, '\0')};

    const std::string localPath = KeyFilePath(folder);
    const std::optional<std::string> local = ReadAndDecrypt(localPath, cipher);
    if (local) {
        result.length = static_cast<int32_t>(local->size());
        if (outputSize < local->size()) {
            result.resultCode = eTooSmall;
            return result;
        }
        result.bytes.replace(0, local->size(), *local);
        result.resultCode = eLocalCopy;
    }
    if (platform == nullptr) return result;

    const std::string platformPath = PlatformKeyFilePath(folder);
    const bool fetched = platform->FetchKeyFile(platformPath);
    if (!local) {
        if (!fetched) return result;
        const std::optional<std::string> copy = ReadAndDecrypt(platformPath, cipher);
        if (!copy) return result;
        result.length = static_cast<int32_t>(copy->size());
        if (outputSize < copy->size()) {
            result.resultCode = eTooSmall;
            return result;
        }
        result.bytes.replace(0, copy->size(), *copy);
        result.resultCode = ePlatformCopy;
        (void)platform::RenameWithoutReplacing(platformPath, localPath);
        return result;
    }
    if (fetched) {
        const std::optional<std::string> copy = ReadAndDecrypt(platformPath, cipher);
        if (copy && *copy == *local) return result;
    }
    // The platform's copy is missing or differs: give it the local one.
    (void)platform->StoreKeyFile(localPath);
    return result;
}

RetrieveSecurityCodeResult RetrieveSecurityCode(const std::string& folder, int32_t capacity,
                                                KeyFilePlatform* platform) {
    return RetrieveSecurityCode(folder, capacity, platform, ProcessCipherSettings());
}
