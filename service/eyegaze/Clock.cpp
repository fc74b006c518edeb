/*
 * Provides the Clock used outside tests: the platform tick count and real thread sleeps.
 */
#include "Clock.h"

#include <thread>

#include "platform/TickCount.h"

namespace {

class SystemTickClock final : public Clock {
public:
    uint32_t Now() override { return platform::GetTickCount(); }
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

Clock& SystemClock() {
    // Built once, on first use.
    static SystemTickClock clock;
    return clock;
}
