// The holder of the platform library object: binds the operating-system-level object at start,
// then switches to the hardware-level object on a background connection thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "DeviceLibraryLoader.h"
#include "PlatformLib.h"

class PlatformBinding;

// The platform object for the duration of one call, or empty ("not available"). While a lease
// is held the object is not released, so a caller never uses an object that is being given
// back by the connection thread.
class PlatformLease {
public:
    PlatformLib* get() const { return m_pPlatformLib; }
    PlatformLib* operator->() const { return m_pPlatformLib; }
    explicit operator bool() const { return m_pPlatformLib != nullptr; }

private:
    friend class PlatformBinding;
    PlatformLease(std::shared_lock<std::shared_mutex> lock, PlatformLib* pPlatformLib)
        : m_lock(std::move(lock)), m_pPlatformLib(pPlatformLib) {}

    std::shared_lock<std::shared_mutex> m_lock;
    PlatformLib* m_pPlatformLib;
};

class PlatformBinding {
public:
    using GenericFactory = std::function<PlatformLib*()>;

    static constexpr const char16_t* kLibraryName = u"KVXPlatformLib";
    static constexpr const char16_t* kOsLevelFactory = u"bGetPlatformLibOsLevelNoHw";
    static constexpr const char16_t* kHardwareFactory = u"bGetPlatformLib";

    // The process-wide holder, shared by reference count: created by the first holder, gone
    // when the last one lets go.
    static std::shared_ptr<PlatformBinding> Shared();

    // Tests give their own library system and fallback; the defaults are dlopen and
    // PlatformLibGeneric.
    explicit PlatformBinding(
        devices::DynamicLibrarySystem& system = devices::SystemDynamicLibraries(),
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
    PlatformLease Acquire();

    // Whether the connection thread has ended (or never ran); forgets an ended thread.
    bool HasFinishedConnecting();

    // Whether a library object (not the generic one) is in the holder.
    bool IsLibraryBound() const { return m_bLibraryBound; }

private:
    void ConnectInBackground();
    // Binds with the loader's current factory; the generic object when that fails.
    void BindOrFallBack();
    void ReleaseCurrentObject();

    // First member: the object the factories hand out.
    std::atomic<PlatformLib*> m_pPlatformLib{nullptr};
    devices::DynamicLibrarySystem& m_system;
    GenericFactory m_createGeneric;
    std::unique_ptr<devices::DeviceLibraryLoader> m_pLoader;
    std::atomic<bool> m_bLibraryBound{false};

    // Held shared by every call through a lease, exclusively while an object is taken out.
    std::shared_mutex m_callLock;

    std::mutex m_threadLock;
    std::thread m_connectThread;
    bool m_bConnectThreadStarted = false;
    std::atomic<bool> m_bConnectThreadEnded{false};
};
