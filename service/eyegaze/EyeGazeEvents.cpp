#include "EyeGazeEvents.h"

#include "EventChannels.h"
#include "EventPusher.h"
#include "Log.h"

namespace {

class EyeGazeChannel final : public EyeGazeEventSink {
public:
    EyeGazeChannel() : m_pusher(kEyegazeEventsEndpoint) {}
    void Publish(const zds::orrel::EyeGazeEvent& event) override { m_pusher.Send(event); }

private:
    EventPusher m_pusher;
};

}  // namespace

std::unique_ptr<EyeGazeEventSink> OpenEyeGazeChannel() {
    return std::make_unique<EyeGazeChannel>();
}

void PublishStateEvent(const EventSinkFactory& openSink, zds::orrel::EyeGazeEvent::Type type) {
    zds::orrel::EyeGazeEvent event;
    event.set_type(type);
    openSink()->Publish(event);
    Log(zds::orrel::EyeGazeEvent::Type_Name(type));
}
