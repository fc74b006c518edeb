// The hand-over of gaze samples from the library's callback to the tracking point publisher:
// eight slots, of which seven can hold samples. The callback side never waits: it only tries
// the lock and drops the sample when the lock is taken or the ring is full.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "EyegazeRecords.h"

class SampleRing {
public:
    static constexpr size_t kSlots = 8;

    // Producer (the library callback): copies the sample unless the lock is taken or the ring
    // is full; signals the consumer either way once it had the lock. False when dropped.
    bool TryPush(const GazeSample& sample);

    // Stopper: empties the ring and leaves only the stop marker in it. Waits for the lock, so
    // a stop never depends on winning it against the callback.
    void ReplaceWithStopMarker();
    void Clear();

    // Consumer: waits up to `timeout` for the producer's signal; true when signalled.
    bool WaitForSamples(std::chrono::milliseconds timeout);
    // Takes the oldest sample; false when empty. Taking the last one resets the signal.
    bool TryTake(GazeSample& sample);

    size_t Size() const;

    // A sample whose first two 32-bit words are both all ones.
    static bool IsStopMarker(const GazeSample& sample);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_bSignalled = false;  // auto-reset: cleared when the consumer empties the ring
    std::array<GazeSample, kSlots> m_slots{};
    size_t m_read = 0;
    size_t m_write = 0;
};
