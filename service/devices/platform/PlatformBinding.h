// The holder of the platform library object: binds the operating-system-level object at start,
// then switches to the hardware-level object on a background connection thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "DeviceHolder.h"
#include "PlatformLib.h"

// The platform object for the duration of one call, or empty ("not available").
using PlatformLease = devices::DeviceLease<PlatformLib>;

class PlatformBinding {
public:
    using GenericFactory = devices::DeviceHolder<PlatformLib>::Fallback;

    // The process-wide holder, shared by reference count: created by the first holder, gone
    // when the last one lets go.
    static std::shared_ptr<PlatformBinding> Shared();

    // Tests give their own library system and fallback; the defaults are the system's loader
    // and PlatformLibGeneric.
    explicit PlatformBinding(
        platform::DynamicLibrarySystem& system = platform::SystemDynamicLibraries(),
        GenericFactory createGeneric = nullptr);
    ~PlatformBinding();
    PlatformBinding(const PlatformBinding&) = delete;
    PlatformBinding& operator=(const PlatformBinding&) = delete;

    // Initialisation step of the platform: binds the operating-system-level object (or puts
    // the generic object in place) and starts the background connection thread. Does nothing
    // when the holder already has an object.
    void Initialize();
    // Waits for the connection thread, releases the object and unloads the library.
    void Deinitialize();

    // The current object for one call; empty for a moment while the connection thread
    // switches objects, and before initialisation.
    PlatformLease Acquire() { return m_holder.Acquire(); }

    // Whether the connection thread has ended (or never ran); forgets an ended thread.
    bool HasFinishedConnecting();

    // Whether a library object (not the generic one) is in the holder.
    bool IsLibraryBound() const { return m_holder.IsLibraryBound(); }

private:
    void ConnectInBackground();

    devices::DeviceHolder<PlatformLib> m_holder;

    std::mutex m_threadLock;
    std::thread m_connectThread;
    bool m_bConnectThreadStarted = false;
    std::atomic<bool> m_bConnectThreadEnded{false};
};
