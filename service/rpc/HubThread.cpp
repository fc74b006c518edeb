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

// The hub's threads, waited for together with one deadline.
class ThreadGroup {
public:
    void Start(std::function<void()> body) {
        try {
            m_threads.emplace_back([this, body = std::move(body)] {
                body();
                std::lock_guard<std::mutex> guard(m_lock);
                ++m_finished;
                m_changed.notify_all();
            });
        } catch (const std::system_error&) {
            Log("Error: failed to start thread");
            std::_Exit(2);
        }
    }

    // Waits at most `timeout` for every thread, then lets go of all of them.
    void JoinAll(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_lock);
        bool allEnded = m_changed.wait_for(lock, timeout, [this] { return m_finished == m_threads.size(); });
        lock.unlock();
        for (std::thread& thread : m_threads) {
            if (allEnded) thread.join();
            else thread.detach();
        }
        m_threads.clear();
    }

private:
    std::list<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_changed;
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
    for (const RpcChannel& channel : kRpcChannels) threads.Start([&channel] { RunRpcWorker(channel); });
    for (const EventChannel& channel : kEventChannels) threads.Start([&channel] { RunEventProxy(channel); });

    router.Run();

    Log("Shutting down");
    router.Close();

    Log("Terminating ZMQ context");
    ShutDownAndTerminateServiceContext();
    Log("Done terminating ZMQ context");

    threads.JoinAll(kJoinTimeout);
    Log("All worker threads have joined");
}
