// The thread that turns the decimated samples of the ring into TRACKING_POINT events, on one
// push connection for its whole life.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "EyeGazeEvents.h"
#include "SampleRing.h"
#include "TrackerGeometry.h"
#include "WorkerThread.h"

class TrackingPointPublisher {
public:
    static constexpr std::chrono::milliseconds kStopWait{5000};

    // `kind` is asked for every sample (a restart may switch the tracker).
    TrackingPointPublisher(SampleRing& ring, EventSinkFactory openSink, std::function<int()> kind,
                           const TrackerGeometry& geometry);
    ~TrackingPointPublisher();

    void Start();
    // Empties the ring, leaves the stop marker in it and waits up to 5000 ms for the thread.
    void Stop();
    bool IsRunning() const { return m_thread.IsRunning(); }
    // Waits until no thread of this part runs any more (also one that did not stop in time).
    void Join() { m_thread.Join(); }

    // Events published since construction.
    uint64_t Published() const { return m_published.load(); }

private:
    void Run(const StopSignal& stop);

    SampleRing& m_ring;
    EventSinkFactory m_openSink;
    std::function<int()> m_kind;
    const TrackerGeometry& m_geometry;
    std::atomic<uint64_t> m_published{0};
    WorkerThread m_thread;
};
