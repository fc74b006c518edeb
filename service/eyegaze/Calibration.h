// Calibration as the tracking sequence and the gaze paths see it: the user whose calibration
// is loaded, the calibration parameters sent at every start, and the calibrating flag that
// holds the pointer still and the health check back. The calibration requests, their threads
// and files join here.
#pragma once

#include <atomic>
#include <cstdint>

#include "CEyegazeLib.h"
#include "EyegazeRecords.h"

class Calibration {
public:
    int32_t UserId() const { return m_iUserId.load(); }
    // Also where the calibration file names are computed again.
    void SetUserId(int32_t userId) { m_iUserId.store(userId); }

    bool IsCalibrating() const { return m_bCalibrating.load(); }

    // Start sequence step 5.
    void SendParameters(CEyegazeLib& /*device*/, int /*kind*/) {}
    // Start sequence step 7.
    void LoadUserCalibration(CEyegazeLib& /*device*/, int /*kind*/) {}
    // Callback type 8.
    void OnCalibrationPoint(const CalibrationPointRecord& /*point*/) {}

private:
    std::atomic<int32_t> m_iUserId{0};
    std::atomic<bool> m_bCalibrating{false};
};
