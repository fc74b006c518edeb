/*
 * Keeps the platform library object in a device holder, shared process-wide through a weak pointer
 * so that the first Shared caller creates the binding and it goes when the last shared pointer
 * drops. Initialize binds the first object and starts a thread that rebinds with the hardware
 * factory; Deinitialize joins that thread before releasing the holder, and HasFinishedConnecting
 * joins it early once it has flagged its end. m_threadLock guards the thread object across these
 * three.
 */
#include "PlatformBinding.h"

#include "PlatformLibGeneric.h"

std::shared_ptr<PlatformBinding> PlatformBinding::Shared() {
    static std::mutex lock;
    static std::weak_ptr<PlatformBinding> current;
    // The lock keeps two first callers from each creating a binding; the weak pointer keeps Shared
    // itself from holding it alive.
    std::lock_guard<std::mutex> guard(lock);
    auto binding = current.lock();
    if (!binding) {
        binding = std::make_shared<PlatformBinding>();
        current = binding;
    }
    return binding;
}

PlatformBinding::PlatformBinding(platform::DynamicLibrarySystem& system,
                                 GenericFactory createGeneric)
    : m_holder(
          kPlatformLibrary,
          createGeneric ? std::move(createGeneric)
                        : [] { return devices::PlatformLibGeneric::Create(); },
          system) {}

PlatformBinding::~PlatformBinding() {
    // The connection thread must be joined before the members go: destroying a joinable
    // std::thread terminates the program.
    Deinitialize();
}

void PlatformBinding::Initialize() {
    if (m_holder.HasObject()) return;
    // While the connection thread switches objects this waits for the coming object and then
    // binds nothing beside it.
    m_holder.Bind();

    std::lock_guard<std::mutex> guard(m_threadLock);
    // The flag is never reset, so each binding starts at most one connection thread, even after it
    // has been joined and Initialize runs again.
    if (!m_bConnectThreadStarted) {
        m_bConnectThreadStarted = true;
        m_connectThread = std::thread([this] { ConnectInBackground(); });
    }
}

void PlatformBinding::ConnectInBackground() {
    // Only a bound operating-system-level object is replaced by the hardware-level one.
    m_holder.RebindLibrary(kPlatformHardwareFactory);
    // Set only after the rebind, so HasFinishedConnecting joins a thread that has nothing left to
    // do.
    m_bConnectThreadEnded = true;
}

void PlatformBinding::Deinitialize() {
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        // Taken under the lock so Initialize and HasFinishedConnecting cannot touch the thread
        // object during the join.
        if (m_connectThread.joinable()) m_connectThread.join();
    }
    m_holder.Release();  // unloads the library
}

bool PlatformBinding::HasFinishedConnecting() {
    std::lock_guard<std::mutex> guard(m_threadLock);
    // Running thread: false; ended thread: joined here, then true; never started: true.
    if (m_connectThread.joinable() && m_bConnectThreadEnded) m_connectThread.join();
    return !m_connectThread.joinable();
}
