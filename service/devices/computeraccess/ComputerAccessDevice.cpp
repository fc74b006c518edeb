/*
 * Packs key and mouse values into short byte reports for the computer-access object, leased for
 * each call so it cannot be released mid-call. Nothing is sent without an object or connected
 * hardware.
 */
#include "ComputerAccessDevice.h"

namespace {

// Keeps the low 8 bits, so 0x1234 gives 0x34 and -1 gives 0xFF.
uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// Buttons occupy bits 0-2 of the mouse report's first byte; bits 3-7 stay zero.
constexpr int32_t kButtonMask = 0x07;

}  // namespace

bool CComputerAccess::IsHardwareConnected() {
    const auto device = m_device.Acquire();
    return device && device->IsHardwareConnected();
}

bool CComputerAccess::IsClearToSend() {
    const auto device = m_device.Acquire();
    return device && device->IsClearToSend();
}

void CComputerAccess::SendKey(int32_t iFirst, int32_t iSecond) {
    const auto device = m_device.Acquire();
    if (!device || !device->IsHardwareConnected()) return;
    const uint8_t report[2] = {LowByte(iFirst), LowByte(iSecond)};
    device->SendKeyReport(report, sizeof report);
    // Each key report is completed right after it is sent.
    device->CompleteKeyReport();
}

void CComputerAccess::SendMouse(int32_t iFirst, int32_t iSecond, int32_t iButtons) {
    const auto device = m_device.Acquire();
    if (!device || !device->IsHardwareConnected()) return;
    // A buttons value of 0x0F is sent as 0x07.
    const uint8_t report[3] = {LowByte(iButtons & kButtonMask), LowByte(iFirst), LowByte(iSecond)};
    device->SendMouseReport(report, sizeof report);
}
