// The platform object used when the platform library is missing or will not bind.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PlatformLib.h"
#include "service/devices/identity/DeviceIdentity.h"

namespace devices {

// Where the generic object reads the system's standby facts: the kernel's list of suspend
// variants, the selected one in brackets ("[s2idle] deep").
inline constexpr const char* kMemSleepFile = "/sys/power/mem_sleep";

class PlatformLibGeneric final : public PlatformLib {
public:
    // Constructs the object and runs its InitializeCom, as every creator must.
    static PlatformLibGeneric* Create(std::unique_ptr<DeviceFactsSource> facts = nullptr,
                                      std::string memSleepFile = kMemSleepFile);

    const char16_t* GetName() override { return u"PlatformLibGeneric"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override { delete this; }

    const uint8_t* GetDeviceIdentity() override;
    bool IsOsLocked() override { return false; }
    bool ShutdownDevice(int32_t, bool) override { return false; }
    bool CheckHardwareConnection() override { return true; }
    int32_t GetPowerKeySettings() override { return 0; }
    void SetPowerKeySettings(int32_t) override {}
    void GetBtModuleCommPort(char16_t* pszPort, uint32_t uPortCapacity, char16_t* pszSecond,
                             uint32_t uSecondCapacity) override;
    bool SupportsConnectedStandby() override;
    bool PreventSleep(PowerRequestHandle*, const char16_t*) override { return false; }
    bool AllowSleep(PowerRequestHandle*) override { return false; }
    void Restore() override {}
    int32_t GetBluetoothModuleType() override { return 0; }
    bool IsAppInstalled(int32_t) override { return false; }
    bool SetAppAsDefault(int32_t) override { return false; }
    bool FetchKeyFile(const char16_t*) override { return false; }
    bool StoreKeyFile(const char16_t*) override { return false; }
    bool IsDedicatedModeOldVersion() override { return false; }
    bool GetHidBluetoothInfo(int32_t*, int32_t*, int32_t*) override { return false; }
    bool HasAdaptiveBrightness() override { return false; }
    bool SetOsLock(bool, int32_t) override { return false; }
    // The platform's apartment set-up has no Linux counterpart: succeeds and does nothing.
    bool InitializeCom() override { return true; }

private:
    PlatformLibGeneric(std::unique_ptr<DeviceFactsSource> facts, std::string memSleepFile);
    ~PlatformLibGeneric() override = default;

    std::mutex m_identityLock;
    std::unique_ptr<DeviceFactsSource> m_pFacts;  // created on first use when not given
    DeviceIdentityRecord m_identity;

    std::mutex m_standbyLock;
    std::string m_memSleepFile;
    std::optional<bool> m_standbyAnswer;  // set by the first successful read
};

// True when the kernel's selected suspend variant (the bracketed word of a mem_sleep text)
// is "s2idle", the Linux form of always-on, always-connected standby.
bool IsConnectedStandbySelected(const std::string& memSleepText);

}  // namespace devices
