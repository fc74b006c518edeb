#include "PlatformLibGeneric.h"

namespace devices {

PlatformLibGeneric* PlatformLibGeneric::Create(std::unique_ptr<DeviceFactsSource> facts,
                                               StandbyQuestion askStandby) {
    auto* generic = new PlatformLibGeneric(std::move(facts), std::move(askStandby));
    generic->InitializeCom();  // failures only make the identity unavailable
    return generic;
}

PlatformLibGeneric::PlatformLibGeneric(std::unique_ptr<DeviceFactsSource> facts,
                                       StandbyQuestion askStandby)
    : m_pFacts(std::move(facts)), m_askStandby(std::move(askStandby)) {}

const uint8_t* PlatformLibGeneric::GetDeviceIdentity() {
    std::lock_guard<std::mutex> guard(m_identityLock);
    // Asked again on every call until a method has yielded an identity, then kept.
    if (m_identity.method == eIdNone) {
        if (!m_pFacts) m_pFacts = platform::CreateSystemDeviceFactsSource();
        m_identity = IdentifyDeviceFirstFound(*m_pFacts);
    }
    return m_identity.identity;
}

void PlatformLibGeneric::GetBtModuleCommPort(char16_t* pszPort, uint32_t uPortCapacity,
                                             char16_t* pszSecond, uint32_t uSecondCapacity) {
    if (pszPort != nullptr && uPortCapacity > 0) pszPort[0] = u'\0';
    if (pszSecond != nullptr && uSecondCapacity > 0) pszSecond[0] = u'\0';
}

bool PlatformLibGeneric::SupportsConnectedStandby() {
    std::lock_guard<std::mutex> guard(m_standbyLock);
    // Asked until the question has once succeeded; that answer is kept.
    if (!m_standbyAnswer) m_standbyAnswer = m_askStandby();
    return m_standbyAnswer.value_or(false);
}

}  // namespace devices
