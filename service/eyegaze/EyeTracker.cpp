/*
 * Implements the eye tracker: the constructor wires each injected or system part, Initialize and
 * Deinitialize bracket the service's life, and StartTracking, StopTracking and Restart run the
 * start and stop sequences one at a time under m_flowLock. The sequences share m_bTracking,
 * m_bNeedsReconnect and m_bCallbackSeen with the library's callbacks. OnTrackerCallback sends each
 * callback to one part: gaze points to the pointer path, samples to the sample ring, the advanced
 * log and blink selection, and calibration points and camera images to their parts.
 */
#include "EyeTracker.h"

#include <utility>

#include "TrackerKind.h"
#include "localsocket/LocalSocketHub.h"

using zds::orrel::EyeGazeEvent;

namespace {

// StartDataFlow passes Deliver's address to eCtlSetCallback as an integer, so a change to
// Deliver's signature would otherwise go unseen until the library called it.
static_assert(std::is_same_v<decltype(&CallbackRoute::Deliver), TrackerCallback>,
              "the route's entry is the library's callback");

// ePrmSelectionMode for m_iSelectionType: 1 (blink) -> 2, 2 -> 1, others -> 0.
intptr_t SelectionMode(int32_t selectionType) {
    if (selectionType == 1) return 2;
    if (selectionType == 2) return 1;
    return 0;
}

template <class Record>
const Record* RecordAt(intptr_t address) {
    return reinterpret_cast<const Record*>(address);
}

}  // namespace

// Members are built in declaration order, so each part is built after the parts it is handed:
// m_clock before m_stallWatch's lambda, m_noSleepPlatform before m_sleepPlatform, m_devices before
// m_calibration and m_log, and m_timers before m_blink.
EyeTracker::EyeTracker(EyeTrackerEnvironment environment)
    : m_clock(environment.pClock ? *environment.pClock : SystemClock()),
      m_stallWatch([&clock = m_clock] { return clock.Now(); }),
      m_pointer(environment.pPointer ? *environment.pPointer : platform::SystemPointer()),
      m_sleepPlatform(environment.pSleepPlatform ? *environment.pSleepPlatform : m_noSleepPlatform),
      m_openEventSink(environment.openEventSink ? std::move(environment.openEventSink)
                                                : EventSinkFactory(OpenEyeGazeChannel)),
      m_bTimerThread(environment.bTimerThread),
      m_bCameraImages(environment.bCameraImages),
      m_devices(environment.pLibraries ? *environment.pLibraries
                                       : platform::SystemDynamicLibraries()),
      m_calibration(m_devices, m_openEventSink, m_pointer),
      m_log(&m_devices, [this] { return AdvancedHeader(); }),
      m_feed(LocalSocketFiles::kPosDataGen, kPositionQueueLimit),
      m_notifier(LocalSocketFiles::kInternalSelectionComm, 0),
      m_pointerPath(m_settings, m_pointer, m_log,
                    [this](int32_t x, int32_t y) { m_feed.Queue(MakePositionMessage(x, y)); }),
      m_blink(m_settings, m_pointer, m_timers,
              [this] {
                  // A blink selection made while the notification client is not sending is
                  // dropped, not queued.
                  if (m_notifier.IsSending()) m_notifier.Queue(MakeBlinkSelectionMessage());
              }),
      m_publisher(
          m_ring, m_openEventSink, [this] { return m_devices.Kind(); }, m_geometry),
      m_presence(m_devices, environment.presencePeriod),
      m_health(
          m_devices, m_stallWatch, m_calibration, m_clock,
          [this](bool bSwitchDevice) { Restart(bSwitchDevice); }, environment.healthPeriod) {
    // The watchdog is enabled only for eSMING in the start sequence, and only its life-showing
    // callbacks kick it.
    m_stallWatch.m_iTimeOutMS = kStallTimeOutMS;
}

EyeTracker::~EyeTracker() {
    Deinitialize();
}

void EyeTracker::Initialize() {
    // std::exchange returns the old flag, so a second call returns at once.
    if (std::exchange(m_bInitialized, true)) return;
    m_devices.Bind();
    m_devices.ChooseConnected();
    m_devices.RefreshPresence();
    m_presence.Start();
    if (m_bCameraImages) {
        m_camera = std::make_unique<CameraImageExchange>();
        // Without an open exchange m_camera stays null, and camera image callbacks are then
        // ignored.
        if (!m_camera->IsOpen()) m_camera.reset();
    }
    if (m_bTimerThread) m_timers.StartThread();
}

void EyeTracker::Deinitialize() {
    // Nothing happens before Initialize, and at most one call does the work, because the
    // destructor also calls this.
    if (!m_bInitialized || std::exchange(m_bDeinitialized, true)) return;
    // Stopped first, so that it does not start again what shutdown stops.
    m_health.Stop();
    // A running calibration is cancelled and its threads end before tracking stops.
    m_calibration.Shutdown();
    RunStopSequence();
    m_presence.Stop();
    CallbackRoute::Detach(this);
    m_publisher.Stop();
    // A thread that did not stop in time still uses the devices: it ends before they go.
    m_health.Join();
    m_presence.Join();
    m_publisher.Join();
    m_log.CloseAdvancedLog();
    // m_bNeedsReconnect is false only when the last start connected and no stop disconnected
    // since, for example after an SMI stop that only ended its stream; that tracker is
    // disconnected here.
    if (!m_bNeedsReconnect.load()) m_devices.Control(eCtlConnect, 0);
    m_camera.reset();
    m_timers.StopThread();
    m_devices.Release();
}

void EyeTracker::ConnectNotificationClient() {
    m_notifier.Connect();
}

void EyeTracker::DisconnectNotificationClient() {
    m_notifier.Disconnect();
}

std::optional<bool> EyeTracker::StartTracking() {
    PublishState(EyeGazeEvent::TRACKING_STARTING);
    if (!m_devices.IsPresent()) {
        m_devices.RefreshPresence();
        PublishState(EyeGazeEvent::TRACKING_START_FAILED);
        return std::nullopt;
    }
    const bool started = RunStartSequence();
    if (started) {
        SetParameter(ePrmParam27, 2);
        SelectionPush();
        SetParameter(ePrmParam35, 1);
        // The health monitor runs only after a successful start; StopTracking and Deinitialize
        // stop it first, so it cannot restart what they stop.
        m_health.Start();
    }
    PublishState(started ? EyeGazeEvent::TRACKING_STARTED : EyeGazeEvent::TRACKING_START_FAILED);
    return started;
}

void EyeTracker::StopTracking() {
    PublishState(EyeGazeEvent::TRACKING_STOPPING);
    // Stopped before the presence check, so even a failed stop leaves no monitor that could
    // restart tracking.
    m_health.Stop();
    if (!m_devices.IsPresent()) {
        PublishState(EyeGazeEvent::TRACKING_STOP_FAILED);
        return;
    }
    RunStopSequence();
    PublishState(EyeGazeEvent::TRACKING_STOPPED);
}

std::optional<bool> EyeTracker::SetPause(int32_t mode, PauseRegion region) {
    if (!m_devices.IsPresent()) return std::nullopt;
    return m_settings.SetPause(mode, region);
}

void EyeTracker::SetSelectionType(int32_t type) {
    m_settings.m_iSelectionType.store(type);
    SelectionPush();
}

void EyeTracker::SetBlinkDurationMin(int32_t milliseconds) {
    m_settings.m_iBlinkDurationMin.store(milliseconds);
    SelectionPush();
}

void EyeTracker::SetBlinkDurationMax(int32_t milliseconds) {
    m_settings.m_iBlinkDurationMax.store(milliseconds);
    SelectionPush();
}

bool EyeTracker::RunStartSequence() {
    // A second concurrent start returns true at once; the guard below clears the flag on every
    // return path, and m_flowLock then orders this start against stops and the stop half of a
    // restart.
    if (m_bStarting.exchange(true)) return true;
    struct StartingFlag {
        std::atomic<bool>& flag;
        ~StartingFlag() { flag.store(false); }
    } starting{m_bStarting};
    std::lock_guard<std::mutex> flow(m_flowLock);
    if (m_bTracking.load()) return true;

    const int kind = m_devices.Kind();
    m_devices.WithActive([&](CEyegazeLib& device) { m_log.EvaluateApiLogMarker(device, kind); });
    if (IsConnectedKind(kind) && m_devices.IsPresent()) {
        m_bCallbackSeen.store(false);
        // m_bNeedsReconnect starts true, so the first start connects, and later starts connect
        // again only after FinishStop disconnected.
        if (m_bNeedsReconnect.exchange(false)) {
            m_devices.Control(eCtlConnect, 1);
            // A reconnected SMI tracker needs its geometry again; one that only stopped its
            // stream keeps the last one.
            if (IsSmiKind(kind)) m_geometry.ForgetLastSmiGeometry();
        }
        if (IsSmiKind(kind)) m_devices.Control(eCtlStream, 1);
        if (kind == eSMING) m_stallWatch.Enable(true);
    }
    const platform::ScreenSize screen = m_pointer.PrimaryScreenSize();
    m_devices.WithActive(
        [&](CEyegazeLib& device) { m_geometry.Send(device, kind, m_devices.IsIs5(), screen); });
    // The order sends the kind's parameters, then calibration parameters, then the selection
    // settings, and loads the user's calibration last, all before data flows.
    SendKindParameters();
    m_devices.WithActive([&](CEyegazeLib& device) { m_calibration.SendParameters(device, kind); });
    SetParameter(ePrmParam27, 2);
    SelectionPush();
    SetParameter(ePrmParam35, 1);
    m_devices.WithActive(
        [&](CEyegazeLib& device) { m_calibration.LoadUserCalibration(device, kind); });
    StartDataFlow();
    SetSleepPrevention(true);
    m_bTracking.store(true);
    return true;
}

void EyeTracker::RunStopSequence() {
    std::lock_guard<std::mutex> flow(m_flowLock);
    if (!m_bTracking.load()) return;
    StopDataFlow();
    FinishStop();
}

void EyeTracker::Restart(bool bSwitchDevice) {
    {
        // The stop half runs under the lock, and the lock is released before the pause because
        // RunStartSequence takes it again; a restart publishes no state events.
        std::lock_guard<std::mutex> flow(m_flowLock);
        if (m_bTracking.load()) {
            StopDataFlow();
            FinishStop();
        }
    }
    m_clock.Sleep(kRestartPause);
    if (bSwitchDevice) m_devices.SwitchToOther();
    m_devices.RefreshPresence();
    m_presence.Start();
    RunStartSequence();
}

void EyeTracker::SendKindParameters() {
    // eSMI and eSMING differ only in ePrmStreamVariant (1 against 0); any other kind but eTobii
    // gets no kind parameters.
    switch (m_devices.Kind()) {
        case eTobii:
            SetParameter(ePrmParam30, 1);
            break;
        case eSMI:
            SetParameter(ePrmParam30, 1);
            SetParameter(ePrmStreamVariant, 1);
            break;
        case eSMING:
            SetParameter(ePrmParam30, 1);
            SetParameter(ePrmStreamVariant, 0);
            break;
        default:
            break;
    }
}

void EyeTracker::StartDataFlow() {
    m_log.StartMarkerThread();
    // The route is attached before the callback is registered, and data is enabled only when the
    // registration returns kEyegazeOk.
    CallbackRoute::Attach(this);
    if (m_devices.Control(eCtlSetCallback, reinterpret_cast<intptr_t>(&CallbackRoute::Deliver)) ==
        kEyegazeOk)
        m_devices.Control(eCtlEnableData, 1);
    m_feed.Connect();
    m_publisher.Start();
}

void EyeTracker::StopDataFlow() {
    {
        // Data is disabled before the callback is removed, and both happen under m_dataLock.
        std::lock_guard<std::mutex> data(m_dataLock);
        m_devices.Control(eCtlEnableData, 0);
        m_devices.Control(eCtlSetCallback, 0);
    }
    m_feed.Disconnect();
    m_publisher.Stop();
    // The marker thread stops before the advanced log closes, so it cannot open the log again
    // afterwards.
    m_log.StopMarkerThread();
    m_log.CloseAdvancedLog();
}

void EyeTracker::FinishStop() {
    const int kind = m_devices.Kind();
    // An SMI tracker that delivered callbacks since the start only stops its stream and stays
    // connected; every other case disconnects and marks a reconnect for the next start.
    if (kind == eSMI && m_bCallbackSeen.load()) {
        m_devices.Control(eCtlStream, 0);
    } else {
        m_bNeedsReconnect.store(true);
        m_devices.Control(eCtlConnect, 0);
    }
    if (kind == eSMING) m_stallWatch.Enable(false);
    m_bTracking.store(false);
    SetSleepPrevention(false);
}

bool EyeTracker::SetSleepPrevention(bool bOn) {
    // Only a Tobii tracker without connected standby, whose library answers kEyegazeOk to the
    // keep-awake query, keeps itself awake; everything else uses the sleep platform, whose default
    // answers false.
    if (m_devices.Kind() == eTobii && !m_sleepPlatform.SupportsConnectedStandby() &&
        m_devices.Control(eCtlQueryKeepAwake) == kEyegazeOk)
        return SetParameter(ePrmKeepAwake, bOn ? 1 : 0) == kEyegazeOk;
    return bOn ? m_sleepPlatform.PreventSleep(&m_hPowerRequest, kSleepReason)
               : m_sleepPlatform.AllowSleep(&m_hPowerRequest);
}

void EyeTracker::SelectionPush() {
    SetParameter(ePrmBlinkMin, m_settings.m_iBlinkDurationMin.load());
    SetParameter(ePrmBlinkMax, m_settings.m_iBlinkDurationMax.load());
    SetParameter(ePrmSelectionMode, SelectionMode(m_settings.m_iSelectionType.load()));
}

int EyeTracker::SetParameter(int iParameter, intptr_t value) {
    return m_devices.Control(eCtlSetParameter, iParameter, value);
}

void EyeTracker::PublishState(EyeGazeEvent::Type type) {
    PublishStateEvent(m_openEventSink, type);
}

void EyeTracker::OnTrackerCallback(int iType, intptr_t p1, intptr_t p2) {
    // Set on every callback type; FinishStop reads it to choose between stopping the stream and
    // disconnecting.
    m_bCallbackSeen.store(true, std::memory_order_relaxed);
    const bool showsLife =
        iType == eEvtGazePoint || iType == eEvtCalibrationPoint || iType == eEvtGazeSample;
    if (showsLife && m_devices.Kind() == eSMING) m_stallWatch.Kick();
    switch (iType) {
        case eEvtGazePoint:
            // p1 and p2 carry the gaze point's x and y.
            MovePointer(static_cast<int32_t>(p1), static_cast<int32_t>(p2));
            break;
        case eEvtBlinkSelection:
            m_blink.Click();
            break;
        case eEvtCameraImage:
            if (m_camera && p1 != 0)
                m_camera->Offer(*RecordAt<CameraImageRecord>(p1), static_cast<int>(p2));
            break;
        case eEvtCalibrationPoint:
            if (p1 != 0) m_calibration.OnCalibrationPoint(*RecordAt<CalibrationPointRecord>(p1));
            break;
        case eEvtGazeSample:
            if (p1 != 0) OnSample(*RecordAt<GazeSample>(p1));
            break;
        default:
            break;
    }
}

void EyeTracker::OnSample(const GazeSample& sample) {
    // The old counter value is tested, so samples 0, 5, 10 and so on are offered; a failed TryPush
    // is counted as dropped.
    if (m_uSampleCounter.fetch_add(1, std::memory_order_relaxed) % kSampleDecimation == 0 &&
        !m_ring.TryPush(sample))
        m_ringDropped.fetch_add(1, std::memory_order_relaxed);
    // Every sample starts a log line, valid or not.
    m_log.BeginSampleLine(sample);
    bool written = false;
    if (sample.bValid != 0) {
        m_blink.OnValidSample();
        written = MovePointer(sample.iGazeX, sample.iGazeY);
    } else {
        m_blink.OnInvalidSample();
    }
    // A sample the pointer path took is written by it, after its fields.
    if (!written) m_log.WriteLine();
}

bool EyeTracker::MovePointer(int32_t x, int32_t y) {
    // A point during calibration is not counted as skipped.
    if (m_calibration.IsCalibrating()) return false;
    if (m_pointerPath.Run(x, y)) return true;
    m_pointerSkipped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

AdvancedLogHeader EyeTracker::AdvancedHeader() const {
    AdvancedLogHeader h;
    h.calibration = m_calibration.Settings();
    // Tobii uses its own point count; every other kind uses the SMI count.
    h.iPointCount = m_devices.Kind() == eTobii ? h.calibration.m_iNumCalibrationPointsTobii
                                               : h.calibration.m_iNumCalibrationPointsSMI;
    h.lastSmi = m_geometry.LastSmiGeometry();
    h.m_iSelectionType = m_settings.m_iSelectionType.load();
    h.m_iBlinkDurationMin = m_settings.m_iBlinkDurationMin.load();
    h.m_iBlinkDurationMax = m_settings.m_iBlinkDurationMax.load();
    // The window the smoothing index maps to, not the index itself.
    h.EyeRawAveraging = m_settings.SmoothingWindow();
    h.EyeAveragingMethod = m_settings.EyeAveragingMethod.load();
    h.EyeFixationWindowX = m_settings.EyeFixationWindowX.load();
    h.EyeFixationWindowY = m_settings.EyeFixationWindowY.load();
    return h;
}

EyeTracker::Counters EyeTracker::GazeCounters() const {
    // Each counter is read on its own, so the three values can come from slightly different
    // moments.
    return {m_uSampleCounter.load(), m_ringDropped.load(), m_pointerSkipped.load()};
}
