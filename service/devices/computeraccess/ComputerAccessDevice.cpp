#include "ComputerAccessDevice.h"

#include "ComputerAccess.h"
#include "DeviceLibraryLoader.h"
#include "DeviceRelease.h"

namespace {

uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// Buttons occupy bits 0-2 of the mouse report's first byte; bits 3-7 stay zero.
constexpr int32_t kButtonMask = 0x07;

}  // namespace

CComputerAccess::CComputerAccess() = default;
CComputerAccess::~CComputerAccess() = default;

void CComputerAccess::Initialize() {
    if (m_pDevice != nullptr) return;
    if (!m_pLoader)
        m_pLoader = std::make_unique<devices::DeviceLibraryLoader>(u"KVXComputerAccess",
                                                                   u"bGetComputerAccess");
    ComputerAccess* pDevice = nullptr;
    if (m_pLoader->Bind(&pDevice) && pDevice != nullptr) {
        m_pDevice = pDevice;
        m_bOwnsDevice = true;
    }
}

void CComputerAccess::Deinitialize() {
    if (m_bOwnsDevice) {
        m_bOwnsDevice = false;
        devices::ReleaseDeviceObject(m_pDevice);
    }
    m_pDevice = nullptr;
    m_pLoader.reset();
}

void CComputerAccess::AttachDevice(ComputerAccess* pDevice) {
    m_pDevice = pDevice;
    m_bOwnsDevice = false;
}

bool CComputerAccess::IsHardwareConnected() {
    return m_pDevice != nullptr && m_pDevice->IsHardwareConnected();
}

bool CComputerAccess::IsClearToSend() {
    return m_pDevice != nullptr && m_pDevice->IsClearToSend();
}

void CComputerAccess::SendKey(int32_t iFirst, int32_t iSecond) {
    if (!IsHardwareConnected()) return;
    const uint8_t report[2] = {LowByte(iFirst), LowByte(iSecond)};
    m_pDevice->SendKeyReport(report, sizeof report);
    m_pDevice->CompleteKeyReport();
}

void CComputerAccess::SendMouse(int32_t iFirst, int32_t iSecond, int32_t iButtons) {
    if (!IsHardwareConnected()) return;
    const uint8_t report[3] = {LowByte(iButtons & kButtonMask), LowByte(iFirst), LowByte(iSecond)};
    m_pDevice->SendMouseReport(report, sizeof report);
}
