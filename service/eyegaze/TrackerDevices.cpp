/*
 * Keeps the library's primary device and the secondary it may hand out in two holders, with an
 * atomic pointer to the holder that requests go to. Bind loads the primary and picks the active
 * holder, and ChooseConnected may cut this down to one device. RefreshPresence, called from the
 * presence thread, only flags a switch; a caller carries it out with TakeSwitchPending and
 * SwitchToOther. Each change of the active holder goes through Activate, which works out the kind
 * and the IS5 flag again.
 */
#include "TrackerDevices.h"

#include <string_view>

#include "DeviceLibraries.h"
#include "EyegazeGeneric.h"
#include "EyegazeRecords.h"
#include "TrackerKind.h"

TrackerDevices::TrackerDevices(platform::DynamicLibrarySystem& libraries)
    : m_primary(kEyegazeLibrary, devices::EyegazeGeneric::Create, libraries),
      m_secondary(kEyegazeLibrary),
      m_pActive(&m_primary) {}

TrackerDevices::~TrackerDevices() {
    Release();
}

void TrackerDevices::Bind() {
    // If either holder already has an object, Bind has run before, so a second call keeps the
    // current choice.
    if (m_primary.HasObject() || m_secondary.HasObject()) return;
    m_primary.Bind();
    std::optional<bool> primaryPresent;
    if (const Lease primary = m_primary.Acquire()) {
        m_secondary.Hold(primary->GetSecondary());
        // primaryPresent stays empty when the primary does not support the presence query; in that
        // case, as with false, a secondary that exists is chosen.
        if (m_secondary.HasObject()) primaryPresent = QueryPresent(*primary.get());
    }
    Activate(m_secondary.HasObject() && primaryPresent != true ? m_secondary : m_primary);
}

void TrackerDevices::ChooseConnected() {
    auto connected = [](Holder& holder) {
        const Lease device = holder.Acquire();
        return device && device->Control(eCtlQueryConnected, 0, 0) == kEyegazeOk;
    };
    const bool primaryConnected = connected(m_primary);
    if (!m_secondary.HasObject()) return;
    const bool secondaryConnected = connected(m_secondary);
    // When both are connected, or neither is, the choice that Bind made stays.
    if (primaryConnected == secondaryConnected) return;
    // The primary's library stays loaded while the secondary it served is in use.
    Activate(secondaryConnected ? m_secondary : m_primary);
    (secondaryConnected ? m_primary : m_secondary).Hold(nullptr);
}

void TrackerDevices::Release() {
    // The secondary is released before the primary, whose library served it.
    m_secondary.Release();
    m_primary.Release();
}

void TrackerDevices::RefreshPresence() {
    std::optional<bool> present;
    if (const Lease active = Active()) present = QueryPresent(*active.get());
    m_bPresent.store(present.value_or(false));
    // Only the active device's answer sets IsPresent. When that device does not support the query,
    // the other device is not asked.
    if (!present.has_value() || !HasOther()) return;
    if (const Lease other = OtherHolder().Acquire(); other && QueryPresent(*other.get()) == true)
        m_bSwitchPending.store(true);
}

bool TrackerDevices::HasOther() const {
    return (m_pActive.load() == &m_primary ? m_secondary : m_primary).HasObject();
}

TrackerDevices::Holder& TrackerDevices::OtherHolder() {
    return m_pActive.load() == &m_primary ? m_secondary : m_primary;
}

void TrackerDevices::SwitchToOther() {
    if (HasOther()) Activate(OtherHolder());
}

int TrackerDevices::Control(int iCode, intptr_t a, intptr_t b) {
    const Lease device = Active();
    return device ? device->Control(iCode, a, b) : kEyegazeNotSupported;
}

void TrackerDevices::Activate(Holder& holder) {
    m_pActive.store(&holder);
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
    const Lease device = Active();
    const eType kind = device ? KindFromName(device->GetName()) : eGeneric;
    bool is5 = false;
    if (kind == eTobii) {
        char model[kModelTextBytes] = {};
        // The model is queried only for eTobii, so every other kind counts as not IS5.
        if (device->Control(eCtlQueryModel, reinterpret_cast<intptr_t>(model), kModelTextBytes) ==
            kEyegazeOk) {
            model[kModelTextBytes - 1] = '\0';  // an unterminated answer ends at the buffer
            is5 = IsIs5Model(model);
        }
    }
    m_iKind.store(kind);
    m_bIs5.store(is5);
}
