// The platform object used when the platform library is missing or will not bind.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "PlatformLib.h"
#include "platform/PowerFacts.h"
#include "service/devices/identity/DeviceIdentity.h"

namespace devices {

class PlatformLibGeneric final : public PlatformLib {
public:
    // The system's answer to the standby question; nothing while it cannot be told.
    using StandbyQuestion = std::function<std::optional<bool>()>;

    // Constructs the object and runs its InitializeCom, as every creator must. Tests give
    // their own facts and standby question; the defaults ask the system.
    static PlatformLibGeneric* Create(
        std::unique_ptr<DeviceFactsSource> facts = nullptr,
        StandbyQuestion askStandby = [] { return platform::QueryConnectedStandby(); });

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
    PlatformLibGeneric(std::unique_ptr<DeviceFactsSource> facts, StandbyQuestion askStandby);
    ~PlatformLibGeneric() override = default;

    std::mutex m_identityLock;
    std::unique_ptr<DeviceFactsSource> m_pFacts;  // created on first use when not given
    DeviceIdentityRecord m_identity;

    std::mutex m_standbyLock;
    StandbyQuestion m_askStandby;
    std::optional<bool> m_standbyAnswer;  // set by the first successful question
};

}  // namespace devices
