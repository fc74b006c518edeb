#include "EventPusher.h"

#include "ZmqContext.h"

EventPusher::EventPusher(const char* collectionEndpoint)
    : m_socket(MakeSocket(zmq::socket_type::push)) {
    m_socket.connect(collectionEndpoint);
}

bool EventPusher::Send(const google::protobuf::MessageLite& event) {
    if (!m_socket) return false;
    std::string frame = event.SerializeAsString();
    try {
        return m_socket.send(zmq::buffer(frame), zmq::send_flags::dontwait).has_value();
    } catch (const zmq::error_t&) {
        return false;  // the context is shutting down
    }
}

void EventPusher::Close() { m_socket.close(); }
