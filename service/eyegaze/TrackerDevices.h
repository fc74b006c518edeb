// The device objects that the eye gaze library hands out: the primary, the secondary it may
// serve beside it, which of them requests go to (the active one), what kind of tracker that is,
// and whether a tracker is present. Both sit in holders, so each call takes its device for the
// call's duration and each device is given back by the release protocol.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "CEyegazeLib.h"
#include "DeviceHolder.h"

class TrackerDevices {
public:
    using Holder = devices::DeviceHolder<CEyegazeLib>;
    using Lease = devices::DeviceLease<CEyegazeLib>;

    // Tests give a library system of their own; the default is the system's loader.
    explicit TrackerDevices(
        platform::DynamicLibrarySystem& libraries = platform::SystemDynamicLibraries());
    // Release().
    ~TrackerDevices();
    TrackerDevices(const TrackerDevices&) = delete;
    TrackerDevices& operator=(const TrackerDevices&) = delete;

    // Binds the library's device (an EyegazeGeneric when the library is absent) and asks it
    // for its secondary. The secondary is active unless the primary supports the presence
    // query and answers present; without a secondary the primary is active. Does nothing once
    // bound.
    void Bind();
    // Service start: asks both devices whether their hardware is connected. When exactly one
    // answers 0 it becomes active and the only device; the other is given back.
    void ChooseConnected();
    // Gives both devices back by the release protocol, the secondary first, and unloads the
    // library.
    void Release();

    // Asks the active device whether a tracker is present (unsupported means absent); with two
    // devices, also asks the other one, and when it is present a switch is pending.
    void RefreshPresence();
    bool IsPresent() const { return m_bPresent.load(); }
    // Reads and clears the pending switch.
    bool TakeSwitchPending() { return m_bSwitchPending.exchange(false); }

    // The active device for the duration of one call; empty before Bind and after Release.
    Lease Active() { return m_pActive.load()->Acquire(); }
    // Runs `use` with the active device for the duration of the call (no other call of this
    // object may be made from inside); nothing without a device.
    template <class Use>
    void WithActive(Use&& use) {
        if (const Lease device = Active()) use(*device.get());
    }
    // Whether a second device is served beside the active one.
    bool HasOther() const;
    // Makes the other device active (when there is one) and derives the kind again.
    void SwitchToOther();

    int Kind() const { return m_iKind.load(); }
    // A Tobii tracker whose model is IS5 (otherwise it counts as IS4).
    bool IsIs5() const { return m_bIs5.load(); }

    // Control on the active device; "not supported" when there is none.
    int Control(int iCode, intptr_t a = 0, intptr_t b = 0);

    // The presence answer of one device; nothing when the device does not support the query.
    static std::optional<bool> QueryPresent(CEyegazeLib& device);

private:
    Holder& OtherHolder();
    void Activate(Holder& holder);
    void DeriveKind();

    Holder m_primary;
    Holder m_secondary;
    // Points at one of the two holders; the primary's until Bind chooses.
    std::atomic<Holder*> m_pActive;
    std::atomic<int> m_iKind{0};
    std::atomic<bool> m_bIs5{false};
    std::atomic<bool> m_bPresent{false};
    std::atomic<bool> m_bSwitchPending{false};
};
