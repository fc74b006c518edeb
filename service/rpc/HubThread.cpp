#include "HubThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "EventProxy.h"
#include "Log.h"
#include "RpcRouter.h"
#include "RpcWorker.h"
#include "ServiceState.h"
#include "ZmqContext.h"

namespace {

constexpr auto kJoinTimeout = std::chrono::milliseconds(2000);
constexpr auto kStopCheckInterval = std::chrono::milliseconds(1000);

// The hub's threads, waited for together with one deadline.
class ThreadGroup {
public:
    // `body` gets a callback to call once its sockets exist; ending counts as having called it.
    void Start(std::function<void(const std::function<void()>& socketsCreated)> body) {
        try {
            m_threads.emplace_back([this, body = std::move(body)] {
                bool counted = false;
                auto socketsCreated = [this, &counted] {
                    if (counted) return;
                    counted = true;
                    Count(m_withSockets);
                };
                body(socketsCreated);
                socketsCreated();
                Count(m_finished);
            });
        } catch (const std::system_error&) {
            Log("Error: failed to start thread");
            std::_Exit(2);
        }
    }

    // True when every thread has its sockets (or has ended) within `timeout`.
    bool WaitUntilSocketsCreated(std::chrono::milliseconds timeout) {
        return WaitFor(m_withSockets, timeout);
    }

    // Waits at most `timeout` for every thread, then lets go of all of them.
    void JoinAll(std::chrono::milliseconds timeout) {
        bool allEnded = WaitFor(m_finished, timeout);
        for (std::thread& thread : m_threads) {
            if (allEnded)
                thread.join();
            else
                thread.detach();
        }
        m_threads.clear();
    }

private:
    void Count(size_t& counter) {
        std::lock_guard<std::mutex> guard(m_lock);
        ++counter;
        m_changed.notify_all();
    }

    bool WaitFor(const size_t& counter, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_lock);
        size_t all = m_threads.size();
        return m_changed.wait_for(lock, timeout, [&] { return counter == all; });
    }

    std::list<std::thread> m_threads;  // touched only by the hub thread
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_withSockets = 0;
    size_t m_finished = 0;
};

}  // namespace

void RunHubThread(bool exposeToNetwork) {
    if (exposeToNetwork) {
        Log("Exposing server to wider network");
        BindAddress = "*";
    }

    RpcRouter router;
    router.Start();

    ThreadGroup threads;
    for (const RpcChannel& channel : kRpcChannels) {
        threads.Start(
            [&channel](const auto& socketsCreated) { RunRpcWorker(channel, socketsCreated); });
    }
    for (const EventChannel& channel : kEventChannels) {
        threads.Start(
            [&channel](const auto& socketsCreated) { RunEventProxy(channel, socketsCreated); });
    }

    // No request is taken before every worker is connected: a DEALER without its peer refuses
    // a message at once, and the request would be lost without an answer.
    while (!threads.WaitUntilSocketsCreated(kStopCheckInterval) && !StopRequested) {
    }
    router.Run();

    Log("Shutting down");
    router.Close();
    // The context must not be terminated while a thread may still create a socket in it.
    threads.WaitUntilSocketsCreated(kJoinTimeout);

    Log("Terminating ZMQ context");
    ShutDownAndTerminateServiceContext();
    Log("Done terminating ZMQ context");

    threads.JoinAll(kJoinTimeout);
    Log("All worker threads have joined");
}
