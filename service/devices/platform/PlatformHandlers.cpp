/*
 * Answers the PLTFM__ requests through the platform binding: each function leases the current
 * platform object for the call, forwards to it and replies, with a fixed default (false, 0, zeros
 * or an empty name) when no object is available. Argument checks come before the lease, so a
 * refused request never touches the object. The security-code requests go to the security-code
 * store, which reaches the object's key-file operations through an adapter over the lease.
 */
#include "PlatformHandlers.h"

#include <array>
#include <string>

#include "RpcArgs.h"
#include "WideText.h"
#include "service/devices/securitycode/SecurityCodeStore.h"

using zds::orrel::RpcData;

namespace {

constexpr int32_t kOsLockTimeOutMS = 15000;
constexpr int32_t kFirstApplication = 1;
// Shutdown modes 0 through 4 are accepted.
constexpr int32_t kHighestShutdownMode = 4;
// Size of the port-name buffer in UTF-16 units, terminator included.
constexpr uint32_t kCommPortCapacity = 260;  // characters
constexpr size_t kIdentitySize = 6;
constexpr int32_t kBlueCreationModule = 2;
constexpr int32_t kHidBluetoothModule = 3;

// The getters that forward one bool operation: no object answers false.
template <bool (PlatformLib::*Operation)()>
void ReplyPlatformBool(PlatformBinding& binding, RpcCall& call) {
    // The lease is held until the reply, so the object stays bound for the call.
    const PlatformLease platform = binding.Acquire();
    ReplyBool(call, platform ? (platform.get()->*Operation)() : false);
}

void ShutdownDevice(PlatformBinding& binding, RpcCall& call) {
    // The mode must be present; the flag may be left out (false) but not be of another kind.
    const auto mode = ArgInt32(call, 0);
    const auto flag = ArgBool(call, 1);
    // ArgBool alone cannot tell a missing flag from a mistyped one, so the argument count decides:
    // (3) shuts down with mode 3 and false, (3, "x") is a type error, (7, true) a value error.
    const bool bFlagGiven = call.request.args_size() > 1;
    if (!mode || (bFlagGiven && !flag)) {
        ReplyArgumentTypeError(call);
        return;
    }
    if (*mode < 0 || *mode > kHighestShutdownMode) {
        ReplyArgumentValueError(call);
        return;
    }
    const PlatformLease platform = binding.Acquire();
    ReplyBool(call, platform ? platform->ShutdownDevice(*mode, flag.value_or(false)) : false);
}

void SetOsLock(PlatformBinding& binding, RpcCall& call) {
    const auto lock = ArgBool(call, 0);
    if (!lock) {
        ReplyArgumentTypeError(call);
        return;
    }
    const PlatformLease platform = binding.Acquire();
    // Locking and unlocking both pass the fixed 15000 ms timeout.
    ReplyBool(call, platform ? platform->SetOsLock(*lock, kOsLockTimeOutMS) : false);
}

void Restore(PlatformBinding& binding, RpcCall&) {
    // No reply is sent, with or without an object.
    if (const PlatformLease platform = binding.Acquire()) platform->Restore();
}

void GetPowerKeySettings(PlatformBinding& binding, RpcCall& call) {
    const PlatformLease platform = binding.Acquire();
    ReplyInt32(call, platform ? platform->GetPowerKeySettings() : 0);
}

void SetPowerKeySettings(PlatformBinding& binding, RpcCall& call) {
    // A missing, mistyped or negative value changes nothing.
    const auto setting = ArgInt32(call, 0);
    // For example -1 is ignored without an error reply.
    if (!setting || *setting < 0) return;
    if (const PlatformLease platform = binding.Acquire()) {
        platform->SetPowerKeySettings(*setting);
    }
}

void GetDeviceId(PlatformBinding& binding, RpcCall& call) {
    // Prefilled with six zero bytes so the reply always carries six bytes; the length of 0 marks
    // that none came, also when the library returns a null pointer.
    std::string identity(kIdentitySize, '\0');
    int32_t length = 0;
    if (const PlatformLease platform = binding.Acquire()) {
        if (const uint8_t* pIdentity = platform->GetDeviceIdentity()) {
            // Exactly six bytes are copied, so the library's pointer must reach at least that far.
            identity.assign(reinterpret_cast<const char*>(pIdentity), kIdentitySize);
            length = static_cast<int32_t>(kIdentitySize);
        }
    }
    ReplyInt32(call, length);
    ReplyBytes(call, identity);
}

// The security-code store talks to the platform object through this adapter (UTF-8 paths in,
// UTF-16 paths to the library).
class LeasedKeyFilePlatform final : public KeyFilePlatform {
public:
    // The pointer is null without a lease; the handlers hand the adapter to the store only when
    // the lease holds an object, so the methods never run on null.
    explicit LeasedKeyFilePlatform(PlatformLib* pPlatformLib) : m_pPlatformLib(pPlatformLib) {}
    bool FetchKeyFile(const std::string& path) override {
        // The converted temporary lives to the end of the full expression, so its c_str stays
        // valid for the library call.
        return m_pPlatformLib->FetchKeyFile(devices::Utf8ToUtf16(path).c_str());
    }
    bool StoreKeyFile(const std::string& path) override {
        return m_pPlatformLib->StoreKeyFile(devices::Utf8ToUtf16(path).c_str());
    }

private:
    PlatformLib* m_pPlatformLib;
};

// The security-code requests read a missing or mistyped argument as its default (empty text,
// 0) like the schema's other arguments: a length of 0 stores nothing and answers false, a
// capacity of 0 answers result 3 with an empty buffer.
void StoreSecurityCodeHandler(PlatformBinding& binding, RpcCall& call) {
    const std::string folder = ArgString(call, 0).value_or(std::string());
    const std::string code = ArgString(call, 1).value_or(std::string());
    const int32_t length = ArgInt32(call, 2).value_or(0);
    const PlatformLease platform = binding.Acquire();
    // Built even without an object, but then nullptr is passed instead of it.
    LeasedKeyFilePlatform keyFiles(platform.get());
    ReplyBool(call, StoreSecurityCode(folder, code, length, platform ? &keyFiles : nullptr));
}

void RetrieveSecurityCodeHandler(PlatformBinding& binding, RpcCall& call) {
    const std::string folder = ArgString(call, 0).value_or(std::string());
    const int32_t capacity = ArgInt32(call, 1).value_or(0);
    const PlatformLease platform = binding.Acquire();
    LeasedKeyFilePlatform keyFiles(platform.get());
    const RetrieveSecurityCodeResult result =
        RetrieveSecurityCode(folder, capacity, platform ? &keyFiles : nullptr);
    // Replies in the order result code, length, bytes.
    ReplyInt32(call, result.resultCode);
    ReplyInt32(call, result.length);
    ReplyBytes(call, result.bytes);
}

void App1Installed(PlatformBinding& binding, RpcCall& call) {
    const PlatformLease platform = binding.Acquire();
    ReplyBool(call, platform ? platform->IsAppInstalled(kFirstApplication) : false);
}

void SetApp1AsDefault(PlatformBinding& binding, RpcCall& call) {
    const PlatformLease platform = binding.Acquire();
    ReplyBool(call, platform ? platform->SetAppAsDefault(kFirstApplication) : false);
}

void HwFinishedConnecting(PlatformBinding& binding, RpcCall& call) {
    // Takes no lease: the answer is about the connection thread, and asking joins one that has
    // ended.
    ReplyBool(call, binding.HasFinishedConnecting());
}

int32_t BluetoothModuleType(PlatformBinding& binding) {
    const PlatformLease platform = binding.Acquire();
    // 0 without an object matches neither module code, so both module queries answer false.
    return platform ? platform->GetBluetoothModuleType() : 0;
}

void HasBlueCreationModule(PlatformBinding& binding, RpcCall& call) {
    const int32_t type = BluetoothModuleType(binding);
    // A HID Bluetooth module counts as having the module: type 3 answers true here and in
    // HasHidBluetooth, type 2 only here.
    ReplyBool(call, type == kBlueCreationModule || type == kHidBluetoothModule);
}

void HasHidBluetooth(PlatformBinding& binding, RpcCall& call) {
    ReplyBool(call, BluetoothModuleType(binding) == kHidBluetoothModule);
}

void GetHidBluetoothInfo(PlatformBinding& binding, RpcCall& call) {
    int32_t first = 0, second = 0, third = 0;
    const PlatformLease platform = binding.Acquire();
    // Reset on failure so values a failing call may have written are not replied.
    if (!platform || !platform->GetHidBluetoothInfo(&first, &second, &third)) {
        first = second = third = 0;
    }
    ReplyInt32(call, first);
    ReplyInt32(call, second);
    ReplyInt32(call, third);
}

void GetBtModuleCommPort(PlatformBinding& binding, RpcCall& call) {
    // Zero-filled, so without an object the name is empty.
    std::array<char16_t, kCommPortCapacity> port{};
    if (const PlatformLease platform = binding.Acquire()) {
        platform->GetBtModuleCommPort(port.data(), kCommPortCapacity, nullptr, 0);
    }
    // A name without a terminator ends at the buffer's end.
    std::string bytes;
    // Each UTF-16 unit goes out as two bytes, low first: u'C' (0x0043) becomes 0x43, 0x00.
    for (char16_t unit : port) {
        if (unit == u'\0') break;
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    // Two zero bytes end the name, so an empty name replies just those two.
    bytes.append(2, '\0');
    ReplyBytes(call, bytes);
}

}  // namespace

FamilyHandlerTable<PlatformBinding> PlatformHandlers() {
    // Static, so the returned table stays valid for the program's life.
    static const FamilyHandler<PlatformBinding> kHandlers[] = {
        {RpcData::PLTFM__SUPPORTS_CONNECTED_STANDBY,
         ReplyPlatformBool<&PlatformLib::SupportsConnectedStandby>},
        {RpcData::PLTFM__SHUTDOWN_DEVICE, ShutdownDevice},
        {RpcData::PLTFM__OS_IS_LOCKED, ReplyPlatformBool<&PlatformLib::IsOsLocked>},
        {RpcData::PLTFM__SET_OS_LOCK, SetOsLock},
        {RpcData::PLTFM__RESTORE, Restore},
        {RpcData::PLTFM__GET_POWER_KEY_SETTINGS, GetPowerKeySettings},
        {RpcData::PLTFM__SET_POWER_KEY_SETTINGS, SetPowerKeySettings},
        {RpcData::PLTFM__GET_DEVICE_ID, GetDeviceId},
        {RpcData::PLTFM__STORE_SECURITY_CODE, StoreSecurityCodeHandler},
        {RpcData::PLTFM__RETRIEVE_SECURITY_CODE, RetrieveSecurityCodeHandler},
        {RpcData::PLTFM__APP_1_INSTALLED, App1Installed},
        {RpcData::PLTFM__SET_APP_1_AS_DEFAULT, SetApp1AsDefault},
        {RpcData::PLTFM__HW_FINISHED_CONNECTING, HwFinishedConnecting},
        {RpcData::PLTFM__CHECK_FOR_HARDWARE_CONNECTION,
         ReplyPlatformBool<&PlatformLib::CheckHardwareConnection>},
        {RpcData::PLTFM__HAS_BLUE_CREATION_MODULE, HasBlueCreationModule},
        {RpcData::PLTFM__IS_DEDICATED_MODE_OLD_VERSION,
         ReplyPlatformBool<&PlatformLib::IsDedicatedModeOldVersion>},
        {RpcData::PLTFM__HAS_ADAPTIVE_BRIGHTNESS,
         ReplyPlatformBool<&PlatformLib::HasAdaptiveBrightness>},
        {RpcData::PLTFM__HAS_HID_BLUETOOTH, HasHidBluetooth},
        {RpcData::PLTFM__GET_HID_BLUETOOTH_INFO, GetHidBluetoothInfo},
        {RpcData::PLTFM__GET_BT_MODULE_COMM_PORT, GetBtModuleCommPort},
    };
    return kHandlers;
}
