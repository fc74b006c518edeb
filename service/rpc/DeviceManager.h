#pragma once

#include <memory>

#include "devices/audio/Audio.h"
#include "devices/computeraccess/ComputerAccessDevice.h"
#include "devices/headpointer/Pivora.h"
#include "devices/io/IO.h"
#include "devices/ir/IRCommunication.h"
#include "devices/platform/PlatformBinding.h"
#include "eyegaze/EyeTracker.h"
#include "eyegaze/SleepPlatform.h"

// Holds the device objects in their initialisation order: platform, IO, audio, eye tracker,
// head pointer, computer access, infrared. Created on first use, destroyed by the entry point.
class DeviceManager {
public:
    // The process-wide instance, created (not initialised) if it does not exist yet.
    static DeviceManager* Instance();
    static void Destroy();

    // Runs once; later calls do nothing.
    void Initialize();
    // Runs once, and only after Initialize.
    void Deinitialize();

    // The two-way channel between the IO controller and eye tracker and the selection program.
    void StartInternalSelectionChannel();
    void StopInternalSelectionChannel();

    bool IsInitialized() const { return m_bInitialized; }

    PlatformBinding& Platform() { return *m_pPlatform; }
    CIO& IO() { return m_io; }
    CAudio& Audio() { return m_audio; }
    EyeTracker& EyeGaze() { return m_eyeTracker; }
    Pivora& HeadPointer() { return m_pivora; }
    CComputerAccess& ComputerAccess() { return m_computerAccess; }
    CIRCommunication& IR() { return m_ir; }

private:
    DeviceManager() = default;

    bool m_bInitialized = false;
    bool m_bDeinitialized = false;
    bool m_bInternalSelectionStarted = false;

    std::shared_ptr<PlatformBinding> m_pPlatform = PlatformBinding::Shared();
    CIO m_io;
    CAudio m_audio;
    PlatformSleep m_platformSleep{*m_pPlatform};
    EyeTracker m_eyeTracker{{.pSleepPlatform = &m_platformSleep}};
    Pivora m_pivora;
    CComputerAccess m_computerAccess;
    CIRCommunication m_ir;
};
