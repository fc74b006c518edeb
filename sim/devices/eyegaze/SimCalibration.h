// The simulated tracker's calibration: eCtlCalibrate shows the configured number of targets one
// after the other (callback type 8, repeated while a target stays) and returns when the last one
// was accepted (eCtlAcceptPoint), when it is cancelled (eCtlCancelCalibration) or when it is told
// to fail. A finished calibration answers eCtlQueryCalibrationResult (Tobii: result points; SMI:
// four deviations and a 24-bit picture in BMP row order) and is written to and read from real
// files (eCtlSaveCalibration, eCtlLoadCalibration), so that it survives a restart.
//
// Keys (a secondary device's carry its prefix): see docs/simulated-devices.md, "Calibration".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EyegazeRecords.h"
#include "GazeScene.h"
#include "sim/Control.h"

namespace sim_eyegaze {

// Which simulated tracker calibrates: where its files go and what its results look like.
enum class CalibrationKind { Tobii, Smi, SmiNg };

// Answers of the calibration codes beyond 0.
inline constexpr int kCalibrationBusy = -1;       // a calibration already runs
inline constexpr int kCalibrationCancelled = -2;  // eCtlCancelCalibration ended it
inline constexpr int kCalibrationFailed = -4;     // told to fail, or nothing to answer
// eCtlQueryLastError after a failed load.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorBadFile = 13;

// A finished calibration: the targets and where each eye looked (0..1 of the screen).
struct CalibrationResult {
    std::vector<TobiiCalibrationPoint> points;
    double deviations[4] = {0.0, 0.0, 0.0, 0.0};  // SMI: left x, left y, right x, right y
};

// The text form of a calibration file (also the form of an entry of the SMI NG store).
std::string CalibrationText(const CalibrationResult& result);
std::optional<CalibrationResult> ParseCalibrationText(const std::string& text);

// The 24-bit picture of a result (blue, green, red), its top row first, rows padded to 4 bytes.
std::vector<uint8_t> CalibrationPicture(const CalibrationResult& result, int width, int height);

// The targets of a calibration of `count` points over `areaPercent` of the screen, in the order
// shown: the centre, the corners, the edges' middles (up to 9), a grid beyond.
std::vector<CalibrationPointRecord> CalibrationTargets(int count, int areaPercent,
                                                       ScreenPixels screen);

class SimCalibration {
public:
    using CallbackSource = std::function<TrackerCallback()>;
    using ScreenSource = std::function<ScreenPixels()>;

    SimCalibration(sim::Control& control, std::string keyPrefix, CalibrationKind kind,
                   CallbackSource callback, ScreenSource screen);
    ~SimCalibration();

    // ePrmPointCount, ePrmWhichEyes, ePrmArea, ePrmPointStep.
    void ParameterSet(int iParameter, intptr_t value);
    // The calibration codes.
    int Control(int iCode, intptr_t a, intptr_t b);
    int LastError() const;
    // "none", or where the calibration in effect came from and its size, for the command
    // "calibration": "calibrated 5 points", "loaded /path/CalData.0.tcal 5 points".
    std::string Describe() const;
    // Where a bare file name (the SMI kinds) is kept.
    std::string ResolvePath(const std::string& path) const;

private:
    int Calibrate();
    int AcceptPoint();
    int Cancel();
    int QueryProgress(intptr_t a);
    int QueryResult(intptr_t a, intptr_t b);
    int Save(const char* path);
    int Load(const char* path);
    CalibrationResult MakeResult(const std::vector<CalibrationPointRecord>& targets,
                                 ScreenPixels screen) const;
    int Setting(const std::string& key, int defaultValue);

    sim::Control& m_control;
    std::string m_prefix;
    CalibrationKind m_kind;
    CallbackSource m_callback;
    ScreenSource m_screen;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pointCount = 5;
    int m_whichEyes = 0;
    int m_area = 100;
    int m_pointStep = 0;
    bool m_bRunning = false;
    bool m_bCancelled = false;
    int m_current = 0;   // index of the target shown, 0 when none
    int m_accepted = 0;  // index of the last target accepted
    int m_lastError = 0;
    std::optional<CalibrationResult> m_result;
    std::string m_source;  // "calibrated" or "loaded <path>"
    std::vector<uint8_t> m_picture;
    SmiCalibrationImage m_image{};
};

}  // namespace sim_eyegaze
