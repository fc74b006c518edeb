#include "IRCommunication.h"

#include <algorithm>
#include <vector>

#include "Log.h"

void CIRCommunication::Suspend() {
    if (const auto device = m_device.Acquire()) device->Suspend();
}

void CIRCommunication::Resume() {
    if (const auto device = m_device.Acquire()) device->Resume();
}

void CIRCommunication::BeginCapture() {
    if (const auto device = m_device.Acquire()) device->BeginCapture();
}

void CIRCommunication::EndCapture() {
    if (const auto device = m_device.Acquire()) device->EndCapture();
}

bool CIRCommunication::IsSignalCaptured() {
    const auto device = m_device.Acquire();
    return device && device->IsSignalCaptured();
}

bool CIRCommunication::bRetrieveIRData(std::string* pSignal, uint32_t uSize) {
    Log("bool CIRCommunication::bRetrieveIRData(std::vector<BYTE>* pirSignal, int iSize)");
    uSize = std::min(uSize, kMaxRetrieveSize);
    // One spare byte, so that the library never sees a null buffer, even for size 0.
    std::vector<uint8_t> buffer(uSize + 1, 0);
    size_t length = uSize;
    bool bResult = false;
    if (const auto device = m_device.Acquire()) {
        Log("bool CIRCommunication::bRetrieveIRData())");
        int iLength = 0;
        bResult = device->RetrieveSignal(buffer.data(), static_cast<int>(uSize), &iLength);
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
    const auto device = m_device.Acquire();
    if (!device) return false;
    // The library reads a whole record and is given no length: shorter bytes are refused.
    if (record.size() < sizeof(LIR_SIGNAL)) return false;
    Log("bool CIRCommunication::bSendIRData(const LIR_SIGNAL *pirSignal)");
    return device->SendSignal(reinterpret_cast<const LIR_SIGNAL*>(record.data()), 0);
}

bool CIRCommunication::HaveBlaster() {
    const auto device = m_device.Acquire();
    if (!device) return false;
    // Slack beyond the room we announce, so a library that lists more codes than asked for
    // writes into our buffer rather than past it; only the first kMaxCapabilities count.
    int32_t aiCodes[kMaxCapabilities * 2] = {};
    const int iCount =
        std::clamp(device->GetCapabilities(aiCodes, kMaxCapabilities), 0, kMaxCapabilities);
    return std::find(aiCodes, aiCodes + iCount, kIRCapabilityBlaster) != aiCodes + iCount;
}
