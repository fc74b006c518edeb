// The eye gaze diagnostics logs: the library's API log, switched by a marker file, and the
// advanced log of every sample and pointer step with its 4096-byte line buffer. Both logs stay
// off in this build; these are the points where the tracking sequence and the gaze paths call
// them, so that the logs plug in here without touching their callers.
#pragma once

#include "CEyegazeLib.h"

struct GazeSample;
struct PointerStep;

class DiagnosticsLog {
public:
    // Start sequence step 1, and the marker thread once a second.
    void EvaluateApiLogMarker(CEyegazeLib& /*device*/, int /*kind*/) {}
    // The marker thread (advanced marker, then API marker, every 1000 ms while tracking).
    void StartMarkerThread() {}
    void StopMarkerThread() {}
    void CloseAdvancedLog() {}

    // The sample path: clears the line buffer and, with the advanced log on, formats the
    // sample's line into it.
    void BeginSampleLine(const GazeSample& /*sample*/) {}
    // The pointer path: the pointer fields of one update, appended to the line buffer.
    void AppendPointerFields(const PointerStep& /*step*/) {}
    // Appends the line buffer to the advanced log.
    void WriteLine() {}
};
