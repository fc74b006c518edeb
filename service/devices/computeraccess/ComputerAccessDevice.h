// The computer-access object: keyboard and mouse reports to a connected computer.
#pragma once

#include <cstdint>
#include <memory>

class ComputerAccess;
namespace devices {
class DeviceLibraryLoader;
}

class CComputerAccess {
public:
    CComputerAccess();
    ~CComputerAccess();
    CComputerAccess(const CComputerAccess&) = delete;
    CComputerAccess& operator=(const CComputerAccess&) = delete;

    // Binds KVXComputerAccess once; the device stays empty when the library is absent.
    void Initialize();
    // Releases the device (release protocol) and frees the loader.
    void Deinitialize();
    // Uses the given device instead of binding one (the caller keeps ownership).
    void AttachDevice(ComputerAccess* pDevice);

    bool IsAvailable() const { return m_pDevice != nullptr; }
    bool IsHardwareConnected();
    bool IsClearToSend();
    // Sends {a, b} (low bytes) and completes the report, when a target is connected.
    void SendKey(int32_t iFirst, int32_t iSecond);
    // Sends {buttons & 7, a, b} (low bytes), when a target is connected.
    void SendMouse(int32_t iFirst, int32_t iSecond, int32_t iButtons);

private:
    ComputerAccess* m_pDevice = nullptr;
    bool m_bOwnsDevice = false;
    std::unique_ptr<devices::DeviceLibraryLoader> m_pLoader;
};
