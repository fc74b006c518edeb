#include "EyeGazeEvents.h"

#include "EventChannels.h"
#include "EventPusher.h"
#include "Log.h"
#include "ServiceState.h"

namespace {

class EyeGazeChannel final : public EyeGazeEventSink {
public:
    EyeGazeChannel() : m_pusher(kEyegazeEventsEndpoint) {}
    void Publish(const zds::orrel::EyeGazeEvent& event) override { m_pusher.Send(event); }

private:
    EventPusher m_pusher;
};

// Where events go once the service's context has gone.
class NoChannel final : public EyeGazeEventSink {
public:
    void Publish(const zds::orrel::EyeGazeEvent&) override {}
};

}  // namespace

std::unique_ptr<EyeGazeEventSink> OpenEyeGazeChannel() {
    try {
        return std::make_unique<EyeGazeChannel>();
    } catch (const zmq::error_t&) {
        // While the service stops, its ZeroMQ context shuts down and refuses new sockets; an
        // event then goes nowhere instead of ending the process.
        if (!StopRequested) throw;
        return std::make_unique<NoChannel>();
    }
}

void PublishStateEvent(const EventSinkFactory& openSink, zds::orrel::EyeGazeEvent::Type type) {
    zds::orrel::EyeGazeEvent event;
    event.set_type(type);
    openSink()->Publish(event);
    Log(zds::orrel::EyeGazeEvent::Type_Name(type));
}
