#include "TrackingPointPublisher.h"

#include "ServiceState.h"
#include "TrackingPoint.h"

namespace {
// How often a publisher without samples looks at its stop signal.
constexpr std::chrono::milliseconds kIdleCheck{1000};
}  // namespace

TrackingPointPublisher::TrackingPointPublisher(SampleRing& ring, EventSinkFactory openSink,
                                               std::function<int()> kind,
                                               const TrackerGeometry& geometry)
    : m_ring(ring),
      m_openSink(std::move(openSink)),
      m_kind(std::move(kind)),
      m_geometry(geometry) {}

TrackingPointPublisher::~TrackingPointPublisher() {
    Stop();
}

void TrackingPointPublisher::Start() {
    if (m_thread.IsRunning()) return;
    m_ring.Clear();  // also a stop marker that an earlier run left unread
    m_thread.Start([this](const StopSignal& stop) { Run(stop); });
}

void TrackingPointPublisher::Stop() {
    if (!m_thread.IsRunning()) return;
    m_ring.ReplaceWithStopMarker();
    m_thread.Stop(kStopWait);
}

void TrackingPointPublisher::Run(const StopSignal& stop) {
    std::unique_ptr<EyeGazeEventSink> sink = m_openSink();
    TrackingPointCalculator calculator;
    zds::orrel::EyeGazeEvent event;
    event.set_type(zds::orrel::EyeGazeEvent::TRACKING_POINT);
    // Its connection must close while the service stops: the ZeroMQ context waits for it.
    while (!stop.IsSet() && !StopRequested) {
        if (!m_ring.WaitForSamples(kIdleCheck)) continue;
        GazeSample sample;
        while (m_ring.TryTake(sample)) {
            if (SampleRing::IsStopMarker(sample)) return;
            *event.mutable_tracking() =
                calculator.Compute(sample, m_kind(), m_geometry.LastSmiGeometry());
            sink->Publish(event);
            m_published.fetch_add(1);
        }
    }
}
