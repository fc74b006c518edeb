// The platform library's device object, as handed out by the factories of libKVXPlatformLib.so.
#pragma once

#include <cstdint>

#include "KVXObject.h"

// Handle of a keep-awake request; the library fills it in PreventSleep and takes it back in
// AllowSleep. Empty (nullptr) while no request is held.
using PowerRequestHandle = void*;

// Operations in slot order after the KVXObject base. Strings are UTF-16; booleans are bool.
class PlatformLib : public KVXObject {
public:
    // Six bytes that stay valid while the object lives; all zero when no identity is known.
    virtual const uint8_t* GetDeviceIdentity() = 0;
    virtual bool IsOsLocked() = 0;
    // iMode 0 to 4.
    virtual bool ShutdownDevice(int32_t iMode, bool bFlag) = 0;
    virtual bool CheckHardwareConnection() = 0;
    virtual int32_t GetPowerKeySettings() = 0;
    // iSetting is never negative.
    virtual void SetPowerKeySettings(int32_t iSetting) = 0;
    // Writes a terminated port name into each buffer given with a positive capacity
    // (capacities in characters).
    virtual void GetBtModuleCommPort(char16_t* pszPort, uint32_t uPortCapacity, char16_t* pszSecond,
                                     uint32_t uSecondCapacity) = 0;
    virtual bool SupportsConnectedStandby() = 0;
    virtual bool PreventSleep(PowerRequestHandle* phRequest, const char16_t* pszReason) = 0;
    virtual bool AllowSleep(PowerRequestHandle* phRequest) = 0;
    virtual void Restore() = 0;
    // 2 or 3: a BlueCreation module is fitted; 3: it is the HID Bluetooth variant.
    virtual int32_t GetBluetoothModuleType() = 0;
    virtual bool IsAppInstalled(int32_t iApp) = 0;
    virtual bool SetAppAsDefault(int32_t iApp) = 0;
    // Writes the platform's stored copy of the key file to pszPath.
    virtual bool FetchKeyFile(const char16_t* pszPath) = 0;
    // Takes a copy of the file at pszPath into the platform's own store.
    virtual bool StoreKeyFile(const char16_t* pszPath) = 0;
    virtual bool IsDedicatedModeOldVersion() = 0;
    // On true the three numbers are filled.
    virtual bool GetHidBluetoothInfo(int32_t* piFirst, int32_t* piSecond, int32_t* piThird) = 0;
    virtual bool HasAdaptiveBrightness() = 0;
    virtual bool SetOsLock(bool bLock, int32_t iTimeOutMS) = 0;
    // Used by the generic fallback only.
    virtual bool InitializeCom() = 0;
};

// Factory exports of libKVXPlatformLib.so: the object working at operating-system level
// without the platform hardware, and the full hardware-level object.
extern "C" bool bGetPlatformLibOsLevelNoHw(PlatformLib** ppPlatformLib);
extern "C" bool bGetPlatformLib(PlatformLib** ppPlatformLib);
