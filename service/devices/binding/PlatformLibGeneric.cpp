#include "PlatformLibGeneric.h"

#include <fstream>
#include <sstream>

namespace devices {

PlatformLibGeneric* PlatformLibGeneric::Create(std::unique_ptr<DeviceFactsSource> facts,
                                               std::string memSleepFile) {
    auto* generic = new PlatformLibGeneric(std::move(facts), std::move(memSleepFile));
    generic->InitializeCom();  // failures only make the identity unavailable
    return generic;
}

PlatformLibGeneric::PlatformLibGeneric(std::unique_ptr<DeviceFactsSource> facts,
                                       std::string memSleepFile)
    : m_pFacts(std::move(facts)), m_memSleepFile(std::move(memSleepFile)) {}

const uint8_t* PlatformLibGeneric::GetDeviceIdentity() {
    std::lock_guard<std::mutex> guard(m_identityLock);
    // Asked again on every call until a method has yielded an identity, then kept.
    if (m_identity.method == eIdNone) {
        if (!m_pFacts) m_pFacts = CreateSystemDeviceFactsSource();
        m_identity = IdentifyDeviceFirstFound(*m_pFacts);
    }
    return m_identity.identity;
}

void PlatformLibGeneric::GetBtModuleCommPort(char16_t* pszPort, uint32_t uPortCapacity,
                                             char16_t* pszSecond, uint32_t uSecondCapacity) {
    if (pszPort != nullptr && uPortCapacity > 0) pszPort[0] = u'\0';
    if (pszSecond != nullptr && uSecondCapacity > 0) pszSecond[0] = u'\0';
}

bool IsConnectedStandbySelected(const std::string& memSleepText) {
    return memSleepText.find("[s2idle]") != std::string::npos;
}

bool PlatformLibGeneric::SupportsConnectedStandby() {
    std::lock_guard<std::mutex> guard(m_standbyLock);
    // Asked until the question has once succeeded; that answer is kept.
    if (!m_standbyAnswer) {
        std::ifstream file(m_memSleepFile);
        if (!file) return false;
        std::ostringstream text;
        text << file.rdbuf();
        m_standbyAnswer = IsConnectedStandbySelected(text.str());
    }
    return *m_standbyAnswer;
}

}  // namespace devices
