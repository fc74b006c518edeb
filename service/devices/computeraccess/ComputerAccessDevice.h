// The computer-access object: keyboard and mouse reports to a connected computer.
#pragma once

#include <cstdint>

#include "ComputerAccess.h"
#include "DeviceHolder.h"

class CComputerAccess {
public:
    CComputerAccess() = default;
    CComputerAccess(const CComputerAccess&) = delete;
    CComputerAccess& operator=(const CComputerAccess&) = delete;

    // The computer-access library's object; empty when the library is absent.
    devices::DeviceHolder<ComputerAccess>& Device() { return m_device; }

    bool IsAvailable() const { return m_device.HasObject(); }
    bool IsHardwareConnected();
    bool IsClearToSend();
    // Sends {a, b} (low bytes) and completes the report, when a target is connected.
    void SendKey(int32_t iFirst, int32_t iSecond);
    // Sends {buttons & 7, a, b} (low bytes), when a target is connected.
    void SendMouse(int32_t iFirst, int32_t iSecond, int32_t iButtons);

private:
    devices::DeviceHolder<ComputerAccess> m_device{kComputerAccessLibrary};
};
