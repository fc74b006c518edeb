#include "EventPusher.h"

#include "ZmqContext.h"

EventPusher::EventPusher(const char* collectionEndpoint)
    : m_socket(MakeSocket(zmq::socket_type::push)) {
    // A producer that closes right after sending must not throw its event away; a short
    // linger also keeps a stop from waiting long on events nobody collects any more.
    m_socket.set(zmq::sockopt::linger, 100);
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

void EventPusher::Close() {
    m_socket.close();
}
