/*
 * Forwards each sleep call to the platform object leased from the binding for that call. When
 * Acquire gives no object, the answer is false and the platform is not called.
 */
#include "SleepPlatform.h"

#include "PlatformBinding.h"

bool PlatformSleep::SupportsConnectedStandby() {
    PlatformLease platform = m_binding.Acquire();
    return platform && platform->SupportsConnectedStandby();
}

bool PlatformSleep::PreventSleep(PowerRequestHandle* phRequest, const char16_t* pszReason) {
    PlatformLease platform = m_binding.Acquire();
    return platform && platform->PreventSleep(phRequest, pszReason);
}

bool PlatformSleep::AllowSleep(PowerRequestHandle* phRequest) {
    PlatformLease platform = m_binding.Acquire();
    return platform && platform->AllowSleep(phRequest);
}
