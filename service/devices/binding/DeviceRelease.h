// Giving a device object back: the one release protocol for library objects and fallbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace devices {

// Time a caller that has just read the old pointer gets to finish before the object goes.
inline constexpr std::chrono::milliseconds kReleasePause{10};

template <class Interface>
Interface* TakeOutOfHolder(Interface*& slot) {
    return std::exchange(slot, nullptr);
}

template <class Interface>
Interface* TakeOutOfHolder(std::atomic<Interface*>& slot) {
    return slot.exchange(nullptr);
}

// Takes the object out of the holder (the holder is empty from here on), lets callers that
// read the old pointer finish (waitForCallers, then the pause), then calls the object's
// Release. The slot is a plain or atomic pointer. Does nothing for an empty slot.
template <class Slot, class WaitForCallers>
void ReleaseDeviceObject(Slot& slot, WaitForCallers&& waitForCallers) {
    auto* object = TakeOutOfHolder(slot);
    if (object == nullptr) return;
    waitForCallers();
    std::this_thread::sleep_for(kReleasePause);
    object->Release();
}

template <class Slot>
void ReleaseDeviceObject(Slot& slot) {
    ReleaseDeviceObject(slot, [] {});
}

}  // namespace devices
