// The tracker's time: the 32-bit millisecond tick count and sleeps. The monitors, the restart
// and the timers take it from here, so tests drive minutes of faults without waiting.
#pragma once

#include <chrono>
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t Now() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The system's tick count and real sleeps.
Clock& SystemClock();

// Milliseconds from `earlier` to `now` on the wrapping tick count.
inline uint32_t TicksSince(uint32_t earlier, uint32_t now) {
    return now - earlier;
}
