// The eye gaze object used when the eye gaze library is missing or will not bind.
#pragma once

#include <cstddef>

#include "CEyegazeLib.h"

namespace devices {

class EyegazeGeneric final : public CEyegazeLib {
public:
    static EyegazeGeneric* Create() { return new EyegazeGeneric(); }

    // Size of the zero-filled static block GetData hands out.
    static constexpr size_t kDataSize = 1024;

    const char16_t* GetName() override { return u"GenericEyegaze"; }
    const char16_t* GetVersion() override { return u"2.06 2025-06-20"; }
    void Release() override { delete this; }

    void* GetData() override;
    int Control(int, intptr_t, intptr_t) override { return kEyegazeNotSupported; }
    CEyegazeLib* GetSecondary() override { return nullptr; }

private:
    EyegazeGeneric() = default;
    ~EyegazeGeneric() override = default;
};

}  // namespace devices
