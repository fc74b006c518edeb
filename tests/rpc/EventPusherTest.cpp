// A producer's event pusher against a collection queue that is full.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <zmq.hpp>

#include "EventPusher.h"
#include "ServiceState.h"
#include "ZmqContext.h"
#include "orrelin.pb.h"

namespace {

constexpr const char* kEndpoint = "inproc://test_events";
constexpr int kQueueRoom = 10;  // the collector's receive queue; the pusher adds its own

zds::orrel::IoEvent Numbered(int number) {
    zds::orrel::IoEvent event;
    event.set_type(zds::orrel::IoEvent::KEY);
    // Any int32 travels in an open enum: the key type numbers the events.
    event.mutable_key()->set_key_type(static_cast<zds::orrel::HardwareKeyData::KeyType>(number));
    return event;
}

// The proxy's end: a PULL socket with a small queue that reads only when told to.
zmq::socket_t Collector() {
    zmq::socket_t collector = MakeSocket(zmq::socket_type::pull);
    collector.set(zmq::sockopt::rcvhwm, kQueueRoom);
    collector.set(zmq::sockopt::rcvtimeo, 5000);
    collector.bind(kEndpoint);
    return collector;
}

TEST(EventPusher, AFullQueueMakesTheProducerWaitInsteadOfLosingEvents) {
    zmq::socket_t collector = Collector();
    constexpr int kEvents = 3000;  // well beyond what the queues hold
    std::mutex lock;
    std::condition_variable changed;
    int sent = 0, refused = 0;
    std::thread producer([&] {
        EventPusher pusher(kEndpoint);
        for (int i = 0; i < kEvents; ++i) {
            bool queued = pusher.Send(Numbered(i));
            std::lock_guard<std::mutex> guard(lock);
            ++(queued ? sent : refused);
            changed.notify_all();
        }
        pusher.Close();
    });
    {
        // Nothing is read until the queues hold far more than the collector's share.
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10),
                                     [&] { return sent + refused >= 500; }));
    }
    for (int i = 0; i < kEvents; ++i) {
        zmq::message_t frame;
        ASSERT_TRUE(collector.recv(frame)) << "event " << i << " never arrived";
        zds::orrel::IoEvent event;
        ASSERT_TRUE(event.ParseFromArray(frame.data(), static_cast<int>(frame.size())));
        ASSERT_EQ(event.key().key_type(), i);
    }
    producer.join();
    EXPECT_EQ(sent, kEvents);
    EXPECT_EQ(refused, 0);
}

TEST(EventPusher, OnceStoppingAFullQueueRefusesAfterABoundedWait) {
    zmq::socket_t collector = Collector();
    EventPusher pusher(kEndpoint);
    StopRequested = true;
    // Nobody reads: the first send that finds no room gives up instead of waiting for ever.
    int queued = 0;
    while (queued < 100000 && pusher.Send(Numbered(queued))) ++queued;
    StopRequested = false;
    EXPECT_LT(queued, 100000);
    EXPECT_GE(queued, kQueueRoom);
    pusher.Close();
}

}  // namespace
