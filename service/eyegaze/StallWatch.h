// The SMI NG sample watchdog as the tracker uses it: armed while tracking, kicked by every
// gaze point, calibration point and sample, asked once a second whether it has expired.
#pragma once

#include "WatchDog.h"

class StallWatch {
public:
    virtual ~StallWatch() = default;
    virtual void Enable(bool on) = 0;
    virtual void Kick() = 0;
    virtual bool IsExpired() = 0;
};

// The service's WatchDog with the tracker's 30000 ms time-out.
class TrackerWatchDog final : public StallWatch {
public:
    static constexpr int32_t kTimeOutMS = 30000;

    TrackerWatchDog() { m_watchDog.m_iTimeOutMS = kTimeOutMS; }
    void Enable(bool on) override { m_watchDog.Enable(on); }
    void Kick() override { m_watchDog.Kick(); }
    bool IsExpired() override { return m_watchDog.IsExpired(); }

private:
    WatchDog m_watchDog;
};
