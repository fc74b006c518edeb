// The eye gaze diagnostics logs, each switched on by a marker file in the root of a removable
// drive: the library's API log ("DoAPILogging.txt": ePrmApiLog with the log file's path) and the
// advanced log ("DoAdvancedLogging.txt": every sample and pointer step, tab-separated, in
// "AdvancedLog-XXXX.txt"). The marker thread looks for both every second while tracking.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "CEyegazeLib.h"
#include "Calibration.h"
#include "TrackerDevices.h"
#include "TrackerGeometry.h"
#include "WorkerThread.h"

struct GazeSample;
struct PointerStep;

// What the advanced log's header reports, taken when the log opens.
struct AdvancedLogHeader {
    int32_t iPointCount = 0;  // of the current kind
    SmiGeometry lastSmi;
    int32_t m_iSelectionType = 0;
    int32_t m_iBlinkDurationMin = 0;
    int32_t m_iBlinkDurationMax = 0;
    CalibrationSettings calibration;
    int32_t EyeRawAveraging = 0;
    int32_t EyeAveragingMethod = 0;
    int32_t EyeFixationWindowX = 0;
    int32_t EyeFixationWindowY = 0;
};

// The API log request's record: int32 1, then the log file's path, zero-terminated.
struct ApiLogRecord {
    int32_t iOn = 1;
    char szPath[260] = {};
};

class DiagnosticsLog {
public:
    static constexpr const char* kApiMarker = "DoAPILogging.txt";
    static constexpr const char* kAdvancedMarker = "DoAdvancedLogging.txt";
    static constexpr size_t kMaxDrives = 9;
    static constexpr size_t kBufferBytes = 4096;
    static constexpr std::chrono::milliseconds kMarkerPeriod{1000};

    using HeaderSource = std::function<AdvancedLogHeader()>;

    // `header` is asked when the advanced log opens; without one the header lines are left out.
    explicit DiagnosticsLog(TrackerDevices* devices = nullptr, HeaderSource header = nullptr);
    ~DiagnosticsLog();
    DiagnosticsLog(const DiagnosticsLog&) = delete;
    DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

    // Start sequence step 1, and the marker thread once a second.
    void EvaluateApiLogMarker(CEyegazeLib& device, int kind);
    void EvaluateAdvancedLogMarker();
    // The marker thread (advanced marker, then API marker, at once and every 1000 ms).
    void StartMarkerThread();
    void StopMarkerThread();
    void CloseAdvancedLog();
    bool IsAdvancedLogOpen() const { return m_bAdvancedOn.load(); }

    // The sample path: clears the line buffer and, with the advanced log on, formats the
    // sample's line into it.
    void BeginSampleLine(const GazeSample& sample);
    // The pointer path: the pointer fields of one update, appended to the line buffer.
    void AppendPointerFields(const PointerStep& step);
    // Appends the line buffer to the advanced log.
    void WriteLine();

    // "<prefix>XXXX.txt": the uptime in seconds, cut to 16 bits, as 4 upper-case hex digits.
    static std::string UptimeFileName(const char* prefix, uint32_t tickCountMs);
    // The API log's folder for a kind ("" for kinds without one).
    static std::string ApiLogFolder(int kind);
    // Whether a marker file lies in the root of a removable drive.
    static bool MarkerPresent(const char* marker);

private:
    void OpenAdvancedLog();
    void WriteHeader(const AdvancedLogHeader& h);
    // Under the log lock.
    void Append(const std::string& text);
    void Flush();
    void CloseLocked();
    void AppendToLine(const char* text, size_t length);

    TrackerDevices* m_devices;
    HeaderSource m_header;

    // The start sequence and the marker thread both evaluate the API marker.
    std::mutex m_apiLock;
    std::atomic<bool> m_bApiOn{false};
    ApiLogRecord m_apiRecord;

    std::mutex m_logLock;
    std::atomic<bool> m_bAdvancedOn{false};
    std::FILE* m_file = nullptr;
    std::string m_buffer;
    std::string m_line;
    uint64_t m_uSamples = 0;

    WorkerThread m_markerThread;
};
