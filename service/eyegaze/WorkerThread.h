// A thread that its owner asks to stop and waits for with a time-out. The service never kills a
// thread: one that has not ended in time is left to end at its next wake-up and is joined later
// (at the latest when its WorkerThread goes), so nothing it uses is freed while it still runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The stop request of one run of a worker, as its body sees it.
class StopSignal {
public:
    // Waits up to `period`; true as soon as a stop has been asked for.
    bool WaitFor(std::chrono::milliseconds period) const;
    bool IsSet() const;

private:
    friend class WorkerThread;
    struct Run {
        mutable std::mutex lock;
        std::condition_variable changed;
        bool bStop = false;
        bool bEnded = false;
    };
    explicit StopSignal(std::shared_ptr<Run> run) : m_run(std::move(run)) {}
    std::shared_ptr<Run> m_run;
};

class WorkerThread {
public:
    using Body = std::function<void(const StopSignal&)>;

    WorkerThread() = default;
    // Join().
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `body` on a new thread, unless a thread of this worker runs and has not been asked
    // to stop. False when nothing was started.
    bool Start(Body body);
    // Asks the running thread to stop and waits up to `timeout` for it to end. True when it has
    // ended (or none ran). Called from the worker's own thread it only asks.
    bool Stop(std::chrono::milliseconds timeout);
    // A thread runs and has not been asked to stop.
    bool IsRunning() const;
    // Asks the running thread to stop and joins it and every thread left running earlier,
    // waiting as long as they need: afterwards nothing of this worker runs.
    void Join();

private:
    void JoinEndedLingering();

    mutable std::mutex m_lock;
    std::shared_ptr<StopSignal::Run> m_current;
    std::thread m_thread;
    struct Lingering {
        std::shared_ptr<StopSignal::Run> run;
        std::thread thread;
    };
    std::vector<Lingering> m_lingering;
};
