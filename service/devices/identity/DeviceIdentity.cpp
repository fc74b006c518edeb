// Device identity routine of the generic platform object.
#include "DeviceIdentity.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "DeviceIdentityDetails.h"
#include "platform/Utf.h"

namespace {

// Every identity is 6 bytes, either an adapter address or the leading bytes of SHA-512 digests.
constexpr size_t kIdentitySize = 6;
// Only the first six disk serials are examined.
constexpr size_t kMaxDisksExamined = 6;

std::string UpperCased(std::string text) {
    // The unsigned char cast keeps bytes above 127 from reaching toupper as negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

void AppendUtf16Unit(std::string& out, uint32_t unit) {
    // Low byte first, which gives little-endian order. Only the low 16 bits of unit are written.
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct AdapterChoice {
    bool wireless;
    std::array<uint8_t, kIdentitySize> address;
};

// Both adapter lists in query order (wired, then wireless), with the skip rules applied and
// each adapter classed as wired or wireless; adapters without a usable address are left out.
std::vector<AdapterChoice> UsableAdapters(DeviceFactsSource& facts) {
    std::vector<AdapterChoice> usable;
    auto consider = [&](const NetworkAdapterFact& adapter, bool fromWirelessQuery) {
        const std::string name = UpperCased(adapter.name);
        // The name tests run on the upper-cased name, so "Bluetooth" and "BLUETOOTH" are both
        // skipped.
        if (Contains(name, "MINIPORT") || Contains(name, "BLUETOOTH")) return;
        // The 1394 rule applies only to the wired list. A wireless-list adapter with 1394 in its
        // name is kept.
        if (!fromWirelessQuery && Contains(name, "1394")) return;
        // An adapter from the wired list still counts as wireless if it is flagged or named so,
        // and a wired lookup then passes it over.
        const bool wireless = fromWirelessQuery || adapter.wireless || Contains(name, "WIRELESS");
        auto address = ParseAdapterAddress(adapter.macAddress);
        if (!address) return;
        // An all-zero address is rejected just like an unparsable one.
        if (std::all_of(address->begin(), address->end(), [](uint8_t b) { return b == 0; })) {
            return;
        }
        usable.push_back({wireless, *address});
    };
    for (const auto& adapter : facts.WiredAdapters()) consider(adapter, false);
    for (const auto& adapter : facts.WirelessAdapters()) consider(adapter, true);
    return usable;
}

DeviceIdentityRecord AdapterIdentity(DeviceFactsSource& facts, bool wireless,
                                     DeviceIdentityMethod method) {
    DeviceIdentityRecord record;
    // Takes the first usable adapter of the wanted kind in list order. With none, the record keeps
    // method 0 and an all-zero identity.
    for (const AdapterChoice& adapter : UsableAdapters(facts)) {
        if (adapter.wireless != wireless) continue;
        record.method = method;
        std::memcpy(record.identity, adapter.address.data(), kIdentitySize);
        break;
    }
    return record;
}

DeviceIdentityRecord DiskSerialIdentity(DeviceFactsSource& facts) {
    DeviceIdentityRecord record;
    const std::vector<std::string> serials = facts.DiskSerialNumbers();
    const size_t examined = std::min(serials.size(), kMaxDisksExamined);
    for (size_t i = 0; i < examined; ++i) {
        // Empty serials are skipped. The first non-empty one supplies the identity as the first 6
        // bytes of its SHA-512 digest.
        if (serials[i].empty()) continue;
        const auto digest = Sha512OfUtf16Le(serials[i]);
        record.method = eIdDiskSerial;
        std::memcpy(record.identity, digest.data(), kIdentitySize);
        break;
    }
    return record;
}

DeviceIdentityRecord CompositeIdentity(DeviceFactsSource& facts) {
    DeviceIdentityRecord record;
    const std::string texts[] = {facts.BiosName(), facts.OsSerialNumber(), facts.ProcessorName(),
                                 facts.FirstMemoryModuleCapacity(), facts.FirstDiskModel()};
    // All five facts must be non-empty. Any empty one yields a record with method 0.
    for (const std::string& text : texts) {
        if (text.empty()) return record;
    }
    const auto bios = Sha512OfUtf16Le(texts[0]);
    const auto serial = Sha512OfUtf16Le(texts[1]);
    const auto processor = Sha512OfUtf16Le(texts[2]);
    const auto memory = Sha512OfUtf16Le(texts[3]);
    const auto model = Sha512OfUtf16Le(texts[4]);
    // The bytes are the first digest byte of the BIOS name, the first two of the OS serial, then
    // one each from the processor, memory and disk model digests.
    const uint8_t identity[kIdentitySize] = {bios[0],      serial[0], serial[1],
                                             processor[0], memory[0], model[0]};
    record.method = eIdComposite;
    std::memcpy(record.identity, identity, kIdentitySize);
    return record;
}

}  // namespace

std::string Utf16LeBytes(std::string_view utf8) {
    std::string out;
    // Each UTF-16 unit becomes two bytes, low byte first. A surrogate pair stays two units, so it
    // takes four bytes.
    for (char16_t unit : utf::Utf8ToUtf16Replacing(utf8)) AppendUtf16Unit(out, unit);
    return out;
}

std::array<uint8_t, 64> Sha512OfUtf16Le(std::string_view utf8) {
    const std::string units = Utf16LeBytes(utf8);
    std::array<uint8_t, 64> digest{};
    // The hash covers only the UTF-16LE bytes. For example, "AB" is hashed as the four bytes 41 00
    // 42 00.
    CryptoPP::SHA512().CalculateDigest(
        digest.data(), reinterpret_cast<const CryptoPP::byte*>(units.data()), units.size());
    return digest;
}

std::optional<std::array<uint8_t, 6>> ParseAdapterAddress(std::string_view text) {
    std::array<uint8_t, kIdentitySize> bytes{};
    size_t nibble = 0;
    // Reading backwards keeps the last 12 digits. "00:1A:2B:3C:4D:5E" gives bytes 5E 4D 3C 2B 1A
    // 00. Characters before those 12 are still checked, and fewer than 12 digits leave the high
    // bytes zero.
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it == ':') continue;
        const int digit = HexDigit(*it);
        if (digit < 0) return std::nullopt;
        if (nibble >= 2 * kIdentitySize) continue;  // only the last 12 digits count
        // An even nibble count fills the low half of the byte and an odd count the high half, so
        // 'E' then '5' make 0x5E.
        bytes[nibble / 2] |= static_cast<uint8_t>(nibble % 2 == 0 ? digit : digit << 4);
        ++nibble;
    }
    return bytes;
}

DeviceIdentityRecord IdentifyDevice(DeviceIdentityMethod method, DeviceFactsSource& facts) {
    // An eIdNone or unlisted method returns an empty record with method 0.
    switch (method) {
        case eIdWiredAdapter:
            return AdapterIdentity(facts, false, eIdWiredAdapter);
        case eIdWirelessAdapter:
            return AdapterIdentity(facts, true, eIdWirelessAdapter);
        case eIdDiskSerial:
            return DiskSerialIdentity(facts);
        case eIdComposite:
            return CompositeIdentity(facts);
        case eIdNone:
            break;
    }
    return {};
}

DeviceIdentityRecord IdentifyDeviceFirstFound(DeviceFactsSource& facts) {
    // Wireless is tried before wired, and the first record whose method is not eIdNone wins. Each
    // adapter attempt queries the facts source again through UsableAdapters.
    for (DeviceIdentityMethod method :
         {eIdWirelessAdapter, eIdWiredAdapter, eIdDiskSerial, eIdComposite}) {
        DeviceIdentityRecord record = IdentifyDevice(method, facts);
        if (record.method != eIdNone) return record;
    }
    return {};
}
