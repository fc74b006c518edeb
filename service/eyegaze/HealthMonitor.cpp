/*
 * Runs Check on a worker thread every period until it is stopped or StopRequested is set. Check
 * deals with a pending device switch first; otherwise it asks for the tracker's health and
 * restarts through the callback on a fault, or on a stall that RestartAfterStall judges to need
 * it. The stall state persists across passes so that repeated stalls can be recognised.
 */
#include "HealthMonitor.h"

#include "EyegazeRecords.h"
#include "ServiceState.h"
#include "TrackerKind.h"

HealthMonitor::HealthMonitor(TrackerDevices& devices, WatchDog& stallWatch,
                             const Calibration& calibration, Clock& clock, Restart restart,
                             std::chrono::milliseconds period)
    : m_devices(devices),
      m_stallWatch(stallWatch),
      m_calibration(calibration),
      m_clock(clock),
      m_restart(std::move(restart)),
      m_period(period) {}

HealthMonitor::~HealthMonitor() {
    Stop();
}

void HealthMonitor::Start() {
    m_thread.Start([this](const StopSignal& stop) {
        // A stopping service restarts nothing.
        while (!stop.WaitFor(m_period) && !StopRequested) Check();
    });
}

void HealthMonitor::Stop() {
    m_thread.Stop(kStopWait);
}

void HealthMonitor::Check() {
    if (m_devices.TakeSwitchPending()) {
        // A pending switch ends the pass without a health check. It restarts with a device switch
        // only when the active device is gone and the other one exists.
        if (!m_devices.IsPresent() && m_devices.HasOther()) m_restart(true);
        return;
    }
    switch (Ask()) {
        case Health::Fault:
            m_restart(false);
            break;
        case Health::Stalled:
            if (RestartAfterStall()) m_restart(false);
            break;
        case Health::Good:
            break;
    }
}

HealthMonitor::Health HealthMonitor::Ask() {
    if (m_calibration.IsCalibrating()) return Health::Good;
    const int kind = m_devices.Kind();
    if (kind == eSMING) return m_stallWatch.IsExpired() ? Health::Stalled : Health::Good;
    if (kind == eTobii) {
        bool bFault = false;
        const int result = m_devices.Control(eCtlQueryStatus, reinterpret_cast<intptr_t>(&bFault));
        if (result == kEyegazeFault && bFault) return Health::Fault;
    }
    return Health::Good;
}

bool HealthMonitor::RestartAfterStall() {
    const uint32_t now = m_clock.Now();
    const bool smiNg = m_devices.Kind() == eSMING;
    bool restart = false;
    // Example: a stall at 10000 ms and another at 50000 ms are 40000 apart, under 90000, so the
    // second one restarts without a reset or a status query.
    if (m_bStallSeen && TicksSince(m_uLastStall, now) < kStallRepeatMs) {
        restart = true;
    } else if (smiNg) {
        m_devices.Control(eCtlReset);
        bool bHealthy = false;
        m_devices.Control(eCtlQueryStatus, reinterpret_cast<intptr_t>(&bHealthy));
        restart = !bHealthy;
    }
    m_bStallSeen = true;
    m_uLastStall = now;
    // Re-arming the watchdog keeps the next pass from seeing the same expiry as a new stall.
    if (smiNg) {
        m_stallWatch.Enable(true);
        m_stallWatch.Kick();
    }
    return restart;
}
