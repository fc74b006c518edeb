// Where the eye tracker's events go: the eye-gaze event channel, one serialized EyeGazeEvent
// per message.
#pragma once

#include <functional>
#include <memory>

#include "orrelin.pb.h"

class EyeGazeEventSink {
public:
    virtual ~EyeGazeEventSink() = default;
    virtual void Publish(const zds::orrel::EyeGazeEvent& event) = 0;
};

// Opens a sink. A sink is used only by the thread that opened it.
using EventSinkFactory = std::function<std::unique_ptr<EyeGazeEventSink>()>;

// A push connection to the eye-gaze event channel's collection endpoint. Once the service is
// stopping, a connection that can no longer be made is a sink that drops the events.
std::unique_ptr<EyeGazeEventSink> OpenEyeGazeChannel();

// A state event (type only) on a connection of its own, also printed as its type name on
// standard output ("TRACKING_STARTED").
void PublishStateEvent(const EventSinkFactory& openSink, zds::orrel::EyeGazeEvent::Type type);
