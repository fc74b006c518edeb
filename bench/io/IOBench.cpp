// The IO controller's and the head pointer's paths through the running service, next to raw
// references measured in the same run:
//   (a) a switch press in the simulated IO library to the IoEvent at a subscriber of 7062,
//       next to a raw chain of the same shape: a thread woken by the press pushes the event
//       through a PUSH -> proxy -> PUB hop to a SUB over TCP;
//   (b) the same press to the switch message at a selection peer of "ov_selection_comm.sock",
//       next to a raw AF_UNIX relay: a woken thread writes the frame, a relay thread moves it
//       to the reader;
//   (c) a head position callback to the position message at a reader of
//       "ov_position_pub.sock", next to a raw two-hop AF_UNIX relay from the callback's thread,
//       and next to a raw relay with the service's thread hops (a sender thread per
//       connection, a receiving thread and a relay thread, each woken through a queue).
// Presses and reports travel to the simulated libraries as datagrams on their control sockets;
// the bench also reports that hop (half a ping's round trip) so it can be taken out of (a) and
// (b). Not a test: it prints a table and never fails on a number.
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "LatencyFigures.h"
#include "RawRelay.h"
#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "TestSupport.h"
#include "orrelin.pb.h"
#include "sim/Control.h"

using namespace orrelin_test;
using zds::orrel::IoEvent;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;

namespace {

using bench::Clock;
using bench::NowNs;

struct Figures : bench::LatencySamples {
    size_t lost = 0;
};

// A thread that sleeps on a condition variable until woken with a time stamp, as the watcher
// of the simulated library sleeps until a press.
class Waker {
public:
    explicit Waker(std::function<void(int64_t)> work)
        : m_work(std::move(work)), m_thread([this] { Run(); }) {}
    ~Waker() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Wake(int64_t stamp) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_pending.push_back(stamp);
        }
        m_changed.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop) {
            if (m_pending.empty()) {
                m_changed.wait(guard);
                continue;
            }
            const int64_t stamp = m_pending.front();
            m_pending.erase(m_pending.begin());
            guard.unlock();
            m_work(stamp);
            guard.lock();
        }
    }

    std::function<void(int64_t)> m_work;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int64_t> m_pending;
    bool m_stop = false;
    std::thread m_thread;
};

// (a) reference: woken thread -> PUSH -> proxy -> PUB (TCP) -> SUB.
Figures RawPubSub(size_t count) {
    zmq::context_t context;
    zmq::socket_t pull(context, zmq::socket_type::pull), pub(context, zmq::socket_type::xpub),
        control(context, zmq::socket_type::pair), steer(context, zmq::socket_type::pair);
    pull.bind("inproc://io-bench-events");
    pub.bind("tcp://127.0.0.1:*");
    const std::string endpoint = pub.get(zmq::sockopt::last_endpoint);
    control.bind("inproc://io-bench-control");
    steer.connect("inproc://io-bench-control");
    std::thread proxy([&] { zmq::proxy_steerable(pull, pub, zmq::socket_ref(), control); });
    zmq::socket_t sub(context, zmq::socket_type::sub);
    sub.set(zmq::sockopt::subscribe, "");
    sub.set(zmq::sockopt::rcvtimeo, 1000);
    sub.connect(endpoint);
    std::string event;
    {
        IoEvent e;
        e.set_type(IoEvent::SWITCH);
        e.mutable_switch_()->set_state(zds::orrel::SwitchData::DOWN);
        e.mutable_switch_()->set_switch_type(zds::orrel::SwitchData::SW_JSELECT);
        event = e.SerializeAsString();
    }
    Figures figures;
    {
        zmq::socket_t push(context, zmq::socket_type::push);
        push.connect("inproc://io-bench-events");
        std::mutex pushLock;
        Waker waker([&](int64_t) {
            std::lock_guard<std::mutex> guard(pushLock);
            push.send(zmq::buffer(event), zmq::send_flags::none);
        });
        for (int attempt = 0; attempt < 100; ++attempt) {
            waker.Wake(0);
            zmq::message_t message;
            if (sub.recv(message, zmq::recv_flags::none)) break;
        }
        sub.set(zmq::sockopt::rcvtimeo, 50);
        zmq::message_t message;
        while (sub.recv(message, zmq::recv_flags::none)) {
        }
        sub.set(zmq::sockopt::rcvtimeo, 1000);
        for (size_t i = 0; i < count; ++i) {
            const int64_t t0 = NowNs();
            waker.Wake(t0);
            if (sub.recv(message, zmq::recv_flags::none))
                figures.ns.push_back(NowNs() - t0);
            else
                ++figures.lost;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        push.close();
    }
    steer.send(zmq::str_buffer("TERMINATE"), zmq::send_flags::none);
    proxy.join();
    return figures;
}

// (b) and (c) reference: [woken thread or caller] -> AF_UNIX -> relay thread -> AF_UNIX ->
// reader, the frames framed as the service frames them.
Figures RawRelay(size_t count, bool woken) {
    bench::RawRelay relay;
    const std::vector<uint8_t> frame =
        test_support::frameBytes(2, woken ? 3 : 1, std::vector<uint8_t>(woken ? 1 : 8));
    Figures figures;
    {
        Waker waker([&](int64_t) { test_support::writeAll(relay.Writer(), frame); });
        for (size_t i = 0; i < count; ++i) {
            const int64_t t0 = NowNs();
            if (woken)
                waker.Wake(t0);
            else
                test_support::writeAll(relay.Writer(), frame);
            if (test_support::readFrame(relay.Reader(), std::chrono::milliseconds(1000)))
                figures.ns.push_back(NowNs() - t0);
            else
                ++figures.lost;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return figures;
}

// A thread that takes byte strings from a queue (woken by a condition variable) and hands each
// to `deliver`, as the socket library's send threads and the hub's relay thread do.
class QueueThread {
public:
    explicit QueueThread(std::function<void(const std::vector<uint8_t>&)> deliver)
        : m_deliver(std::move(deliver)), m_thread([this] { Run(); }) {}
    ~QueueThread() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Put(std::vector<uint8_t> bytes) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(std::move(bytes));
        }
        m_changed.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop) {
            if (m_queue.empty()) {
                m_changed.wait(guard);
                continue;
            }
            std::vector<uint8_t> bytes = std::move(m_queue.front());
            m_queue.erase(m_queue.begin());
            guard.unlock();
            m_deliver(bytes);
            guard.lock();
        }
    }

    std::function<void(const std::vector<uint8_t>&)> m_deliver;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<uint8_t>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

// (c) second reference, raw but with the service's thread hops: caller -> queue -> sender
// thread -> AF_UNIX -> receiving thread -> queue -> relay thread -> queue -> sender thread ->
// AF_UNIX -> reader.
Figures RawRelayWithHops(size_t count) {
    int in[2], out[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out);
    Figures figures;
    {
        QueueThread outSender(
            [&](const std::vector<uint8_t>& b) { test_support::writeAll(out[0], b); });
        QueueThread relay([&](const std::vector<uint8_t>& b) { outSender.Put(b); });
        std::thread receiver([&] {
            while (auto frame = test_support::readFrame(in[1], std::chrono::milliseconds(2000)))
                relay.Put(test_support::frameBytes(frame->category, frame->type, frame->payload));
        });
        QueueThread inSender(
            [&](const std::vector<uint8_t>& b) { test_support::writeAll(in[0], b); });
        const std::vector<uint8_t> frame = test_support::frameBytes(2, 1, std::vector<uint8_t>(8));
        for (size_t i = 0; i < count; ++i) {
            const int64_t t0 = NowNs();
            inSender.Put(frame);
            if (test_support::readFrame(out[1], std::chrono::milliseconds(1000)))
                figures.ns.push_back(NowNs() - t0);
            else
                ++figures.lost;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::shutdown(in[0], SHUT_WR);
        receiver.join();
    }
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return figures;
}

struct ServiceFigures {
    Figures event, selection, position, commandHop;
};

ServiceFigures RunService(size_t count) {
    TempFolder folder;
    SimulatedLibraryRig io("KVXIOController", folder.File("control"));
    SimulatedLibraryRig head("KVXHeadPointer", folder.File("control"));
    head.Configure("rate = 0\n");
    ServiceOptions options;
    io.AddTo(options);
    options.env["DISPLAY"] = "";
    options.keepLine = [](const std::string& line) { return !line.starts_with("Handling"); };
    ServiceProcess service(options);
    ServiceFigures figures;
    if (!service.WaitUntilReady() ||
        !service.WaitForLine(
            "Starting internal local socket for two way selection process communication")) {
        std::fputs("the service did not start\n", stderr);
        return figures;
    }
    const std::string control = folder.File("control");
    const auto command = [&](const char* library, const std::string& text) {
        return sim::SendCommand(control, library, text).value_or("no answer");
    };

    // The command hop: half a ping's round trip.
    for (size_t i = 0; i < count; ++i) {
        const int64_t t0 = NowNs();
        command("KVXIOController", "ping");
        figures.commandHop.ns.push_back((NowNs() - t0) / 2);
    }

    EventSubscriber events(7062);
    const int selection = test_support::connectTo(service.temp() + "/" + "ov_selection_comm.sock");
    // Until both ends carry presses.
    bool bEvent = false, bFrame = false;
    for (int attempt = 0; attempt < 200 && !(bEvent && bFrame); ++attempt) {
        command("KVXIOController", "press 4");
        command("KVXIOController", "release 4");
        if (events.Receive(std::chrono::milliseconds(50))) bEvent = true;
        if (test_support::readFrame(selection, std::chrono::milliseconds(50))) bFrame = true;
    }
    while (events.Receive(std::chrono::milliseconds(200))) {
    }
    while (test_support::readFrame(selection, std::chrono::milliseconds(100))) {
    }
    // (a), (b): each press and each release, both ends read on their own threads.
    for (size_t i = 0; i < count; ++i) {
        const bool down = i % 2 == 0;
        std::atomic<int64_t> eventAt{0}, frameAt{0};
        std::thread eventReader([&] {
            if (events.Receive(std::chrono::milliseconds(1000))) eventAt.store(NowNs());
        });
        std::thread frameReader([&] {
            if (test_support::readFrame(selection, std::chrono::milliseconds(1000)))
                frameAt.store(NowNs());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const int64_t t0 = NowNs();
        command("KVXIOController", down ? "press 4" : "release 4");
        eventReader.join();
        frameReader.join();
        if (eventAt.load() != 0)
            figures.event.ns.push_back(eventAt.load() - t0);
        else
            ++figures.event.lost;
        if (frameAt.load() != 0)
            figures.selection.ns.push_back(frameAt.load() - t0);
        else
            ++figures.selection.lost;
    }
    ::close(selection);

    // (c): callback to position message.
    CallService(RpcHeader::PIVORA, RpcData::PV__START_HEADPOINTING);
    const int reader = test_support::connectTo(service.temp() + "/" + "ov_position_pub.sock");
    for (int attempt = 0; attempt < 200; ++attempt) {
        command("KVXHeadPointer", "report 24100 15500");
        if (test_support::readFrame(reader, std::chrono::milliseconds(50))) break;
    }
    while (test_support::readFrame(reader, std::chrono::milliseconds(100))) {
    }
    for (size_t i = 0; i < count; ++i) {
        std::atomic<int64_t> arrivedAt{0};
        std::thread positionReader([&] {
            if (test_support::readFrame(reader, std::chrono::milliseconds(1000)))
                arrivedAt.store(NowNs());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::string reply = command(
            "KVXHeadPointer", fmt::format("report {} 15500", 24000 + static_cast<int>(i % 200)));
        positionReader.join();
        int64_t calledAt = 0;
        if (reply.starts_with("ok ")) calledAt = std::stoll(reply.substr(3));
        if (arrivedAt.load() != 0 && calledAt != 0)
            figures.position.ns.push_back(arrivedAt.load() - calledAt);
        else
            ++figures.position.lost;
    }
    ::close(reader);
    return figures;
}

std::string Ratio(double value, double reference) {
    return reference > 0 ? fmt::format("{:.2f}x", value / reference) : "-";
}

void Row(const char* name, const Figures& service, const Figures& reference) {
    fmt::print("{:<34} | {:>8.1f} {:>8.1f} | {:>8.1f} {:>8.1f} | {:>6} | {}/{}\n", name,
               service.P50(), service.P99(), reference.P50(), reference.P99(),
               Ratio(service.P50(), reference.P50()), service.lost, reference.lost);
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 400;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc) {
            count = std::max<size_t>(10, std::stoul(argv[++i]));
        } else {
            std::fputs(
                "usage: io_bench [--count N]\n"
                "  N switch presses and head reports (default 400) through the built service,\n"
                "  next to raw references measured in the same run.\n",
                stderr);
            return 2;
        }
    }
    const ServiceFigures service = RunService(count);
    const Figures pubsub = RawPubSub(count);
    const Figures wokenRelay = RawRelay(count, true);
    const Figures relay = RawRelay(count, false);
    const Figures relayWithHops = RawRelayWithHops(count);
    fmt::print("{:<34} | {:>17} | {:>17} | {:>6} | {}\n", "", "service p50/p99 us",
               "reference p50/p99", "ratio", "lost");
    Row("(a) press -> IoEvent (7062)", service.event, pubsub);
    Row("(b) press -> selection peer", service.selection, wokenRelay);
    Row("(c) head callback -> position", service.position, relay);
    Row("(c) against the service's hops", service.position, relayWithHops);
    const double hop = service.commandHop.P50();
    fmt::print("\ncommand hop to the simulated library (half a ping): p50 {:.1f} us\n", hop);
    fmt::print("(a) beyond the hop: p50 {:.1f} us; beyond its reference: {:.1f} us\n",
               service.event.P50() - hop, service.event.P50() - hop - pubsub.P50());
    fmt::print("(b) beyond the hop: p50 {:.1f} us; beyond its reference: {:.1f} us\n",
               service.selection.P50() - hop, service.selection.P50() - hop - wokenRelay.P50());
    fmt::print(
        "\nGoals: (a) and (b) p50 under 1000 us beyond the watcher's wake-up; (c) p50 at most\n"
        "2x its reference.\n");
    return 0;
}
