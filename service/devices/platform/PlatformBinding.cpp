#include "PlatformBinding.h"

#include "DeviceRelease.h"
#include "PlatformLibGeneric.h"

std::shared_ptr<PlatformBinding> PlatformBinding::Shared() {
    static std::mutex lock;
    static std::weak_ptr<PlatformBinding> current;
    std::lock_guard<std::mutex> guard(lock);
    auto binding = current.lock();
    if (!binding) {
        binding = std::make_shared<PlatformBinding>();
        current = binding;
    }
    return binding;
}

PlatformBinding::PlatformBinding(devices::DynamicLibrarySystem& system,
                                 GenericFactory createGeneric)
    : m_system(system), m_createGeneric(std::move(createGeneric)) {
    if (!m_createGeneric) m_createGeneric = [] { return devices::PlatformLibGeneric::Create(); };
}

PlatformBinding::~PlatformBinding() {
    Deinitialize();
}

void PlatformBinding::BindOrFallBack() {
    PlatformLib* pPlatformLib = nullptr;
    // A factory that says yes but hands out nothing counts as a failed bind.
    const bool bBound = m_pLoader->Bind(&pPlatformLib) && pPlatformLib != nullptr;
    m_bLibraryBound = bBound;
    m_pPlatformLib = bBound ? pPlatformLib : m_createGeneric();
}

void PlatformBinding::Initialize() {
    if (m_pPlatformLib.load() != nullptr) return;
    {
        // The holder is empty for a moment while the connection thread switches objects; that
        // moment still counts as having an object, so no second object is bound beside it.
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (m_bConnectThreadStarted && !m_bConnectThreadEnded) return;
    }
    if (!m_pLoader) {
        m_pLoader =
            std::make_unique<devices::DeviceLibraryLoader>(kLibraryName, kOsLevelFactory, m_system);
    }
    BindOrFallBack();

    std::lock_guard<std::mutex> guard(m_threadLock);
    if (!m_bConnectThreadStarted) {
        m_bConnectThreadStarted = true;
        m_connectThread = std::thread([this] { ConnectInBackground(); });
    }
}

void PlatformBinding::ConnectInBackground() {
    // Only a bound operating-system-level object is replaced by the hardware-level one.
    if (m_pLoader && m_bLibraryBound) {
        m_pLoader->SetFactoryName(kHardwareFactory);
        ReleaseCurrentObject();
        BindOrFallBack();
    }
    m_bConnectThreadEnded = true;
}

void PlatformBinding::ReleaseCurrentObject() {
    devices::ReleaseDeviceObject(m_pPlatformLib, [this] {
        // Waits for every call that still holds the old object.
        std::unique_lock<std::shared_mutex> barrier(m_callLock);
    });
}

void PlatformBinding::Deinitialize() {
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (m_connectThread.joinable()) m_connectThread.join();
    }
    ReleaseCurrentObject();
    m_bLibraryBound = false;
    m_pLoader.reset();  // unloads the library
}

PlatformLease PlatformBinding::Acquire() {
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    PlatformLib* pPlatformLib = m_pPlatformLib.load();
    return PlatformLease(std::move(lock), pPlatformLib);
}

bool PlatformBinding::HasFinishedConnecting() {
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_connectThread.joinable() && m_bConnectThreadEnded) m_connectThread.join();
    return !m_connectThread.joinable();
}
