// Watches a running tracker once a second and restarts tracking when the tracker reports a
// fault, stops delivering data, or when the other device has appeared while the active one is
// gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "Calibration.h"
#include "Clock.h"
#include "TrackerDevices.h"
#include "WatchDog.h"
#include "WorkerThread.h"

class HealthMonitor {
public:
    static constexpr std::chrono::milliseconds kPeriod{1000};
    static constexpr std::chrono::milliseconds kStopWait{5000};
    // A second stall within this time restarts without asking the tracker.
    static constexpr uint32_t kStallRepeatMs = 90000;

    enum class Health { Good, Fault, Stalled };

    // Restarts tracking; the argument tells to switch to the other device on the way.
    using Restart = std::function<void(bool bSwitchDevice)>;

    // `stallWatch` is the SMI NG sample watchdog.
    HealthMonitor(TrackerDevices& devices, WatchDog& stallWatch, const Calibration& calibration,
                  Clock& clock, Restart restart, std::chrono::milliseconds period = kPeriod);
    ~HealthMonitor();

    // Starts the thread unless it runs.
    void Start();
    // Asks the thread to stop and waits up to 5000 ms.
    void Stop();
    bool IsRunning() const { return m_thread.IsRunning(); }
    // Waits until no thread of this part runs any more (also one that did not stop in time).
    void Join() { m_thread.Join(); }

    // One pass of the thread.
    void Check();
    // The health check: nothing is wrong while calibrating; an SMI NG tracker whose sample
    // watchdog expired has stalled; a Tobii tracker that answers its status with -5 and the
    // flag set has a fault.
    Health Ask();

private:
    // Whether a stall calls for a restart; remembers it and arms the watchdog again.
    bool RestartAfterStall();

    TrackerDevices& m_devices;
    WatchDog& m_stallWatch;
    const Calibration& m_calibration;
    Clock& m_clock;
    Restart m_restart;
    const std::chrono::milliseconds m_period;
    bool m_bStallSeen = false;
    uint32_t m_uLastStall = 0;
    WorkerThread m_thread;
};
