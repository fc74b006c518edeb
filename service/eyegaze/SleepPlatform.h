// What sleep prevention needs of the platform library. Each call fetches the platform object
// at the moment of the call; without one the answers are false.
#pragma once

#include "PlatformLib.h"

class PlatformBinding;

class SleepPlatform {
public:
    virtual ~SleepPlatform() = default;
    virtual bool SupportsConnectedStandby() = 0;
    virtual bool PreventSleep(PowerRequestHandle* phRequest, const char16_t* pszReason) = 0;
    virtual bool AllowSleep(PowerRequestHandle* phRequest) = 0;
};

// The platform holder's current object.
class PlatformSleep final : public SleepPlatform {
public:
    explicit PlatformSleep(PlatformBinding& binding) : m_binding(binding) {}
    bool SupportsConnectedStandby() override;
    bool PreventSleep(PowerRequestHandle* phRequest, const char16_t* pszReason) override;
    bool AllowSleep(PowerRequestHandle* phRequest) override;

private:
    PlatformBinding& m_binding;
};

// No platform object: every answer is false.
class NoSleepPlatform final : public SleepPlatform {
public:
    bool SupportsConnectedStandby() override { return false; }
    bool PreventSleep(PowerRequestHandle*, const char16_t*) override { return false; }
    bool AllowSleep(PowerRequestHandle*) override { return false; }
};
