// The event proxies forward single-frame events from producers to subscribers.
#include <gtest/gtest.h>

#include <thread>
#include <zmq.hpp>

#include "EventChannels.h"
#include "EventProxy.h"
#include "EventPusher.h"
#include "ServiceProcess.h"
#include "ZmqContext.h"
#include "orrelin.pb.h"

namespace {

// The empty prefix subscribes to every message. A linger of 0 lets the context end without holding
// unsent data, and the 300ms receive timeout turns a missing event into an empty result instead of
// a hang.
zmq::socket_t Subscribe(zmq::context_t& context, int port) {
    zmq::socket_t socket(context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::subscribe, "");
    socket.set(zmq::sockopt::rcvtimeo, 300);
    socket.connect("tcp://127.0.0.1:" + std::to_string(port));
    return socket;
}

}  // namespace

// One proxy thread runs for each entry in kEventChannels, while the ports lock keeps other tests
// off the same service ports. Events reach subscribers on 7062 for io and 7061 for eyegaze, while
// nothing is sent to the logging port 7063.
TEST(EventProxy, EachChannelPublishesItsEventsAndLoggingStaysSilent) {
    orrelin_test::ServicePortsLock ports;
    std::vector<std::thread> proxies;
    for (const EventChannel& channel : kEventChannels)
        proxies.emplace_back([&channel] { RunEventProxy(channel); });

    zmq::context_t clientContext;
    zmq::socket_t io = Subscribe(clientContext, 7062);
    zmq::socket_t eyegaze = Subscribe(clientContext, 7061);
    zmq::socket_t logging = Subscribe(clientContext, 7063);

    zds::orrel::IoEvent ioEvent;
    ioEvent.set_type(zds::orrel::IoEvent::SWITCH);
    ioEvent.mutable_switch_()->set_state(zds::orrel::SwitchData::DOWN);
    ioEvent.mutable_switch_()->set_switch_type(zds::orrel::SwitchData::SW_JSELECT);
    zds::orrel::EyeGazeEvent gazeEvent;
    gazeEvent.set_type(zds::orrel::EyeGazeEvent::TRACKING_STARTED);

    EventPusher ioPusher(kIoEventsEndpoint);
    // A subscription takes a moment to reach the publisher: send until the first one arrives.
    zmq::message_t frame;
    bool received = false;
    // At most 50 tries with a 300ms timeout each, about 15 seconds, before the subscription counts
    // as never established.
    for (int attempt = 0; attempt < 50 && !received; ++attempt) {
        ASSERT_TRUE(ioPusher.Send(ioEvent));
        received = io.recv(frame).has_value();
    }
    ASSERT_TRUE(received);
    // Each event must arrive as exactly one frame, with no further parts.
    EXPECT_FALSE(frame.more());
    zds::orrel::IoEvent parsed;
    ASSERT_TRUE(parsed.ParseFromArray(frame.data(), static_cast<int>(frame.size())));
    // Comparing the serialised bytes checks that every field came through unchanged.
    EXPECT_EQ(parsed.SerializeAsString(), ioEvent.SerializeAsString());

    received = false;
    for (int attempt = 0; attempt < 50 && !received; ++attempt) {
        EventPusher perEvent(kEyegazeEventsEndpoint);  // one socket per event works too
        ASSERT_TRUE(perEvent.Send(gazeEvent));
        received = eyegaze.recv(frame).has_value();
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(frame.to_string(), gazeEvent.SerializeAsString());

    // Nothing was pushed toward logging, so this receive times out after 300ms.
    EXPECT_FALSE(logging.recv(frame).has_value());

    // The proxies are joined only after the service context has been shut down and terminated,
    // because they run until that happens.
    ioPusher.Close();
    ShutDownAndTerminateServiceContext();
    for (std::thread& proxy : proxies) proxy.join();
}
