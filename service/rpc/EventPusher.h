#pragma once

#include <google/protobuf/message_lite.h>

#include <zmq.hpp>

// A producer's end of an event channel: one PUSH socket, used only by the thread that made it.
// Keep one for a producer's whole life, or make one per event; both reach the proxy.
class EventPusher {
public:
    explicit EventPusher(const char* collectionEndpoint);

    // Sends the event as one frame. False when it could not be queued (no proxy, stopping).
    bool Send(const google::protobuf::MessageLite& event);

    void Close();

private:
    zmq::socket_t m_socket;
};
