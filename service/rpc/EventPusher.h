#pragma once

#include <google/protobuf/message_lite.h>

#include <chrono>
#include <zmq.hpp>

// A producer's end of an event channel: one PUSH socket, used only by the thread that made it.
// Keep one for a producer's whole life, or make one per event; both reach the proxy.
class EventPusher {
public:
    // How long a send waits for room in a full collection queue once the service is stopping.
    static constexpr std::chrono::milliseconds kStopWait{100};

    explicit EventPusher(const char* collectionEndpoint);

    // Sends the event as one frame. While the collection queue is full it waits for room, so no
    // state or calibration event is lost; once StopRequested is set it waits at most kStopWait.
    // False when the event could not be queued (stopping, or the context shut down; the socket
    // is then closed so that it does not hold up the context's termination).
    bool Send(const google::protobuf::MessageLite& event);

    void Close();

private:
    zmq::socket_t m_socket;
};
