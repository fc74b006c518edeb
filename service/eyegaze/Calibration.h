// Calibration: the calibration requests and their threads, the calibration events, the
// parameters sent before each calibration and tracking start, the per-user calibration files
// and the default calibrations, and the quality picture with its text. The calibrating flag
// also holds the pointer still and the health check back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CEyegazeLib.h"
#include "EyeGazeEvents.h"
#include "EyegazeRecords.h"
#include "TrackerDevices.h"
#include "platform/Pointer.h"

// The calibration settings as the advanced log reports them.
struct CalibrationSettings {
    int32_t EyeCalArea = 100;
    int32_t m_iNumCalibrationPointsSMI = 5;
    int32_t m_iNumCalibrationPointsTobii = 5;
    int32_t EyeCalSize = 30;
    int32_t EyeCalStep = 0;
    int32_t EyeCalFgBrightness = 160;
    int32_t EyeCalBgBrightness = 195;
    int32_t m_iCalibrationWhichEyesSMI = 4;
    int32_t m_iCalibrationWhichEyesTobii = 0;
    int32_t EyeCalStimulus = 1;
};

// What a quality request answers.
struct QualityReply {
    enum Kind { Text, Absent, NotAFolder } kind = Text;
    std::string text;
};

class Calibration {
public:
    static constexpr std::chrono::milliseconds kParameterPause{250};
    static constexpr std::chrono::milliseconds kCentrePointTime{2000};
    static constexpr std::chrono::milliseconds kPointReadyPause{750};
    static constexpr std::chrono::milliseconds kFirstPointExtraPause{500};
    // Result points the Tobii quality request takes at most.
    static constexpr int32_t kMaxResultPoints = 128;
    // Point-ready and stop threads alive at once, at most (point-ready requests beyond it are
    // dropped; a stop always runs).
    static constexpr size_t kMaxHelperThreads = 16;

    using LocalTimeSource = std::function<std::tm()>;

    Calibration(TrackerDevices& devices, const EventSinkFactory& openSink,
                platform::Pointer& pointer);
    // Shutdown().
    ~Calibration();
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;

    int32_t UserId() const { return m_iUserId.load(); }
    // Also where the calibration file names are computed again.
    void SetUserId(int32_t userId);

    bool IsCalibrating() const { return m_bCalibrating.load(); }

    // Start sequence step 5, and before each calibration.
    void SendParameters(CEyegazeLib& device, int kind);
    // Start sequence step 7, and after a failed calibration.
    void LoadUserCalibration(CEyegazeLib& device, int kind);
    // Callback type 8.
    void OnCalibrationPoint(const CalibrationPointRecord& point);

    // The requests. Start and Quality answer nothing (Absent) when no tracker is present.
    std::optional<bool> Start();
    void PointReady();
    void Stop();
    QualityReply Quality(const std::string& folder);
    int32_t GetWhichEyes() const;
    void SetWhichEyes(int32_t clientValue);
    int32_t GetNumPoints() const;
    void SetNumPoints(int32_t count);

    // Service shutdown: cancels a running calibration and waits for every calibration thread.
    void Shutdown();

    // The files of the current user, and the default calibrations.
    std::string SmiUserName() const;
    std::string TobiiUserPath() const;
    std::string DefaultCalibrationPath(bool bIs5) const;

    CalibrationSettings Settings() const;
    bool IsCalibrationValid() const { return m_bValid.load(); }
    // Tests fix the local time of the picture names.
    void SetLocalTimeSource(LocalTimeSource source) { m_localTime = std::move(source); }

private:
    // The calibration thread's work on one device; its result.
    bool RunCalibration(CEyegazeLib& device, int kind);
    void Finish(int kind, int32_t pointCount);
    bool LoadDefaultCalibration(CEyegazeLib& device);
    void AutomaticSmiCalibration(CEyegazeLib& device, int kind);
    bool CalibrationExists(int kind) const;
    void ReloadUserCalibration(int kind);
    void PointReadyWork();
    void PublishPoint(int32_t index, int32_t x, int32_t y);
    void PublishEnd(zds::orrel::EyeGazeEvent::Type type);
    // Runs `work` on a thread of its own (point ready, stop); they are joined at shutdown.
    void RunOnHelperThread(std::function<void()> work, bool bPointReady);
    void JoinCalibrationThreads();
    void QualityForKind(int kind, const std::string& folder);

    TrackerDevices& m_devices;
    const EventSinkFactory& m_openSink;
    platform::Pointer& m_pointer;
    LocalTimeSource m_localTime;

    std::atomic<int32_t> m_iUserId{0};
    std::atomic<int32_t> m_iNumCalibrationPointsSMI{5};
    std::atomic<int32_t> m_iNumCalibrationPointsTobii{5};
    std::atomic<int32_t> m_iCalibrationWhichEyesSMI{4};
    std::atomic<int32_t> m_iCalibrationWhichEyesTobii{0};
    std::atomic<int32_t> EyeCalSize{30};
    std::atomic<int32_t> EyeCalArea{100};
    std::atomic<int32_t> EyeCalStep{0};
    const int32_t EyeCalStimulus = 1;
    const int32_t EyeCalFgBrightness = 160;
    const int32_t EyeCalBgBrightness = 195;

    std::atomic<bool> m_bCalibrating{false};
    std::atomic<bool> m_bCancelled{false};
    std::atomic<bool> m_bSucceeded{false};
    std::atomic<int32_t> m_iLastPointIndex{-1000};
    std::atomic<bool> m_bValid{false};
    std::atomic<bool> m_bQualityProduced{false};
    std::atomic<bool> m_bShuttingDown{false};

    // The quality request's state (the eye-gaze worker serves it, one at a time).
    std::mutex m_qualityLock;
    std::string m_qualityText;
    double m_deviations[4] = {0.0, 0.0, 0.0, 0.0};

    std::mutex m_threadLock;
    std::thread m_calibrationThread;  // joined by the finishing thread
    std::thread m_finishingThread;
    struct Helper {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Helper> m_helpers;
};
