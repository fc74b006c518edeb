#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace local_socket {

// Wakes a consumer as soon as a receive thread has queued a message, so relays and readers
// do not have to poll receive queues on a fixed period. Usage without lost wake-ups:
//   auto seen = notifier.sequence(); drain the queues; notifier.waitChanged(seen, 10ms);
class MessageNotifier {
public:
    void notify() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_sequence;
        }
        m_changed.notify_all();
    }

    uint64_t sequence() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sequence;
    }

    // True when the sequence moved past `seen` before the timeout.
    bool waitChanged(uint64_t seen, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_sequence != seen; });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_sequence = 0;
};

}  // namespace local_socket
