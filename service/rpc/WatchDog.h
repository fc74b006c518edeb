#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

// Tells its owner that a supervised activity has shown no life for longer than the time-out.
class WatchDog {
public:
    // Where the milliseconds come from: the system's tick count, or the owner's clock.
    using TickSource = std::function<uint32_t()>;

    explicit WatchDog(TickSource tickCount = DefaultTickSource());
    ~WatchDog();
    WatchDog(const WatchDog&) = delete;
    WatchDog& operator=(const WatchDog&) = delete;

    void Enable(bool on);
    void Kick();
    bool IsExpired();

    // Set by the owner before the first use.
    int32_t m_iTimeOutMS = 0;

private:
    static TickSource DefaultTickSource();

    const TickSource m_tickCount;
    bool m_bArmed = false;
    uint32_t m_uStart = 0xFFFFFFFF;
    std::mutex m_lock;
};

// The expiry test on raw ticks; the unsigned difference is right across the counter's wrap.
bool WatchDogElapsed(uint32_t start, uint32_t now, int32_t timeOutMs);
