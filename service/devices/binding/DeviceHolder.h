// The holder of one device family's library object: binds it (or puts the family's fallback in
// its place), hands it out for one call at a time, gives it back by the release protocol, and
// lets tests attach an object of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "DeviceLibraries.h"
#include "DeviceLibraryLoader.h"
#include "platform/DynamicLibraries.h"

namespace devices {

// Time a caller that has just read the old object gets to finish before the object goes.
inline constexpr std::chrono::milliseconds kReleasePause{10};

// The device object for the duration of one call, or empty ("not available"). While a lease is
// held the object is not released, so a caller never uses an object that is being given back.
template <class Interface>
class DeviceLease {
public:
    DeviceLease(std::shared_lock<std::shared_mutex> lock, Interface* object)
        : m_lock(std::move(lock)), m_object(object) {}

    Interface* get() const { return m_object; }
    Interface* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    std::shared_lock<std::shared_mutex> m_lock;
    Interface* m_object;
};

// The end of the release protocol for an object that no holder holds any more (a second device
// object a library served beside the first): the pause, then its Release.
template <class Interface>
void GiveBack(Interface* object) {
    if (object == nullptr) return;
    std::this_thread::sleep_for(kReleasePause);
    object->Release();
}

template <class Interface>
class DeviceHolder {
public:
    // Makes the family's stand-in object when its library is absent; none for families that
    // then answer "not available".
    using Fallback = std::function<Interface*()>;

    explicit DeviceHolder(
        DeviceLibraryNames names, Fallback createFallback = nullptr,
        platform::DynamicLibrarySystem& system = platform::SystemDynamicLibraries())
        : m_names(names), m_createFallback(std::move(createFallback)), m_system(system) {}
    ~DeviceHolder() { Release(); }
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    // Binds the library through its factory, or puts the fallback in place. Does nothing while
    // an object is held, also while RebindLibrary is switching objects on another thread.
    void Bind() {
        std::lock_guard<std::mutex> guard(m_bindLock);
        if (m_object.load() == nullptr) BindLocked();
    }

    // Only while a library object (not the fallback) is held: names another factory of the same
    // library, gives the object back by the release protocol (the holder is empty meanwhile)
    // and binds again, falling back as Bind does.
    void RebindLibrary(const char* factory) {
        std::lock_guard<std::mutex> guard(m_bindLock);
        if (!m_bLibraryBound || !m_pLoader) return;
        m_pLoader->SetFactoryName(factory);
        ReleaseLocked();
        BindLocked();
    }

    // Gives the object back by the release protocol and unloads the library. An attached
    // object is only forgotten.
    void Release() {
        std::lock_guard<std::mutex> guard(m_bindLock);
        ReleaseLocked();
        m_pLoader.reset();
    }

    // Holds `object` (or nothing) from now on, owned: one more object of the bound library, such
    // as a second device it serves. The current object is given back by the release protocol;
    // the library stays loaded until Release.
    void Hold(Interface* object) {
        std::lock_guard<std::mutex> guard(m_bindLock);
        ReleaseLocked();
        m_bOwned = object != nullptr;
        m_object = object;
    }

    // Uses `object` instead of binding one (tests); the caller keeps ownership.
    void Attach(Interface* object) {
        std::lock_guard<std::mutex> guard(m_bindLock);
        ReleaseLocked();
        m_object = object;
    }

    // The current object for one call; empty before binding, for an absent library without a
    // fallback, and for the moment of a switch.
    DeviceLease<Interface> Acquire() {
        std::shared_lock<std::shared_mutex> lock(m_callLock);
        return DeviceLease<Interface>(std::move(lock), m_object.load());
    }

    bool HasObject() const { return m_object.load() != nullptr; }
    // Whether the object held came from the library (not the fallback, not a test).
    bool IsLibraryBound() const { return m_bLibraryBound.load(); }

private:
    void BindLocked() {
        if (!m_pLoader) m_pLoader = std::make_unique<DeviceLibraryLoader>(m_names, m_system);
        Interface* object = nullptr;
        // A factory that says yes but hands out nothing counts as a failed bind.
        const bool bBound = m_pLoader->Bind(&object) && object != nullptr;
        if (!bBound && m_createFallback) object = m_createFallback();
        m_bLibraryBound = bBound;
        m_bOwned = object != nullptr;
        m_object = object;
    }

    // The release protocol: take the object out (the holder is empty from here on), wait for
    // the calls that still hold it, pause, then call its Release.
    void ReleaseLocked() {
        Interface* object = m_object.exchange(nullptr);
        const bool bOwned = std::exchange(m_bOwned, false);
        m_bLibraryBound = false;
        if (object == nullptr || !bOwned) return;
        { std::unique_lock<std::shared_mutex> barrier(m_callLock); }
        GiveBack(object);
    }

    std::atomic<Interface*> m_object{nullptr};
    const DeviceLibraryNames m_names;
    const Fallback m_createFallback;
    platform::DynamicLibrarySystem& m_system;
    std::unique_ptr<DeviceLibraryLoader> m_pLoader;
    std::atomic<bool> m_bLibraryBound{false};
    bool m_bOwned = false;  // under m_bindLock

    // Held shared by every call through a lease, exclusively while an object is taken out.
    std::shared_mutex m_callLock;
    // Serialises binding, switching, release and attaching.
    std::mutex m_bindLock;
};

}  // namespace devices
