#include "TrackerDevices.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "DeviceHolder.h"
#include "EyegazeGeneric.h"
#include "TrackerKind.h"
#include "api/EyegazeRecords.h"

TrackerDevices::TrackerDevices(CEyegazeLib* pPrimary)
    : m_pPrimary(pPrimary != nullptr ? pPrimary : devices::EyegazeGeneric::Create()) {
    m_pSecondary = m_pPrimary->GetSecondary();
    CEyegazeLib* active = m_pPrimary;
    if (m_pSecondary != nullptr && QueryPresent(*m_pPrimary) != std::optional<bool>(true))
        active = m_pSecondary;
    Activate(active);
}

TrackerDevices::~TrackerDevices() {
    ReleaseAll();
}

void TrackerDevices::ReleaseAll() {
    devices::GiveBack(std::exchange(m_pSecondary, nullptr));
    devices::GiveBack(std::exchange(m_pPrimary, nullptr));
}

void TrackerDevices::ChooseConnected() {
    const bool primaryConnected = m_pPrimary->Control(eCtlQueryConnected, 0, 0) == kEyegazeOk;
    if (m_pSecondary == nullptr) return;
    const bool secondaryConnected = m_pSecondary->Control(eCtlQueryConnected, 0, 0) == kEyegazeOk;
    if (primaryConnected == secondaryConnected) return;
    if (secondaryConnected) {
        Activate(m_pSecondary);
        devices::GiveBack(std::exchange(m_pPrimary, std::exchange(m_pSecondary, nullptr)));
    } else {
        Activate(m_pPrimary);
        devices::GiveBack(std::exchange(m_pSecondary, nullptr));
    }
}

void TrackerDevices::RefreshPresence() {
    const std::optional<bool> present = QueryPresent(Active());
    m_bPresent.store(present.value_or(false));
    if (!present.has_value()) return;
    if (CEyegazeLib* other = Other(); other != nullptr && QueryPresent(*other) == true)
        m_bSwitchPending.store(true);
}

CEyegazeLib* TrackerDevices::Other() const {
    if (m_pSecondary == nullptr) return nullptr;
    return m_pActive.load() == m_pPrimary ? m_pSecondary : m_pPrimary;
}

void TrackerDevices::Activate(CEyegazeLib* pDevice) {
    m_pActive.store(pDevice);
    DeriveKind();
}

std::optional<bool> TrackerDevices::QueryPresent(CEyegazeLib& device) {
    bool bPresent = false;
    if (device.Control(eCtlQueryPresent, reinterpret_cast<intptr_t>(&bPresent), 0) ==
        kEyegazeNotSupported)
        return std::nullopt;
    return bPresent;
}

void TrackerDevices::DeriveKind() {
    CEyegazeLib& device = Active();
    const eType kind = KindFromName(device.GetName());
    bool is5 = false;
    if (kind == eTobii) {
        char model[kModelTextBytes] = {};
        if (device.Control(eCtlQueryModel, reinterpret_cast<intptr_t>(model), kModelTextBytes) ==
            kEyegazeOk) {
            model[kModelTextBytes - 1] = '\0';  // an unterminated answer ends at the buffer
            is5 = IsIs5Model(model);
        }
    }
    m_iKind.store(kind);
    m_bIs5.store(is5);
}
