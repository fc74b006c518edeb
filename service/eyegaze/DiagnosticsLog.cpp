/*
 * Runs two diagnostics outputs, each switched by a marker file on a removable drive and polled by
 * the marker thread. The first is the library's API log, started by handing the active device a
 * record that names a file. The second is the advanced log, a tab-separated file with a fixed
 * header and one line per gaze sample. BeginSampleLine starts each line, AppendPointerFields
 * extends it, and WriteLine moves it into a buffer that is flushed when full or at close.
 * m_logLock guards file, buffer and line.
 */
#include "DiagnosticsLog.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

#include "AssertionReport.h"
#include "EyegazeRecords.h"
#include "PointerPath.h"
#include "TrackerKind.h"
#include "platform/KnownFolders.h"
#include "platform/RemovableDrives.h"
#include "platform/TickCount.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeaderStart =
    "## [iView]\r\n## Converted from:\t\r\n## Date:\t06.09.2010 12:03:36\r\n## Version:\tIDF "
    "Converter 3.0.8\r\n";
constexpr const char* kHeaderRun =
    "## [Run]\r\n## Subject:\tzz\r\n## Description:\t\r\n## [Calibration]\r\n";
constexpr const char* kHeaderHardware =
    "## Head Distance [mm]:\t700\r\n## [Hardware Setup]\r\n## [Presentation]\r\n## Number of "
    "Samples:\t1022\r\n## Reversed:\tnone\r\n## Format:\tLEFT, RIGHT, DIAMETER, POR, MSG\r\n##\r\n";
constexpr const char* kColumns =
    "Time\tType\tTrial\tL Dia X [px]\tL Dia Y [px]\tR Dia X [px]\tR Dia Y [px]\tL POR X "
    "[px]\tL POR Y [px]\tR POR X [px]\tR POR Y [px]\tL Pos X [mm]\tL Pos Y [mm]\tL Pos Z "
    "[mm]\tR Pos X [mm]\tR Pos Y [mm]\tR Pos Z [mm]\tPlane No.";

// Only the pupil and point-of-regard values pass through this; eye positions are printed as they
// come.
double NumberOrZero(double value) {
    return std::isnan(value) ? 0.0 : value;
}

// The creation error is ignored. Success means the folder exists afterwards, so an existing folder
// counts.
bool CreateFolder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

}  // namespace

DiagnosticsLog::DiagnosticsLog(TrackerDevices* devices, HeaderSource header)
    : m_devices(devices), m_header(std::move(header)) {}

DiagnosticsLog::~DiagnosticsLog() {
    // The marker thread is joined first, so it cannot open a new file after the close.
    m_markerThread.Join();
    CloseAdvancedLog();
}

// Seconds of uptime, low 16 bits, as four upper-case hex digits. Tick 3,600,000 gives 3600 s, so
// "AdvancedLog-0E10.txt". Names repeat after 65536 seconds.
std::string DiagnosticsLog::UptimeFileName(const char* prefix, uint32_t tickCountMs) {
    return fmt::format("{}{:04X}.txt", prefix, (tickCountMs / 1000) & 0xFFFF);
}

std::string DiagnosticsLog::ApiLogFolder(int kind) {
    switch (kind) {
        case eTobii:
            return platform::ProgramDataFolder() + "/Tobii/Tobii Platform Runtime/IS4KVX1/";
        case eSMI:
            return platform::ProgramDataFolder() + "/SMI/iView X/";
        case eSMING:
            return platform::LocalAppDataFolder() + "/SMI/iViewNG/";
        default:
            return "";
    }
}

// True on the first drive root, of at most kMaxDrives, that holds a regular file of that name;
// errors count as absent.
bool DiagnosticsLog::MarkerPresent(const char* marker) {
    const platform::RemovableDriveSources sources = platform::SystemRemovableDriveSources();
    for (const std::string& root : platform::RemovableDriveRoots(sources, kMaxDrives)) {
        std::error_code error;
        if (fs::is_regular_file(fs::path(root) / marker, error)) return true;
    }
    return false;
}

// Acts only on changes. The marker appearing while the log is off turns it on, the marker
// vanishing while on turns it off, and anything else sends the device nothing.
void DiagnosticsLog::EvaluateApiLogMarker(CEyegazeLib& device, int kind) {
    if (kind != eTobii && !IsSmiKind(kind)) return;
    std::lock_guard<std::mutex> guard(m_apiLock);
    const bool present = MarkerPresent(kApiMarker);
    if (present && !m_bApiOn.load()) {
        const std::string folder = ApiLogFolder(kind);
        CreateFolder(folder);
        const std::string path = folder + UptimeFileName("Eyegaze_Log-", platform::GetTickCount());
        // A path too long for szPath with its terminator leaves the log off, and the next poll
        // tries again with a new name.
        if (path.size() >= sizeof m_apiRecord.szPath) return;
        m_bApiOn.store(true);
        // Zeroing first gives the copied path a terminator, since copy does not write one.
        m_apiRecord = ApiLogRecord{};
        path.copy(m_apiRecord.szPath, path.size());
        device.Control(eCtlSetParameter, ePrmApiLog, reinterpret_cast<intptr_t>(&m_apiRecord));
    } else if (!present && m_bApiOn.load()) {
        m_bApiOn.store(false);
        device.Control(eCtlSetParameter, ePrmApiLog, 0);
    }
}

void DiagnosticsLog::EvaluateAdvancedLogMarker() {
    const bool present = MarkerPresent(kAdvancedMarker);
    // While the marker is absent the log is closed on every poll; closing a closed log only clears
    // the flag.
    if (!present) {
        CloseAdvancedLog();
    } else if (!m_bAdvancedOn.load()) {
        OpenAdvancedLog();
    }
}

void DiagnosticsLog::StartMarkerThread() {
    if (m_markerThread.IsRunning()) return;
    // Checks once at once, then every kMarkerPeriod until the stop signal ends the wait.
    m_markerThread.Start([this](const StopSignal& stop) {
        do {
            EvaluateAdvancedLogMarker();
            if (m_devices != nullptr) {
                const int kind = m_devices->Kind();
                m_devices->WithActive(
                    [&](CEyegazeLib& device) { EvaluateApiLogMarker(device, kind); });
            }
        } while (!stop.WaitFor(kMarkerPeriod));
    });
}

void DiagnosticsLog::StopMarkerThread() {
    m_markerThread.Stop(std::chrono::milliseconds(5000));
}

void DiagnosticsLog::OpenAdvancedLog() {
    const std::string folder = platform::ProgramDataFolder() + "/Eyegaze/Analysis";
    if (!CreateFolder(folder)) {
        AssertionReport(__FILE__, __LINE__, "\"Create Data Path Failed\" && false");
        return;
    }
    const std::string path =
        folder + "/" + UptimeFileName("AdvancedLog-", platform::GetTickCount());
    std::lock_guard<std::mutex> guard(m_logLock);
    CloseLocked();
    m_buffer.clear();
    m_buffer.reserve(kBufferBytes);
    m_file = std::fopen(path.c_str(), "wb");
    // If the file cannot be opened the flag stays false as CloseLocked left it, so the next poll
    // tries again.
    if (m_file == nullptr) return;
    if (m_header) WriteHeader(m_header());
    // The column line ends without a line break, because each sample line begins with one.
    std::string columns = kColumns;
    for (const char* name :
         {"Fixation", "iRawX", "iRawY", "iGazeX", "iGazeY", "iAvgX", "iAvgY", "iSmoothingType",
          "iSmoothing", "iFixationWindowX", "iFixationWindowY"})
        columns += fmt::format("\t{}", name);
    // These columns take the filter histories that AppendPointerFields writes after its eleven
    // fields.
    for (int i = 0; i < 100; ++i) columns += fmt::format("\tX[{}]", i);
    for (int i = 0; i < 100; ++i) columns += fmt::format("\tY[{}]", i);
    Append(columns);
    m_uSamples = 0;
    m_bAdvancedOn.store(true);
}

void DiagnosticsLog::WriteHeader(const AdvancedLogHeader& h) {
    const CalibrationSettings& c = h.calibration;
    Append(kHeaderStart);
    Append(fmt::format("## Sample Rate:\t{}\r\n", 30));
    Append(kHeaderRun);
    Append(fmt::format("## Calibration Type:\t{}-point\r\n", h.iPointCount));
    Append(fmt::format("## Calibration Area:\t{}\t{}\r\n", h.lastSmi.iScreenWidthPx,
                       h.lastSmi.iScreenHeightPx));
    Append("## [Geometry]\r\n");
    Append(fmt::format("## Stimulus Dimension [mm]:\t{}\t{}\r\n", h.lastSmi.iScreenWidthMm,
                       h.lastSmi.iScreenHeightMm));
    Append(kHeaderHardware);
    Append("###\r\n### Selection settings:\r\n");
    Append(fmt::format("### m_iSelectionType={}\r\n", h.m_iSelectionType));
    Append(fmt::format("### m_iBlinkDurationMin={}\r\n", h.m_iBlinkDurationMin));
    Append(fmt::format("### m_iBlinkDurationMax={}\r\n", h.m_iBlinkDurationMax));
    Append("###\r\n### Calibration settings:\r\n");
    Append(fmt::format("### EyeCalArea={}\r\n", c.EyeCalArea));
    Append(fmt::format("### m_iNumCalibrationPointsSMI={}\r\n", c.m_iNumCalibrationPointsSMI));
    Append(fmt::format("### m_iNumCalibrationPointsTobii={}\r\n", c.m_iNumCalibrationPointsTobii));
    Append(fmt::format("### EyeCalSize={}\r\n", c.EyeCalSize));
    Append(fmt::format("### EyeCalStep={}\r\n", c.EyeCalStep));
    Append(fmt::format("### EyeCalFgBrightness={}\r\n", c.EyeCalFgBrightness));
    Append(fmt::format("### EyeCalBgBrightness={}\r\n", c.EyeCalBgBrightness));
    Append(fmt::format("### m_iCalibrationWhichEyesSMI={}\r\n", c.m_iCalibrationWhichEyesSMI));
    Append(fmt::format("### m_iCalibrationWhichEyesTobii={}\r\n", c.m_iCalibrationWhichEyesTobii));
    Append(fmt::format("### EyeCalStimulus={}\r\n", c.EyeCalStimulus));
    Append("###\r\n### Tracking settings:\r\n");
    Append(fmt::format("### EyeRawAveraging={}\r\n", h.EyeRawAveraging));
    Append(fmt::format("### EyeAveragingMethod={}\r\n", h.EyeAveragingMethod));
    Append(fmt::format("### EyeFixationWindowX={}\r\n", h.EyeFixationWindowX));
    Append(fmt::format("### EyeFixationWindowY={}\r\n", h.EyeFixationWindowY));
}

void DiagnosticsLog::Append(const std::string& text) {
    if (m_file == nullptr) return;
    // The buffer is written out when the new piece plus two bytes would overflow it, so text
    // reaches the file in the order it was appended.
    if (m_buffer.size() + text.size() + 2 > kBufferBytes) Flush();
    if (text.size() + 2 > kBufferBytes) {
        // A piece larger than the buffer goes to the file on its own.
        std::fwrite(text.data(), 1, text.size(), m_file);
        return;
    }
    m_buffer += text;
}

void DiagnosticsLog::Flush() {
    if (m_file != nullptr && !m_buffer.empty())
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
    m_buffer.clear();
}

void DiagnosticsLog::CloseAdvancedLog() {
    std::lock_guard<std::mutex> guard(m_logLock);
    CloseLocked();
}

void DiagnosticsLog::CloseLocked() {
    // The flag drops first, so the sample methods, which check it under the same lock, stop adding
    // to this log.
    m_bAdvancedOn.store(false);
    if (m_file == nullptr) return;
    Flush();
    // Swapping with an empty string releases the buffer's memory, not only its contents.
    std::string().swap(m_buffer);
    std::fclose(m_file);
    m_file = nullptr;
}

void DiagnosticsLog::AppendToLine(const char* text, size_t length) {
    // The line buffer holds at most 4096 bytes; what would not fit is cut.
    const size_t room = kBufferBytes - 1 - std::min(m_line.size(), kBufferBytes - 1);
    m_line.append(text, std::min(length, room));
}

void DiagnosticsLog::BeginSampleLine(const GazeSample& s) {
    // The relaxed read is a quick exit without the lock. The flag is read again under the lock
    // because the log may close in between.
    if (!m_bAdvancedOn.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(m_logLock);
    m_line.clear();
    if (!m_bAdvancedOn.load()) return;
    const double leftPupil = NumberOrZero(s.dLeftPupil), rightPupil = NumberOrZero(s.dRightPupil);
    char text[1024];
    // Each line starts with a line break, the timestamp and "SMP". Each pupil value fills both its
    // X and Y columns, and the final 0 fills the Plane No. column.
    const int length = std::snprintf(
        text, sizeof text,
        "\r\n%llu\tSMP\t1\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%"
        "2.2f\t%2.2f\t%2.2f\t%2.2f\t%d",
        static_cast<unsigned long long>(s.llTimestamp), leftPupil, leftPupil, rightPupil,
        rightPupil, NumberOrZero(s.dLeftPorX), NumberOrZero(s.dLeftPorY),
        NumberOrZero(s.dRightPorX), NumberOrZero(s.dRightPorY), s.dLeftPosX, s.dLeftPosY,
        s.dLeftPosZ, s.dRightPosX, s.dRightPosY, s.dRightPosZ, 0);
    // snprintf returns the length it wanted, which is larger than the buffer when output was cut,
    // so the count is capped. A negative result adds nothing.
    if (length > 0) AppendToLine(text, std::min(static_cast<size_t>(length), sizeof text - 1));
    ++m_uSamples;
}

void DiagnosticsLog::AppendPointerFields(const PointerStep& step) {
    if (!m_bAdvancedOn.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(m_logLock);
    if (!m_bAdvancedOn.load()) return;
    std::string fields =
        fmt::format("\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", step.bFixation ? 1 : 0,
                    step.rawX, step.rawY, step.clampedX, step.clampedY, step.smoothedX,
                    step.smoothedY, step.options.method, step.options.window,
                    step.options.fixationWindowX, step.options.fixationWindowY);
    // Without a filter the line ends after the eleven fields.
    if (step.filter != nullptr) {
        for (int32_t x : step.filter->HistoryX()) fields += fmt::format("\t{}", x);
        for (int32_t y : step.filter->HistoryY()) fields += fmt::format("\t{}", y);
    }
    AppendToLine(fields.data(), fields.size());
}

void DiagnosticsLog::WriteLine() {
    if (!m_bAdvancedOn.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(m_logLock);
    if (!m_bAdvancedOn.load()) return;
    // Appended as one piece, so it lands in the buffer, or straight in the file when it is larger
    // than the buffer. m_line keeps its text until the next BeginSampleLine.
    Append(m_line);
}
