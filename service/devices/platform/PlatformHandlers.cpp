#include "PlatformHandlers.h"

#include <array>
#include <string>

#include "DeviceManager.h"
#include "PlatformBinding.h"
#include "RpcArgs.h"
#include "WideText.h"
#include "service/devices/securitycode/SecurityCodeStore.h"

using zds::orrel::RpcData;

namespace {

constexpr int32_t kOsLockTimeOutMS = 15000;
constexpr int32_t kFirstApplication = 1;
constexpr int32_t kHighestShutdownMode = 4;
constexpr uint32_t kCommPortCapacity = 260;  // characters
constexpr size_t kIdentitySize = 6;
constexpr int32_t kBlueCreationModule = 2;
constexpr int32_t kHidBluetoothModule = 3;

PlatformLease AcquirePlatform(const RpcCall* call) {
    return call->pDeviceManager->Platform().Acquire();
}

// The getters that forward one bool operation: no object answers false.
template <bool (PlatformLib::*Operation)()>
int ReplyPlatformBool(RpcCall* call) {
    const PlatformLease platform = AcquirePlatform(call);
    ReplyBool(*call, platform ? (platform.get()->*Operation)() : false);
    return 0;
}

int SupportsConnectedStandby(RpcCall* call) {
    return ReplyPlatformBool<&PlatformLib::SupportsConnectedStandby>(call);
}

int ShutdownDevice(RpcCall* call) {
    // The mode must be present; the flag may be left out (false) but not be of another kind.
    const auto mode = ArgInt32(*call, 0);
    const auto flag = ArgBool(*call, 1);
    const bool bFlagGiven = call->request.args_size() > 1;
    if (!mode || (bFlagGiven && !flag)) {
        ReplyArgumentTypeError(*call);
        return 0;
    }
    if (*mode < 0 || *mode > kHighestShutdownMode) {
        ReplyArgumentValueError(*call);
        return 0;
    }
    const PlatformLease platform = AcquirePlatform(call);
    ReplyBool(*call, platform ? platform->ShutdownDevice(*mode, flag.value_or(false)) : false);
    return 0;
}

int OsIsLocked(RpcCall* call) {
    return ReplyPlatformBool<&PlatformLib::IsOsLocked>(call);
}

int SetOsLock(RpcCall* call) {
    const auto lock = ArgBool(*call, 0);
    if (!lock) {
        ReplyArgumentTypeError(*call);
        return 0;
    }
    const PlatformLease platform = AcquirePlatform(call);
    ReplyBool(*call, platform ? platform->SetOsLock(*lock, kOsLockTimeOutMS) : false);
    return 0;
}

int Restore(RpcCall* call) {
    if (const PlatformLease platform = AcquirePlatform(call)) platform->Restore();
    return 0;
}

int GetPowerKeySettings(RpcCall* call) {
    const PlatformLease platform = AcquirePlatform(call);
    ReplyInt32(*call, platform ? platform->GetPowerKeySettings() : 0);
    return 0;
}

int SetPowerKeySettings(RpcCall* call) {
    // A missing, mistyped or negative value changes nothing.
    const auto setting = ArgInt32(*call, 0);
    if (!setting || *setting < 0) return 0;
    if (const PlatformLease platform = AcquirePlatform(call)) {
        platform->SetPowerKeySettings(*setting);
    }
    return 0;
}

int GetDeviceId(RpcCall* call) {
    std::string identity(kIdentitySize, '\0');
    int32_t length = 0;
    if (const PlatformLease platform = AcquirePlatform(call)) {
        if (const uint8_t* pIdentity = platform->GetDeviceIdentity()) {
            identity.assign(reinterpret_cast<const char*>(pIdentity), kIdentitySize);
            length = static_cast<int32_t>(kIdentitySize);
        }
    }
    ReplyInt32(*call, length);
    ReplyBytes(*call, identity);
    return 0;
}

// The security-code store talks to the platform object through this adapter (UTF-8 paths in,
// UTF-16 paths to the library).
class LeasedKeyFilePlatform final : public KeyFilePlatform {
public:
    explicit LeasedKeyFilePlatform(PlatformLib* pPlatformLib) : m_pPlatformLib(pPlatformLib) {}
    bool FetchKeyFile(const std::string& path) override {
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
int StoreSecurityCodeHandler(RpcCall* call) {
    const std::string folder = ArgString(*call, 0).value_or(std::string());
    const std::string code = ArgString(*call, 1).value_or(std::string());
    const int32_t length = ArgInt32(*call, 2).value_or(0);
    const PlatformLease platform = AcquirePlatform(call);
    LeasedKeyFilePlatform keyFiles(platform.get());
    ReplyBool(*call, StoreSecurityCode(folder, code, length, platform ? &keyFiles : nullptr));
    return 0;
}

int RetrieveSecurityCodeHandler(RpcCall* call) {
    const std::string folder = ArgString(*call, 0).value_or(std::string());
    const int32_t capacity = ArgInt32(*call, 1).value_or(0);
    const PlatformLease platform = AcquirePlatform(call);
    LeasedKeyFilePlatform keyFiles(platform.get());
    const RetrieveSecurityCodeResult result =
        RetrieveSecurityCode(folder, capacity, platform ? &keyFiles : nullptr);
    ReplyInt32(*call, result.resultCode);
    ReplyInt32(*call, result.length);
    ReplyBytes(*call, result.bytes);
    return 0;
}

int App1Installed(RpcCall* call) {
    const PlatformLease platform = AcquirePlatform(call);
    ReplyBool(*call, platform ? platform->IsAppInstalled(kFirstApplication) : false);
    return 0;
}

int SetApp1AsDefault(RpcCall* call) {
    const PlatformLease platform = AcquirePlatform(call);
    ReplyBool(*call, platform ? platform->SetAppAsDefault(kFirstApplication) : false);
    return 0;
}

int HwFinishedConnecting(RpcCall* call) {
    ReplyBool(*call, call->pDeviceManager->Platform().HasFinishedConnecting());
    return 0;
}

int CheckForHardwareConnection(RpcCall* call) {
    return ReplyPlatformBool<&PlatformLib::CheckHardwareConnection>(call);
}

int32_t BluetoothModuleType(const RpcCall* call) {
    const PlatformLease platform = AcquirePlatform(call);
    return platform ? platform->GetBluetoothModuleType() : 0;
}

int HasBlueCreationModule(RpcCall* call) {
    const int32_t type = BluetoothModuleType(call);
    ReplyBool(*call, type == kBlueCreationModule || type == kHidBluetoothModule);
    return 0;
}

int IsDedicatedModeOldVersion(RpcCall* call) {
    return ReplyPlatformBool<&PlatformLib::IsDedicatedModeOldVersion>(call);
}

int HasAdaptiveBrightness(RpcCall* call) {
    return ReplyPlatformBool<&PlatformLib::HasAdaptiveBrightness>(call);
}

int HasHidBluetooth(RpcCall* call) {
    ReplyBool(*call, BluetoothModuleType(call) == kHidBluetoothModule);
    return 0;
}

int GetHidBluetoothInfo(RpcCall* call) {
    int32_t first = 0, second = 0, third = 0;
    const PlatformLease platform = AcquirePlatform(call);
    if (!platform || !platform->GetHidBluetoothInfo(&first, &second, &third)) {
        first = second = third = 0;
    }
    ReplyInt32(*call, first);
    ReplyInt32(*call, second);
    ReplyInt32(*call, third);
    return 0;
}

int GetBtModuleCommPort(RpcCall* call) {
    std::array<char16_t, kCommPortCapacity> port{};
    if (const PlatformLease platform = AcquirePlatform(call)) {
        platform->GetBtModuleCommPort(port.data(), kCommPortCapacity, nullptr, 0);
    }
    // A name without a terminator ends at the buffer's end.
    std::string bytes;
    for (char16_t unit : port) {
        if (unit == u'\0') break;
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    bytes.append(2, '\0');
    ReplyBytes(*call, bytes);
    return 0;
}

}  // namespace

void RegisterPlatformHandlers(HandlerTable& table) {
    table[RpcData::PLTFM__SUPPORTS_CONNECTED_STANDBY] = SupportsConnectedStandby;
    table[RpcData::PLTFM__SHUTDOWN_DEVICE] = ShutdownDevice;
    table[RpcData::PLTFM__OS_IS_LOCKED] = OsIsLocked;
    table[RpcData::PLTFM__SET_OS_LOCK] = SetOsLock;
    table[RpcData::PLTFM__RESTORE] = Restore;
    table[RpcData::PLTFM__GET_POWER_KEY_SETTINGS] = GetPowerKeySettings;
    table[RpcData::PLTFM__SET_POWER_KEY_SETTINGS] = SetPowerKeySettings;
    table[RpcData::PLTFM__GET_DEVICE_ID] = GetDeviceId;
    table[RpcData::PLTFM__STORE_SECURITY_CODE] = StoreSecurityCodeHandler;
    table[RpcData::PLTFM__RETRIEVE_SECURITY_CODE] = RetrieveSecurityCodeHandler;
    table[RpcData::PLTFM__APP_1_INSTALLED] = App1Installed;
    table[RpcData::PLTFM__SET_APP_1_AS_DEFAULT] = SetApp1AsDefault;
    table[RpcData::PLTFM__HW_FINISHED_CONNECTING] = HwFinishedConnecting;
    table[RpcData::PLTFM__CHECK_FOR_HARDWARE_CONNECTION] = CheckForHardwareConnection;
    table[RpcData::PLTFM__HAS_BLUE_CREATION_MODULE] = HasBlueCreationModule;
    table[RpcData::PLTFM__IS_DEDICATED_MODE_OLD_VERSION] = IsDedicatedModeOldVersion;
    table[RpcData::PLTFM__HAS_ADAPTIVE_BRIGHTNESS] = HasAdaptiveBrightness;
    table[RpcData::PLTFM__HAS_HID_BLUETOOTH] = HasHidBluetooth;
    table[RpcData::PLTFM__GET_HID_BLUETOOTH_INFO] = GetHidBluetoothInfo;
    table[RpcData::PLTFM__GET_BT_MODULE_COMM_PORT] = GetBtModuleCommPort;
}
