// The device objects that the eye gaze library handed out: the primary, the secondary it may
// serve beside it, which of them requests go to (the active one), what kind of tracker that is,
// and whether a tracker is present.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "CEyegazeLib.h"

class TrackerDevices {
public:
    // Takes the primary device over (null: an EyegazeGeneric stands in) and asks it for its
    // secondary. The secondary is active unless the primary supports the presence query and
    // answers present; without a secondary the primary is active.
    explicit TrackerDevices(CEyegazeLib* pPrimary);
    // Gives every device back (10 ms pause, then Release).
    ~TrackerDevices();
    TrackerDevices(const TrackerDevices&) = delete;
    TrackerDevices& operator=(const TrackerDevices&) = delete;

    // Service start: asks both devices whether their hardware is connected. When exactly one
    // answers 0 it becomes active and the only device; the other is given back.
    void ChooseConnected();

    // Asks the active device whether a tracker is present (unsupported means absent); with two
    // devices, also asks the other one, and when it is present a switch is pending.
    void RefreshPresence();
    bool IsPresent() const { return m_bPresent.load(); }
    // Reads and clears the pending switch.
    bool TakeSwitchPending() { return m_bSwitchPending.exchange(false); }

    CEyegazeLib& Active() const { return *m_pActive.load(); }
    // The device that is not active; null with one device.
    CEyegazeLib* Other() const;
    // Makes `pDevice` (one of the two) active and derives the kind again.
    void Activate(CEyegazeLib* pDevice);

    int Kind() const { return m_iKind.load(); }
    // A Tobii tracker whose model is IS5 (otherwise it counts as IS4).
    bool IsIs5() const { return m_bIs5.load(); }

    // Control on the active device.
    int Control(int iCode, intptr_t a = 0, intptr_t b = 0) { return Active().Control(iCode, a, b); }

    // The presence answer of one device; nothing when the device does not support the query.
    static std::optional<bool> QueryPresent(CEyegazeLib& device);

    // Releases both devices now (also done by the destructor).
    void ReleaseAll();

private:
    void DeriveKind();

    CEyegazeLib* m_pPrimary = nullptr;
    CEyegazeLib* m_pSecondary = nullptr;
    std::atomic<CEyegazeLib*> m_pActive{nullptr};
    std::atomic<int> m_iKind{0};
    std::atomic<bool> m_bIs5{false};
    std::atomic<bool> m_bPresent{false};
    std::atomic<bool> m_bSwitchPending{false};
};
