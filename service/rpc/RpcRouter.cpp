#include "RpcRouter.h"

#include <fmt/format.h>

#include "Log.h"
#include "RpcChannels.h"
#include "RpcErrors.h"
#include "ServiceState.h"
#include "ZmqContext.h"
#include "orrelin.pb.h"

namespace {

constexpr int kRequestFrames = 4;  // identity, delimiter, header, payload
constexpr long kPollTimeoutMs = 1000;

bool ReceiveMore(zmq::socket_t& socket) {
    return socket.get(zmq::sockopt::rcvmore) != 0;
}

}  // namespace

void RpcRouter::Start() {
    if (m_bStarted) return;
    m_bStarted = true;

    m_router = MakeSocket(zmq::socket_type::router);
    m_router.set(zmq::sockopt::maxmsgsize, kMaxRequestFrameBytes);
    m_router.set(zmq::sockopt::rcvtimeo, static_cast<int>(kPollTimeoutMs));
    m_router.bind(TcpEndpoint(kRequestPort));

    m_dealers.reserve(kRpcChannels.size());
    for (const RpcChannel& channel : kRpcChannels) {
        m_dealers.push_back(MakeSocket(zmq::socket_type::dealer));
        m_dealers.back().bind(channel.endpoint);
    }
    m_bRefusing.assign(kRpcChannels.size(), false);
    m_inFlight.assign(kRpcChannels.size(), 0);
    for (int context = zds::orrel::RpcHeader::Context_MIN;
         context <= zds::orrel::RpcHeader::Context_MAX; ++context) {
        auto name = ChannelNameForContext(context);
        for (size_t i = 0; name && i < kRpcChannels.size(); ++i) {
            if (kRpcChannels[i].name == *name) m_byContext[context] = i;
        }
    }
}

void RpcRouter::Run() {
    // Only the channels with requests in flight can have a reply to return, so only they are
    // polled: every socket in a poll costs ZeroMQ system calls on each wake-up, twice per
    // request, and an idle service has nine channels that nothing will come from. With none in
    // flight the broker waits in the request port's receive itself, cheaper still.
    std::vector<zmq_pollitem_t> items;
    std::vector<size_t> channels;  // channel of items[i + 1]
    while (!StopRequested) {
        items.assign(1, {m_router.handle(), 0, ZMQ_POLLIN, 0});
        channels.clear();
        for (size_t i = 0; i < m_dealers.size(); ++i) {
            if (m_inFlight[i] == 0) continue;
            items.push_back({m_dealers[i].handle(), 0, ZMQ_POLLIN, 0});
            channels.push_back(i);
        }
        if (channels.empty()) {
            ServeRequest(ReceiveWait::UpToPollTimeout);
            continue;
        }
        int ready = zmq_poll(items.data(), static_cast<int>(items.size()), kPollTimeoutMs);
        if (ready <= 0) continue;  // time-out or error: look at the stop flag again
        if (items[0].revents & ZMQ_POLLIN) ServeRequest(ReceiveWait::None);
        for (size_t i = 0; i < channels.size(); ++i) {
            if (items[i + 1].revents & ZMQ_POLLIN) ReturnReply(channels[i]);
        }
    }
}

void RpcRouter::ServeRequest(ReceiveWait wait) {
    zmq::message_t frames[kRequestFrames];
    int count = 0;
    do {
        // The frames of one message arrive together: only the first may have to be waited for.
        zmq::message_t frame;
        const auto flags = count == 0 && wait == ReceiveWait::UpToPollTimeout
                               ? zmq::recv_flags::none
                               : zmq::recv_flags::dontwait;
        if (!m_router.recv(frame, flags)) return;  // EAGAIN: nothing there
        if (count < kRequestFrames) frames[count] = std::move(frame);
        ++count;
    } while (ReceiveMore(m_router));

    if (count != kRequestFrames) {
        Log(fmt::format("Error: expected a {}-frame message", kRequestFrames));
        SendBadRequest(frames[0], kInvalidMultiFrame);
        return;
    }
    zds::orrel::RpcHeader header;
    if (!header.ParseFromArray(frames[2].data(), static_cast<int>(frames[2].size()))) {
        Log("Error: failed to parse header buffer");
        SendBadRequest(frames[0], kInvalidHeader);
        return;
    }
    auto channel = m_byContext.find(header.context());
    if (channel == m_byContext.end()) {
        Log("Error: unrecognized context");
        SendBadRequest(frames[0], kUnrecognizedContext);
        return;
    }
    // Every worker is connected before the broker runs, so a refusal (EAGAIN) means that the
    // channel's queue is full: the request is dropped rather than letting one busy channel stall
    // the broker and every other channel with it. Once the first frame is accepted the rest of
    // the message is too.
    const size_t index = channel->second;
    zmq::socket_t& dealer = m_dealers[index];
    const bool accepted =
        dealer.send(frames[0], zmq::send_flags::sndmore | zmq::send_flags::dontwait).has_value();
    // One line for each stretch of refusals, so that a flood does not flood the log as well.
    if (!accepted && !m_bRefusing[index]) {
        Log(fmt::format("Error: {} queue is full, requests are dropped", kRpcChannels[index].name));
    }
    m_bRefusing[index] = !accepted;
    if (!accepted) return;
    dealer.send(zmq::message_t(), zmq::send_flags::sndmore);
    dealer.send(frames[2], zmq::send_flags::sndmore);
    dealer.send(frames[3], zmq::send_flags::none);
    ++m_inFlight[index];
}

void RpcRouter::ReturnReply(size_t channel) {
    zmq::socket_t& dealer = m_dealers[channel];
    bool more = false;
    do {
        zmq::message_t frame;
        if (!dealer.recv(frame, zmq::recv_flags::dontwait)) return;
        more = frame.more();
        m_router.send(frame, more ? zmq::send_flags::sndmore : zmq::send_flags::none);
    } while (more);
    // The worker answers every request once, so the count never stays above zero for good.
    if (m_inFlight[channel] > 0) --m_inFlight[channel];
}

void RpcRouter::SendBadRequest(const zmq::message_t& identity, std::string_view detail) {
    m_router.send(zmq::message_t(identity.data(), identity.size()), zmq::send_flags::sndmore);
    m_router.send(zmq::message_t(), zmq::send_flags::sndmore);
    m_router.send(zmq::message_t(), zmq::send_flags::sndmore);  // empty RpcHeader
    m_router.send(zmq::message_t(SerializedBadRequest(detail)), zmq::send_flags::none);
}

void RpcRouter::Close() {
    m_byContext.clear();
    m_bRefusing.clear();
    m_inFlight.clear();
    m_router.close();
    for (zmq::socket_t& dealer : m_dealers) dealer.close();
    m_dealers.clear();
}
