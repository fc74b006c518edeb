/*
 * Hands gaze samples from a producer that never blocks to a waiting consumer, through an
 * eight-slot ring under one mutex. One slot always stays unused, so equal read and write indices
 * mean empty. The signal flag is set by pushes and by the stop marker, and only TryTake clears it,
 * when it finds or leaves the ring empty.
 */
#include "SampleRing.h"

#include <cstdint>
#include <cstring>

bool SampleRing::TryPush(const GazeSample& sample) {
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    // With kSlots 8, a write index of 7 and a read index of 0 give next 0, so the ring counts as
    // full at seven samples.
    const size_t next = (m_write + 1) % kSlots;
    const bool full = next == m_read;
    if (!full) {
        m_slots[m_write] = sample;
        m_write = next;
    }
    m_bSignalled = true;
    guard.unlock();
    // The consumer is notified after the unlock, so when it wakes it can take the lock at once.
    m_signal.notify_one();
    return !full;
}

void SampleRing::ReplaceWithStopMarker() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::memset(&m_slots[0], 0xFF, sizeof(GazeSample));
        m_read = 0;
        // Read 0 and write 1 make Size() answer 1, so the marker in slot 0 is the only sample
        // left.
        m_write = 1;
        m_bSignalled = true;
    }
    m_signal.notify_one();
}

void SampleRing::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_read = m_write;
}

bool SampleRing::WaitForSamples(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_signal.wait_for(guard, timeout, [&] { return m_bSignalled; });
}

bool SampleRing::TryTake(GazeSample& sample) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_read == m_write) {
        m_bSignalled = false;
        return false;
    }
    sample = m_slots[m_read];
    m_read = (m_read + 1) % kSlots;
    if (m_read == m_write) m_bSignalled = false;
    return true;
}

size_t SampleRing::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return (m_write + kSlots - m_read) % kSlots;
}

bool SampleRing::IsStopMarker(const GazeSample& sample) {
    uint32_t words[2];
    std::memcpy(words, &sample, sizeof(words));
    return words[0] == 0xFFFFFFFFu && words[1] == 0xFFFFFFFFu;
}
