// The service's eye tracker: chooses the device, starts and stops tracking, watches the
// tracker's health, and turns the library's callbacks into tracking points, pointer movement
// and blink selections. Calibration, the tracker geometry and the diagnostics logs are further
// parts of it (Calibration, TrackerGeometry, DiagnosticsLog).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "BlinkSelection.h"
#include "CEyegazeLib.h"
#include "Calibration.h"
#include "CallbackRoute.h"
#include "CameraImage.h"
#include "Clock.h"
#include "DiagnosticsLog.h"
#include "EyeGazeEvents.h"
#include "GazeMessages.h"
#include "GazeSettings.h"
#include "HealthMonitor.h"
#include "PointerPath.h"
#include "PresenceMonitor.h"
#include "SampleRing.h"
#include "SleepPlatform.h"
#include "TickTimerTable.h"
#include "TrackerDevices.h"
#include "TrackerGeometry.h"
#include "TrackingPointPublisher.h"
#include "WatchDog.h"
#include "platform/DynamicLibraries.h"
#include "platform/Pointer.h"

// What the tracker works with. Every part left empty is the real one.
struct EyeTrackerEnvironment {
    Clock* pClock = nullptr;                  // SystemClock()
    platform::Pointer* pPointer = nullptr;    // platform::SystemPointer()
    SleepPlatform* pSleepPlatform = nullptr;  // none: sleep requests answer false
    EventSinkFactory openEventSink;           // OpenEyeGazeChannel
    // Where KVXEyegazeLib is loaded from: the system's loader.
    platform::DynamicLibrarySystem* pLibraries = nullptr;
    bool bTimerThread = true;  // counts the blink timer down every 50 ms
    std::chrono::milliseconds healthPeriod = HealthMonitor::kPeriod;
    std::chrono::milliseconds presencePeriod = PresenceMonitor::kPeriod;
    bool bCameraImages = true;  // creates the camera image shared memory
};

class EyeTracker final : private CallbackReceiver {
public:
    static constexpr std::chrono::milliseconds kRestartPause{500};
    // Samples offered to the tracking point publisher: one in this many.
    static constexpr uint32_t kSampleDecimation = 5;
    static constexpr const char16_t* kSleepReason = u"Velora: Eye tracking is preventing sleep.";
    // The SMI NG sample watchdog's time-out.
    static constexpr int32_t kStallTimeOutMS = 30000;

    // Binds nothing yet: that is Initialize's.
    explicit EyeTracker(EyeTrackerEnvironment environment = {});
    // Deinitialize().
    ~EyeTracker();
    EyeTracker(const EyeTracker&) = delete;
    EyeTracker& operator=(const EyeTracker&) = delete;

    // Service start ("Initializing EyeGaze library"): binds KVXEyegazeLib (an EyegazeGeneric
    // when it is absent), chooses the device, keeps the one whose hardware is connected,
    // refreshes presence and starts the presence monitor; opens the camera image exchange and
    // starts the timer thread. Runs once.
    void Initialize();
    // Service shutdown ("De-initializing EyeGaze library"): stops tracking if it runs, stops
    // every thread, disconnects a connected tracker and gives the devices back. Runs once,
    // after Initialize.
    void Deinitialize();

    // The internal selection channel starts and stops: the notification client connects to
    // "ov_internal_selection_comm.sock" and disconnects.
    void ConnectNotificationClient();
    void DisconnectNotificationClient();

    // Requests. StartTracking and SetPause answer nothing when no tracker is present.
    std::optional<bool> StartTracking();
    void StopTracking();
    bool IsTracking() const { return m_bTracking.load(); }
    bool IsHardwarePresent() const { return m_devices.IsPresent(); }
    std::optional<bool> SetPause(int32_t mode, PauseRegion region);
    int32_t GetUserId() const { return m_calibration.UserId(); }
    void SetUserId(int32_t userId) { m_calibration.SetUserId(userId); }
    int32_t GetSmoothingIndex() const { return m_settings.SmoothingIndex(); }
    // Indexes outside 1..21 are brought to the nearest end.
    void SetSmoothingIndex(int32_t index) { m_settings.SetSmoothingIndex(index); }
    int32_t GetSmoothingType() const { return m_settings.EyeAveragingMethod.load(); }
    void SetSmoothingType(int32_t type) { m_settings.EyeAveragingMethod.store(type); }
    int32_t GetSelectionType() const { return m_settings.m_iSelectionType.load(); }
    void SetSelectionType(int32_t type);
    int32_t GetBlinkDurationMin() const { return m_settings.m_iBlinkDurationMin.load(); }
    void SetBlinkDurationMin(int32_t milliseconds);
    int32_t GetBlinkDurationMax() const { return m_settings.m_iBlinkDurationMax.load(); }
    void SetBlinkDurationMax(int32_t milliseconds);
    void SetTryingToSleep(bool bTrying) { m_settings.m_bTryingToSleep.store(bTrying); }
    // The calibration requests (Calibration).
    std::optional<bool> StartCalibration() { return m_calibration.Start(); }
    void CalibrationPointReady() { m_calibration.PointReady(); }
    void StopCalibration() { m_calibration.Stop(); }
    QualityReply GetCalibrationQuality(const std::string& folder) {
        return m_calibration.Quality(folder);
    }
    int32_t GetCalibrationWhichEyes() const { return m_calibration.GetWhichEyes(); }
    void SetCalibrationWhichEyes(int32_t value) { m_calibration.SetWhichEyes(value); }
    int32_t GetNumCalibrationPoints() const { return m_calibration.GetNumPoints(); }
    void SetNumCalibrationPoints(int32_t count) { m_calibration.SetNumPoints(count); }

    // The start sequence (also run by a restart). Returns at once, true, while another start
    // runs or tracking is on; otherwise runs every step and returns true.
    bool RunStartSequence();
    // The stop sequence; does nothing unless tracking.
    void RunStopSequence();
    // The health monitor's restart: stop, pause, switch to the other device if asked, refresh
    // presence, start.
    void Restart(bool bSwitchDevice);
    // Keep-awake by the tracker itself where it can, else through the platform library.
    bool SetSleepPrevention(bool bOn);
    // Sends ePrmBlinkMin, ePrmBlinkMax and ePrmSelectionMode, in that order.
    void SelectionPush();

    // The library's callbacks (through CallbackRoute::Deliver).
    void OnTrackerCallback(int iType, intptr_t p1, intptr_t p2) override;

    struct Counters {
        uint64_t samples = 0;         // gaze samples received
        uint64_t ringDropped = 0;     // offered to the ring and dropped (busy or full)
        uint64_t pointerSkipped = 0;  // points skipped because the pointer path was busy
    };
    Counters GazeCounters() const;

    // The parts, for the service's other steps and for tests.
    TrackerDevices& Devices() { return m_devices; }
    GazeSettings& Settings() { return m_settings; }
    Calibration& CalibrationPart() { return m_calibration; }
    TrackerGeometry& Geometry() { return m_geometry; }
    HealthMonitor& Health() { return m_health; }
    DiagnosticsLog& Diagnostics() { return m_log; }
    WatchDog& StallWatchDog() { return m_stallWatch; }
    PresenceMonitor& Presence() { return m_presence; }
    TickTimerTable& Timers() { return m_timers; }
    BlinkSelection& Blink() { return m_blink; }
    SampleRing& Ring() { return m_ring; }
    TrackingPointPublisher& Publisher() { return m_publisher; }
    SendingClient& FeedClient() { return m_feed; }
    SendingClient& NotificationClient() { return m_notifier; }
    bool NeedsReconnect() const { return m_bNeedsReconnect.load(); }
    bool CallbackSeen() const { return m_bCallbackSeen.load(); }
    bool HasCameraImages() const { return m_camera != nullptr; }

private:
    void OnSample(const GazeSample& sample);
    AdvancedLogHeader AdvancedHeader() const;
    // The pointer path unless calibrating; false when it did not run.
    bool MovePointer(int32_t x, int32_t y);
    void PublishState(zds::orrel::EyeGazeEvent::Type type);
    int SetParameter(int iParameter, intptr_t value);
    void SendKindParameters();
    void StartDataFlow();
    void StopDataFlow();
    // Stop sequence steps 2 to 4, after the data flow has stopped.
    void FinishStop();

    Clock& m_clock;
    WatchDog m_stallWatch;
    platform::Pointer& m_pointer;
    NoSleepPlatform m_noSleepPlatform;
    SleepPlatform& m_sleepPlatform;
    EventSinkFactory m_openEventSink;
    const bool m_bTimerThread;
    const bool m_bCameraImages;
    bool m_bInitialized = false;
    bool m_bDeinitialized = false;

    TrackerDevices m_devices;
    GazeSettings m_settings;
    Calibration m_calibration;
    TrackerGeometry m_geometry;
    DiagnosticsLog m_log;

    std::atomic<bool> m_bNeedsReconnect{true};
    std::atomic<bool> m_bTracking{false};
    std::atomic<bool> m_bStarting{false};
    std::atomic<bool> m_bCallbackSeen{false};
    // One sequence (start, stop, the stop half of a restart) at a time.
    std::mutex m_flowLock;
    // Held around eCtlEnableData(0) and eCtlSetCallback(0).
    std::mutex m_dataLock;
    PowerRequestHandle m_hPowerRequest = nullptr;

    std::atomic<uint32_t> m_uSampleCounter{0};
    std::atomic<uint64_t> m_ringDropped{0};
    std::atomic<uint64_t> m_pointerSkipped{0};

    TickTimerTable m_timers;
    SendingClient m_feed;
    SendingClient m_notifier;
    std::unique_ptr<CameraImageExchange> m_camera;
    SampleRing m_ring;
    PointerPath m_pointerPath;
    BlinkSelection m_blink;

    // Threads last: they end before anything they use goes.
    TrackingPointPublisher m_publisher;
    PresenceMonitor m_presence;
    HealthMonitor m_health;
};
