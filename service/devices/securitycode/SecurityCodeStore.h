#pragma once
// Small encrypted store for a client's security code: the file "KVXKey" in a folder the client
// names, plus the platform library's own copy ("KVXKey" + "Platform") fetched on demand.
#include <cstdint>
#include <string>
#include <vector>

// What the store needs from the platform library (the handler adapts PlatformLib to it).
class KeyFilePlatform {
public:
    virtual ~KeyFilePlatform() = default;
    virtual bool FetchKeyFile(const std::string& path) = 0;  // platform writes its copy to path
    virtual bool StoreKeyFile(const std::string& path) = 0;  // platform takes a copy of path
};

// Twofish key and CBC initialisation vector, 16 bytes each.
struct SecurityCodeCipherSettings {
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;
};

// The built-in key and IV, each replaceable by the environment variables
// ORRELIN_SECURITY_CODE_KEY and ORRELIN_SECURITY_CODE_IV (32 hex digits each).
SecurityCodeCipherSettings LoadSecurityCodeCipherSettings();

// resultCode: 0 = no copy found, 1 = read from "KVXKey", 2 = taken from the platform's copy,
// 3 = invalid arguments, 4 = output too small (length gives the size needed).
// bytes always holds exactly `capacity` bytes (empty when the capacity is refused).
struct RetrieveSecurityCodeResult {
    int32_t resultCode;
    int32_t length;
    std::string bytes;
};

// platform may be nullptr (no platform object).
bool StoreSecurityCode(const std::string& folder, const std::string& code, int32_t length,
                       KeyFilePlatform* platform);
RetrieveSecurityCodeResult RetrieveSecurityCode(const std::string& folder, int32_t capacity,
                                                KeyFilePlatform* platform);

// The same with an explicit cipher; the overloads above use LoadSecurityCodeCipherSettings(),
// read once per process.
bool StoreSecurityCode(const std::string& folder, const std::string& code, int32_t length,
                       KeyFilePlatform* platform, const SecurityCodeCipherSettings& cipher);
RetrieveSecurityCodeResult RetrieveSecurityCode(const std::string& folder, int32_t capacity,
                                                KeyFilePlatform* platform,
                                                const SecurityCodeCipherSettings& cipher);
