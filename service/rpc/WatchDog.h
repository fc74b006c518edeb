#pragma once

#include <cstdint>
#include <mutex>

// Tells its owner that a supervised activity has shown no life for longer than the time-out.
class WatchDog {
public:
    WatchDog() = default;
    ~WatchDog();
    WatchDog(const WatchDog&) = delete;
    WatchDog& operator=(const WatchDog&) = delete;

    void Enable(bool on);
    void Kick();
    bool IsExpired();

    // Set by the owner before the first use.
    int32_t m_iTimeOutMS = 0;

private:
    bool m_bArmed = false;
    uint32_t m_uStart = 0xFFFFFFFF;
    std::mutex m_lock;
};

// The expiry test on raw ticks; the unsigned difference is right across the counter's wrap.
bool WatchDogElapsed(uint32_t start, uint32_t now, int32_t timeOutMs);
