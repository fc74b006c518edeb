#include "IRCommunication.h"

#include <algorithm>
#include <vector>

#include "DeviceLibraryLoader.h"
#include "DeviceRelease.h"
#include "IRController.h"
#include "Log.h"

CIRCommunication::CIRCommunication() = default;
CIRCommunication::~CIRCommunication() = default;

void CIRCommunication::Initialize() {
    if (m_pDevice != nullptr) return;
    if (!m_pLoader)
        m_pLoader =
            std::make_unique<devices::DeviceLibraryLoader>(u"KVXIRController", u"bGetIRController");
    IRController* pDevice = nullptr;
    if (m_pLoader->Bind(&pDevice) && pDevice != nullptr) {
        m_pDevice = pDevice;
        m_bOwnsDevice = true;
    }
}

void CIRCommunication::Deinitialize() {
    if (m_bOwnsDevice) {
        m_bOwnsDevice = false;
        devices::ReleaseDeviceObject(m_pDevice);
    }
    m_pDevice = nullptr;
    m_pLoader.reset();
}

void CIRCommunication::AttachDevice(IRController* pDevice) {
    m_pDevice = pDevice;
    m_bOwnsDevice = false;
}

void CIRCommunication::Suspend() {
    if (m_pDevice != nullptr) m_pDevice->Suspend();
}

void CIRCommunication::Resume() {
    if (m_pDevice != nullptr) m_pDevice->Resume();
}

void CIRCommunication::BeginCapture() {
    if (m_pDevice != nullptr) m_pDevice->BeginCapture();
}

void CIRCommunication::EndCapture() {
    if (m_pDevice != nullptr) m_pDevice->EndCapture();
}

bool CIRCommunication::IsSignalCaptured() {
    return m_pDevice != nullptr && m_pDevice->IsSignalCaptured();
}

bool CIRCommunication::bRetrieveIRData(std::string* pSignal, uint32_t uSize) {
    Log("bool CIRCommunication::bRetrieveIRData(std::vector<BYTE>* pirSignal, int iSize)");
    uSize = std::min(uSize, kMaxRetrieveSize);
    // One spare byte, so that the library never sees a null buffer, even for size 0.
    std::vector<uint8_t> buffer(uSize + 1, 0);
    size_t length = uSize;
    bool bResult = false;
    if (m_pDevice != nullptr) {
        Log("bool CIRCommunication::bRetrieveIRData())");
        int iLength = 0;
        bResult = m_pDevice->RetrieveSignal(buffer.data(), static_cast<int>(uSize), &iLength);
        // Only the requested size was asked for: a reported length beyond it, or below zero,
        // is clamped to what the buffer holds.
        if (bResult) length = static_cast<size_t>(std::clamp<int64_t>(iLength, 0, uSize));
    }
    pSignal->assign(buffer.begin(), buffer.begin() + length);
    return bResult;
}

bool CIRCommunication::bSendIRData(const std::string& signal) {
    const std::vector<uint8_t> record(signal.begin(), signal.end());
    Log("bool CIRCommunication::bSendIRData(const std::vector<BYTE>& pirSignal)");
    if (m_pDevice == nullptr) return false;
    // The library reads a whole record and is given no length: shorter bytes are refused.
    if (record.size() < sizeof(LIR_SIGNAL)) return false;
    Log("bool CIRCommunication::bSendIRData(const LIR_SIGNAL *pirSignal)");
    return m_pDevice->SendSignal(reinterpret_cast<const LIR_SIGNAL*>(record.data()), 0);
}

bool CIRCommunication::HaveBlaster() {
    if (m_pDevice == nullptr) return false;
    // Slack beyond the room we announce, so a library that lists more codes than asked for
    // writes into our buffer rather than past it; only the first kMaxCapabilities count.
    int32_t aiCodes[kMaxCapabilities * 2] = {};
    const int iCount =
        std::clamp(m_pDevice->GetCapabilities(aiCodes, kMaxCapabilities), 0, kMaxCapabilities);
    return std::find(aiCodes, aiCodes + iCount, kIRCapabilityBlaster) != aiCodes + iCount;
}
