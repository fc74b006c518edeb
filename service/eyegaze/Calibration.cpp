/*
 * Drives eye-tracker calibration for Tobii and SMI-kind devices: it sends parameters, runs the
 * calibration, saves or reloads the user's calibration, and publishes point and end events to a
 * sink. Start launches a calibration thread and a finishing thread; the finishing thread joins the
 * calibration thread and then calls Finish. PointReady and Stop run on helper threads kept in
 * m_helpers. m_threadLock guards all of these threads, and Shutdown joins them. Atomic flags for
 * calibrating, cancelled, succeeded, valid, quality-produced and shutting-down carry state between
 * the threads. Quality reads the device's result, writes a quality picture into a client folder,
 * and caches the text until a new calibration or load clears it.
 */
#include "Calibration.h"

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <vector>

#include "AssertionReport.h"
#include "CalibrationPicture.h"
#include "CalibrationRules.h"
#include "Log.h"
#include "TrackerKind.h"
#include "platform/KnownFolders.h"

using zds::orrel::EyeGazeEvent;
namespace fs = std::filesystem;
namespace rules = calibration_rules;

namespace {

constexpr const char* kTobiiFolder = "/Tobii/Calibrations/";
constexpr const char* kSmiFolder = "/SMI/iView X/";
constexpr const char* kSmiNgStore = "/SMI/iViewNG/GazeCorrectionDataStorage.xml";
// The environment reference in these paths is expanded once, in DefaultCalibrationPath, and kept
// in function statics for the rest of the process.
constexpr const char* kDefaultIs4 = "%SYSTEMROOT%/OEM/config/DefaultTDVCalibration.tcal";
constexpr const char* kDefaultIs5 = "%SYSTEMROOT%/OEM/config/DefaultTDVCalibration.IS5.tcal";

// The length check runs first, so an overlong path counts as absent without touching the
// filesystem. The error_code overload turns filesystem errors into false instead of exceptions.
bool FileExists(const std::string& path) {
    std::error_code error;
    return rules::FitsPathLimit(path) && fs::is_regular_file(path, error);
}

// localtime_r fills a local struct rather than a shared static one, so concurrent callers do not
// overwrite each other. m_localTime holds this function and supplies the time used in
// quality-picture names.
std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The folder is a client's: of its files only earlier quality pictures go; other files,
// sub-folders and failures are left alone. An empty folder text names no folder.
void DeleteQualityPicturesIn(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return;
    // With the error_code overload, a folder that cannot be opened gives an empty range, so the
    // loop simply does nothing.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) &&
            rules::IsQualityPictureName(entry.path().filename().string()))
            fs::remove(entry.path(), ignored);
    }
}

// Example: "a/b" and "a/b/" with "x.png" both give "a/b/x.png".
std::string InFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The result is checked again with is_directory because create_directories returns false when it
// created nothing, for example when another process made the folder first.
bool CreateFolder(const std::string& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return true;
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

}  // namespace

Calibration::Calibration(TrackerDevices& devices, const EventSinkFactory& openSink,
                         platform::Pointer& pointer)
    : m_devices(devices), m_openSink(openSink), m_pointer(pointer), m_localTime(LocalNow) {}

// Shutdown cancels any running calibration and joins every thread before the members those threads
// use are destroyed.
Calibration::~Calibration() {
    Shutdown();
}

void Calibration::SetUserId(int32_t userId) {
    m_iUserId.store(userId);
}

std::string Calibration::SmiUserName() const {
    return rules::UserFileName(rules::kSmiNameTemplate, m_iUserId.load());
}

// The folder is created here as a side effect, so that a later save or copy to this path has
// somewhere to go. A failure to create it is not checked.
std::string Calibration::TobiiUserPath() const {
    const std::string folder = platform::RoamingAppDataFolder() + kTobiiFolder;
    CreateFolder(folder);
    return folder + rules::UserFileName(rules::kTobiiNameTemplate, m_iUserId.load());
}

// The function statics are initialised once, and that initialisation is thread-safe, so concurrent
// callers share one expansion.
std::string Calibration::DefaultCalibrationPath(bool bIs5) const {
    static const std::string is4 = platform::ExpandEnvironmentStrings(kDefaultIs4);
    static const std::string is5 = platform::ExpandEnvironmentStrings(kDefaultIs5);
    return bIs5 ? is5 : is4;
}

CalibrationSettings Calibration::Settings() const {
    CalibrationSettings s;
    s.EyeCalArea = EyeCalArea.load();
    s.m_iNumCalibrationPointsSMI = m_iNumCalibrationPointsSMI.load();
    s.m_iNumCalibrationPointsTobii = m_iNumCalibrationPointsTobii.load();
    s.EyeCalSize = EyeCalSize.load();
    s.EyeCalStep = EyeCalStep.load();
    s.EyeCalFgBrightness = EyeCalFgBrightness;
    s.EyeCalBgBrightness = EyeCalBgBrightness;
    s.m_iCalibrationWhichEyesSMI = m_iCalibrationWhichEyesSMI.load();
    s.m_iCalibrationWhichEyesTobii = m_iCalibrationWhichEyesTobii.load();
    s.EyeCalStimulus = EyeCalStimulus;
    return s;
}

// The area is floored at 25: 10 becomes 25 and 60 stays 60. A kind that is neither Tobii nor SMI
// gets only the target size.
void Calibration::SendParameters(CEyegazeLib& device, int kind) {
    auto set = [&](int parameter, intptr_t value) {
        device.Control(eCtlSetParameter, parameter, value);
    };
    set(ePrmTargetSize, EyeCalSize.load());
    const int32_t area = std::max(25, EyeCalArea.load());
    if (kind == eTobii) {
        set(ePrmWhichEyes, rules::NormaliseTobiiEyeCode(m_iCalibrationWhichEyesTobii.load()));
        set(ePrmPointCount, m_iNumCalibrationPointsTobii.load());
        set(ePrmArea, area);
        set(ePrmPresentation, 0);
        set(ePrmPointStep, 0);
    } else if (IsSmiKind(kind)) {
        set(ePrmWhichEyes, rules::NormaliseSmiEyeCode(m_iCalibrationWhichEyesSMI.load()));
        set(ePrmAutoAccept, 0);
        set(ePrmPointCount, m_iNumCalibrationPointsSMI.load());
        set(ePrmArea, area);
        set(ePrmPresentation, 0);
        set(ePrmPointStep, 0);
    }
}

// For SMING the user's calibration exists only if the XML store has an Entry whose name attribute
// equals the SMI user name. A missing file, a parse failure or a missing root element all give
// false.
bool Calibration::CalibrationExists(int kind) const {
    if (kind == eTobii) return FileExists(TobiiUserPath());
    if (kind == eSMI) return FileExists(platform::ProgramDataFolder() + kSmiFolder + SmiUserName());
    if (kind == eSMING) {
        const std::string store = platform::LocalAppDataFolder() + kSmiNgStore;
        if (!FileExists(store)) return false;
        pugi::xml_document document;
        if (!document.load_file(store.c_str())) return false;
        const pugi::xml_node root = document.child("GazeCorrectionDataStorage");
        if (!root) return false;
        const std::string name = SmiUserName();
        for (const pugi::xml_node entry : root.children("Entry"))
            if (name == entry.attribute("name").value()) return true;
        return false;
    }
    return false;
}

// SMI kinds pass the user name rather than a file path. The valid and quality flags are cleared
// before loading, so Quality does not report on the previous calibration. A successful load
// returns at once. For plain SMI, a missing file or a failed load falls through to an automatic
// calibration.
void Calibration::LoadUserCalibration(CEyegazeLib& device, int kind) {
    std::string path;
    if (kind == eTobii) path = TobiiUserPath();
    if (IsSmiKind(kind)) path = SmiUserName();
    if (CalibrationExists(kind)) {
        m_bValid.store(false);
        m_bQualityProduced.store(false);
        if (device.Control(eCtlLoadCalibration, reinterpret_cast<intptr_t>(path.c_str()), 0) ==
            kEyegazeOk)
            return;
        int32_t lastError = 0;
        device.Control(eCtlQueryLastError, reinterpret_cast<intptr_t>(&lastError), 0);
    }
    if (kind == eSMI) AutomaticSmiCalibration(device, kind);
}

void Calibration::ReloadUserCalibration(int kind) {
    m_devices.WithActive([&](CEyegazeLib& device) { LoadUserCalibration(device, kind); });
}

void Calibration::AutomaticSmiCalibration(CEyegazeLib& device, int kind) {
    if (kind != eSMI) {
        AssertionReport(__FILE__, __LINE__, "eType() == eSMI");
        return;
    }
    // A calibration already running, or an absent device, makes this a no-op.
    if (m_bCalibrating.load() || !m_devices.IsPresent()) return;
    auto set = [&](int parameter, intptr_t value) {
        device.Control(eCtlSetParameter, parameter, value);
    };
    set(ePrmTargetSize, 10);
    set(ePrmWhichEyes, rules::NormaliseSmiEyeCode(m_iCalibrationWhichEyesSMI.load()));
    set(ePrmAutoAccept, 0);
    set(ePrmPointCount, 0);
    set(ePrmArea, 100);
    set(ePrmPresentation, 0);
    set(ePrmPointStep, 1);
    std::this_thread::sleep_for(kParameterPause);
    m_bCalibrating.store(true);
    // This resets the last-seen index, so the first point the library reports differs from it and
    // is published, provided that index is not -1000.
    m_iLastPointIndex.store(-1000);
    m_bSucceeded.store(RunCalibration(device, kind));
    m_bCalibrating.store(false);
}

bool Calibration::LoadDefaultCalibration(CEyegazeLib& device) {
    const std::string path = DefaultCalibrationPath(m_devices.IsIs5());
    if (!m_devices.IsPresent() || !FileExists(path)) return false;
    m_bQualityProduced.store(false);
    if (device.Control(eCtlLoadCalibration, reinterpret_cast<intptr_t>(path.c_str()), 0) ==
        kEyegazeOk)
        return true;
    int32_t lastError = 0;
    device.Control(eCtlQueryLastError, reinterpret_cast<intptr_t>(&lastError), 0);
    return false;
}

void Calibration::OnCalibrationPoint(const CalibrationPointRecord& point) {
    // exchange stores the new index and returns the old one in a single step, so back-to-back
    // reports of the same index publish once. Example: reports 1, 1, 2 publish 1 and 2.
    if (m_iLastPointIndex.exchange(point.iIndex) == point.iIndex) return;
    PublishPoint(point.iIndex, point.iX, point.iY);
}

void Calibration::PublishPoint(int32_t index, int32_t x, int32_t y) {
    EyeGazeEvent event;
    event.set_type(EyeGazeEvent::CALIBRATION_POINT);
    event.mutable_calibration()->set_index(index);
    event.mutable_calibration()->set_x(x);
    event.mutable_calibration()->set_y(y);
    m_openSink()->Publish(event);
    Log(EyeGazeEvent::Type_Name(EyeGazeEvent::CALIBRATION_POINT));
}

void Calibration::PublishEnd(EyeGazeEvent::Type type) {
    PublishStateEvent(m_openSink, type);
}

// Returns nullopt when no device is present. Returns false when a calibration is running, shutdown
// has begun, the kind is not a connected kind, or a thread could not start. Returns true once both
// threads are running; their outcome arrives later as an end event.
std::optional<bool> Calibration::Start() {
    if (!m_devices.IsPresent()) return std::nullopt;
    if (m_bCalibrating.load() || m_bShuttingDown.load()) return false;
    m_bCancelled.store(false);
    const int kind = m_devices.Kind();
    m_devices.WithActive([&](CEyegazeLib& device) { SendParameters(device, kind); });
    if (IsConnectedKind(kind)) {
        m_bValid.store(false);
        m_bQualityProduced.store(false);
        m_bCalibrating.store(true);
        m_bSucceeded.store(false);
        m_iLastPointIndex.store(-1000);
        const int32_t pointCount = kind == eTobii ? m_iNumCalibrationPointsTobii.load()
                                                  : m_iNumCalibrationPointsSMI.load();
        // The thread lock is held while the previous finishing thread is joined and the new
        // threads are created. Because of this, RunOnHelperThread and JoinCalibrationThreads never
        // see half-created threads.
        std::lock_guard<std::mutex> threads(m_threadLock);
        // The previous calibration's threads have ended (calibrating was cleared).
        if (m_finishingThread.joinable()) m_finishingThread.join();
        try {
            m_calibrationThread = std::thread([this, kind] {
                // The library takes the parameters in before the calibration; the request
                // itself has returned.
                std::this_thread::sleep_for(kParameterPause);
                bool succeeded = false;
                // With no active device to lease, the calibration counts as failed.
                if (const TrackerDevices::Lease device = m_devices.Active())
                    succeeded = RunCalibration(*device.get(), kind);
                m_bSucceeded.store(succeeded);
            });
            // The finishing thread is the only one that touches the calibration thread while
            // it runs; the next start joins the finishing thread first.
            m_finishingThread = std::thread([this, kind, pointCount] {
                m_calibrationThread.join();
                Finish(kind, pointCount);
            });
            return true;
        } catch (const std::system_error&) {
            // A thread could not be started: as for a kind that does not calibrate (a
            // calibration already running is cancelled and waited for).
            if (m_calibrationThread.joinable()) {
                // The cancel makes the running calibration return, so the join below does not
                // block on a full calibration.
                m_devices.Control(eCtlCancelCalibration);
                m_calibrationThread.join();
            }
        }
    }
    // This is the failure path. It pauses as the calibration thread would have, clears
    // calibrating, and publishes cancelled if Stop has run and failed otherwise.
    std::this_thread::sleep_for(kParameterPause);
    m_bCalibrating.store(false);
    PublishEnd(m_bCancelled.load() ? EyeGazeEvent::CALIBRATION_CANCELLED
                                   : EyeGazeEvent::CALIBRATION_FAILED);
    return false;
}

// With zero points configured, a single point is published at the screen centre (for example 960,
// 540 on a 1920 by 1080 screen). The last index is set to 1 so the library's own report of point 1
// is not published a second time. For Tobii the default calibration is then loaded instead of
// calibrating. SMI kinds still calibrate on the device.
bool Calibration::RunCalibration(CEyegazeLib& device, int kind) {
    const bool centreFirst = (kind == eTobii && m_iNumCalibrationPointsTobii.load() == 0) ||
                             (IsSmiKind(kind) && m_iNumCalibrationPointsSMI.load() == 0);
    if (centreFirst) {
        const platform::ScreenSize screen = m_pointer.PrimaryScreenSize();
        PublishPoint(1, screen.width / 2, screen.height / 2);
        m_iLastPointIndex.store(1);
        std::this_thread::sleep_for(kCentrePointTime);
        if (kind == eTobii) return LoadDefaultCalibration(device);
    }
    return device.Control(eCtlCalibrate, 0, 0) == kEyegazeOk;
}

// Runs on the finishing thread after the calibration thread has ended. A Tobii success with points
// saves to the user path and marks the calibration valid. With zero points it copies the default
// file over the user's file and leaves valid false, as Start set it; copy errors are ignored. On
// failure, calibrating is cleared before the reload because AutomaticSmiCalibration returns early
// while it is set.
void Calibration::Finish(int kind, int32_t pointCount) {
    bool success = false;
    const bool succeeded = m_bSucceeded.load();
    if (kind == eTobii) {
        if (succeeded) {
            m_bSucceeded.store(false);
            if (pointCount > 0) {
                const std::string path = TobiiUserPath();
                if (rules::FitsPathLimit(path))
                    m_devices.Control(eCtlSaveCalibration,
                                      reinterpret_cast<intptr_t>(path.c_str()));
                m_bValid.store(true);
            } else {
                const std::string from = DefaultCalibrationPath(m_devices.IsIs5());
                const std::string to = TobiiUserPath();
                std::error_code error;
                if (rules::FitsPathLimit(to))
                    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
            }
            success = true;
        } else {
            m_bCalibrating.store(false);
            ReloadUserCalibration(kind);
        }
    } else if (IsSmiKind(kind)) {
        if (succeeded) {
            m_bSucceeded.store(false);
            const std::string name = SmiUserName();
            m_devices.Control(eCtlSaveCalibration, reinterpret_cast<intptr_t>(name.c_str()));
            m_bValid.store(true);
            success = true;
        } else {
            m_bCalibrating.store(false);
            ReloadUserCalibration(kind);
        }
    }
    // calibrating is cleared before the end event is published, so a client that reacts to the
    // event can start a new calibration at once.
    m_bCalibrating.store(false);
    if (success)
        PublishEnd(EyeGazeEvent::CALIBRATION_COMPLETE);
    else
        PublishEnd(m_bCancelled.load() ? EyeGazeEvent::CALIBRATION_CANCELLED
                                       : EyeGazeEvent::CALIBRATION_FAILED);
}

// The work sleeps and loops, so it runs on a helper thread instead of blocking the request.
void Calibration::PointReady() {
    RunOnHelperThread([this] { PointReadyWork(); }, true);
}

void Calibration::PointReadyWork() {
    if (!m_bCalibrating.load()) return;
    const int kind = m_devices.Kind();
    const int32_t count =
        kind == eTobii ? m_iNumCalibrationPointsTobii.load() : m_iNumCalibrationPointsSMI.load();
    if (count == 0) return;
    const int32_t step = EyeCalStep.load();
    // Continues only when the step setting is 0, or when it is 2 and the last point is not 1.
    // Example: step 2 while point 1 is showing returns here.
    if (!(step == 0 || (step == 2 && m_iLastPointIndex.load() != 1))) return;
    if (m_iLastPointIndex.load() == 1) std::this_thread::sleep_for(kFirstPointExtraPause);
    std::this_thread::sleep_for(kPointReadyPause);
    // The first progress value is recorded. The loop then accepts points until that value changes,
    // calibration ends, shutdown begins or a progress query fails.
    int32_t progress[3] = {0, 0, 0};
    if (m_devices.Control(eCtlQueryCalibrationProgress, reinterpret_cast<intptr_t>(progress)) !=
        kEyegazeOk)
        return;
    const int32_t first = progress[0];
    for (;;) {
        m_devices.Control(eCtlAcceptPoint);
        std::this_thread::sleep_for(kPointReadyPause);
        if (m_devices.Control(eCtlQueryCalibrationProgress, reinterpret_cast<intptr_t>(progress)) !=
            kEyegazeOk)
            break;
        if (!m_bCalibrating.load() || progress[0] != first || m_bShuttingDown.load()) break;
    }
}

void Calibration::Stop() {
    RunOnHelperThread(
        [this] {
            m_bCancelled.store(true);
            m_devices.Control(eCtlCancelCalibration);
        },
        false);
}

// Finished helpers are joined and removed first. Their done flag is set as their last step, so the
// join returns at once. The shutdown check happens under the same lock that JoinCalibrationThreads
// takes, so no helper starts after that join. If a thread cannot be created, the work is dropped
// without notice.
void Calibration::RunOnHelperThread(std::function<void()> work, bool bPointReady) {
    std::lock_guard<std::mutex> threads(m_threadLock);
    for (auto helper = m_helpers.begin(); helper != m_helpers.end();) {
        if (helper->done->load()) {
            helper->thread.join();
            helper = m_helpers.erase(helper);
        } else {
            ++helper;
        }
    }
    if (m_bShuttingDown.load()) return;
    // Point-ready requests that pile up while earlier ones still wait add nothing: beyond a
    // bound they start no thread. A stop always does.
    if (bPointReady && m_helpers.size() >= kMaxHelperThreads) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // The done flag is shared between the thread and its list entry, so either side can
        // outlive the other.
        m_helpers.push_back({std::thread([work = std::move(work), done] {
                                 work();
                                 done->store(true);
                             }),
                             done});
    } catch (const std::system_error&) {
    }
}

void Calibration::Shutdown() {
    // exchange ensures that only the first call proceeds. Cancelling the running calibration lets
    // its threads end, so the joins below finish.
    if (m_bShuttingDown.exchange(true)) return;
    if (m_bCalibrating.load()) {
        m_bCancelled.store(true);
        m_devices.Control(eCtlCancelCalibration);
    }
    JoinCalibrationThreads();
}

void Calibration::JoinCalibrationThreads() {
    std::lock_guard<std::mutex> threads(m_threadLock);
    // The finishing thread joins the calibration thread itself, so joining the finishing thread
    // waits for both. Helpers are joined whether or not they are done.
    if (m_finishingThread.joinable()) m_finishingThread.join();
    for (Helper& helper : m_helpers) helper.thread.join();
    m_helpers.clear();
}

// Any kind other than Tobii reads the SMI code. The stored code is converted to the client's
// value.
int32_t Calibration::GetWhichEyes() const {
    const int32_t code = m_devices.Kind() == eTobii ? m_iCalibrationWhichEyesTobii.load()
                                                    : m_iCalibrationWhichEyesSMI.load();
    return rules::ClientEyeValue(code);
}

// The client value is stored in the device's own code form, and the normalised code is sent to the
// device immediately.
void Calibration::SetWhichEyes(int32_t clientValue) {
    int32_t code = 0;
    if (m_devices.Kind() == eTobii) {
        m_iCalibrationWhichEyesTobii.store(rules::TobiiEyeCode(clientValue));
        code = rules::NormaliseTobiiEyeCode(m_iCalibrationWhichEyesTobii.load());
    } else {
        m_iCalibrationWhichEyesSMI.store(rules::SmiEyeCode(clientValue));
        code = rules::NormaliseSmiEyeCode(m_iCalibrationWhichEyesSMI.load());
    }
    m_devices.Control(eCtlSetParameter, ePrmWhichEyes, code);
}

int32_t Calibration::GetNumPoints() const {
    return m_devices.Kind() == eTobii ? m_iNumCalibrationPointsTobii.load()
                                      : m_iNumCalibrationPointsSMI.load();
}

void Calibration::SetNumPoints(int32_t count) {
    if (m_devices.Kind() == eTobii)
        m_iNumCalibrationPointsTobii.store(count);
    else
        m_iNumCalibrationPointsSMI.store(count);
}

// A path that exists but is not a folder is refused, so that it is neither emptied nor written
// into. An invalid calibration, fewer than 5 SMI points, or zero Tobii points clears the cached
// text and old pictures and returns empty text. m_qualityLock serialises requests and guards the
// cached text.
QualityReply Calibration::Quality(const std::string& folder) {
    if (!m_devices.IsPresent()) return {QualityReply::Absent, {}};
    std::error_code error;
    // Something that is there and is no folder is neither emptied nor written into.
    if (!folder.empty() && fs::exists(folder, error) && !fs::is_directory(folder, error))
        return {QualityReply::NotAFolder, {}};
    std::lock_guard<std::mutex> guard(m_qualityLock);
    const int kind = m_devices.Kind();
    if (!m_bValid.load() || (IsSmiKind(kind) && m_iNumCalibrationPointsSMI.load() < 5) ||
        (kind == eTobii && m_iNumCalibrationPointsTobii.load() == 0)) {
        m_bQualityProduced.store(false);
        m_qualityText.clear();
        DeleteQualityPicturesIn(folder);
        return {QualityReply::Text, m_qualityText};
    }
    // Cached text is returned as is, and the pictures already in the folder are kept.
    if (m_bQualityProduced.load()) return {QualityReply::Text, m_qualityText};
    std::fill(std::begin(m_deviations), std::end(m_deviations), 0.0);
    DeleteQualityPicturesIn(folder);
    QualityForKind(kind, folder);
    return {QualityReply::Text, m_qualityText};
}

void Calibration::QualityForKind(int kind, const std::string& folder) {
    if (kind == eTobii) {
        std::vector<TobiiCalibrationPoint> points(kMaxResultPoints);
        // count goes in as the array's capacity and comes back as the number of points the device
        // reports.
        int32_t count = kMaxResultPoints;
        if (m_devices.Control(eCtlQueryCalibrationResult, reinterpret_cast<intptr_t>(points.data()),
                              reinterpret_cast<intptr_t>(&count)) != kEyegazeOk ||
            count <= 0)
            return;
        // A tracker that has more points than the array holds: the array's points are drawn.
        count = std::min(count, kMaxResultPoints);
        if (folder.empty() || !CreateFolder(folder)) {
            AssertionReport(__FILE__, __LINE__, "\"Create Data Path Failed\" && false");
            return;
        }
        // The picture's name combines the user name with the local time, and the quality text is
        // derived from that name.
        const std::string name = rules::QualityPictureName(SmiUserName(), m_localTime());
        const std::string path = InFolder(folder, name);
        if (!rules::FitsPathLimit(path)) return;
        const std::optional<std::string> text = rules::TobiiQualityText(name);
        if (!text) return;
        if (!calibration_picture::WriteTobiiPicture(points.data(), static_cast<size_t>(count),
                                                    m_iCalibrationWhichEyesTobii.load(), path))
            return;
        // The text and flag are set only after the picture is written. Any earlier failure leaves
        // quality unproduced, so the next request tries again.
        m_qualityText = *text;
        m_bQualityProduced.store(true);
    } else if (IsSmiKind(kind)) {
        // The same query serves two purposes: selector 0 fills the deviations, and selector 1
        // fills the calibration image.
        if (m_devices.Control(eCtlQueryCalibrationResult, 0,
                              reinterpret_cast<intptr_t>(m_deviations)) != kEyegazeOk)
            return;
        SmiCalibrationImage image{};
        if (m_devices.Control(eCtlQueryCalibrationResult, 1, reinterpret_cast<intptr_t>(&image)) !=
                kEyegazeOk ||
            folder.empty())
            return;
        if (!CreateFolder(folder)) {
            AssertionReport(__FILE__, __LINE__, "\"Create Data Path Failed\" && false");
            return;
        }
        const std::string name = rules::QualityPictureName(SmiUserName(), m_localTime());
        const std::string path = InFolder(folder, name);
        if (!rules::FitsPathLimit(path)) return;
        const std::optional<std::string> text = rules::SmiQualityText(m_deviations, name);
        if (!text) return;
        if (!calibration_picture::WriteSmiPicture(image, path)) return;
        m_qualityText = *text;
        m_bQualityProduced.store(true);
    }
}
