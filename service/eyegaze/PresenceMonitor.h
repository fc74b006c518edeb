// Refreshes the tracker's presence every 10 seconds, so that a tracker plugged in later, or a
// second device that appears, is noticed.
#pragma once

#include <chrono>

#include "ServiceState.h"
#include "TrackerDevices.h"
#include "WorkerThread.h"

class PresenceMonitor {
public:
    static constexpr std::chrono::milliseconds kPeriod{10000};
    static constexpr std::chrono::milliseconds kStopWait{5000};

    explicit PresenceMonitor(TrackerDevices& devices, std::chrono::milliseconds period = kPeriod)
        : m_devices(devices), m_period(period) {}

    // Starts the thread unless it runs.
    void Start() {
        m_thread.Start([this](const StopSignal& stop) {
            while (!stop.WaitFor(m_period) && !StopRequested) m_devices.RefreshPresence();
        });
    }
    void Stop() { m_thread.Stop(kStopWait); }
    bool IsRunning() const { return m_thread.IsRunning(); }
    // Waits until no thread of this part runs any more (also one that did not stop in time).
    void Join() { m_thread.Join(); }

private:
    TrackerDevices& m_devices;
    const std::chrono::milliseconds m_period;
    WorkerThread m_thread;
};
