#include "EventPusher.h"

#include <optional>
#include <string>

#include "ServiceState.h"
#include "ZmqContext.h"

namespace {

// A full queue is looked at again at least this often, so that a stop is noticed.
constexpr std::chrono::milliseconds kRoomPollInterval{100};

}  // namespace

EventPusher::EventPusher(const char* collectionEndpoint)
    : m_socket(MakeSocket(zmq::socket_type::push)) {
    // A producer that closes right after sending must not throw its event away; a short
    // linger also keeps a stop from waiting long on events nobody collects any more.
    m_socket.set(zmq::sockopt::linger, static_cast<int>(kStopWait.count()));
    m_socket.connect(collectionEndpoint);
}

bool EventPusher::Send(const google::protobuf::MessageLite& event) {
    if (!m_socket) return false;
    const std::string frame = event.SerializeAsString();
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    try {
        for (;;) {
            if (m_socket.send(zmq::buffer(frame), zmq::send_flags::dontwait)) return true;
            if (StopRequested) {
                const auto now = std::chrono::steady_clock::now();
                if (!giveUpAt) giveUpAt = now + kStopWait;
                if (now >= *giveUpAt) return false;
            }
            zmq::pollitem_t item{m_socket.handle(), 0, ZMQ_POLLOUT, 0};
            zmq::poll(&item, 1, giveUpAt ? kStopWait : kRoomPollInterval);
        }
    } catch (const zmq::error_t&) {
        m_socket.close();  // the context is shutting down
        return false;
    }
}

void EventPusher::Close() {
    m_socket.close();
}
