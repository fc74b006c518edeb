/*
 * Runs one body at a time on its own thread. Each run gets a fresh Run record (mutex, condition
 * variable, stop and ended flags), shared by the owner and the body's StopSignal, so the record
 * lives as long as whichever side needs it last. Stop sets bStop and waits for bEnded, then either
 * joins the thread or moves it to the lingering list. Start joins lingering threads that have
 * ended, and Join or the destructor joins all of them. m_lock serialises the owner's calls, and
 * each Run's lock guards only its two flags.
 */
#include "WorkerThread.h"

#include <algorithm>

bool StopSignal::WaitFor(std::chrono::milliseconds period) const {
    std::unique_lock<std::mutex> guard(m_run->lock);
    // The predicate returns at once if a stop is already set and ignores spurious wake-ups, so
    // false means the whole period passed with no stop.
    return m_run->changed.wait_for(guard, period, [&] { return m_run->bStop; });
}

bool StopSignal::IsSet() const {
    std::lock_guard<std::mutex> guard(m_run->lock);
    return m_run->bStop;
}

WorkerThread::~WorkerThread() {
    Join();
}

void WorkerThread::Join() {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_current) {
        {
            std::lock_guard<std::mutex> runGuard(m_current->lock);
            m_current->bStop = true;
        }
        m_current->changed.notify_all();
    }
    // The notify above wakes a body sleeping in WaitFor, so this join does not wait out the body's
    // whole period.
    if (m_thread.joinable()) m_thread.join();
    m_current.reset();
    for (Lingering& lingering : m_lingering) lingering.thread.join();
    m_lingering.clear();
}

bool WorkerThread::Start(Body body) {
    std::lock_guard<std::mutex> guard(m_lock);
    JoinEndedLingering();
    if (m_current) {
        std::lock_guard<std::mutex> runGuard(m_current->lock);
        // A run that was asked to stop but has not ended still owns m_thread; it is moved to the
        // lingering list below instead of blocking the new start.
        if (!m_current->bStop && !m_current->bEnded) return false;
    }
    if (m_thread.joinable()) {
        // A run that ended by itself, or that was asked to stop from its own thread.
        m_lingering.push_back({m_current, std::move(m_thread)});
        JoinEndedLingering();
    }
    auto run = std::make_shared<StopSignal::Run>();
    m_current = run;
    // The lambda captures `run` by value, so the record outlives the replacement of m_current.
    m_thread = std::thread([run, body = std::move(body)] {
        body(StopSignal(run));
        {
            std::lock_guard<std::mutex> runGuard(run->lock);
            run->bEnded = true;
        }
        run->changed.notify_all();
    });
    return true;
}

bool WorkerThread::Stop(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_current) return true;
    std::shared_ptr<StopSignal::Run> run = m_current;
    std::unique_lock<std::mutex> runGuard(run->lock);
    run->bStop = true;
    run->changed.notify_all();
    // A thread cannot join itself, so the request stays set and m_current is kept; a later Start
    // then sees bStop and moves this thread to the lingering list.
    if (m_thread.get_id() == std::this_thread::get_id()) return false;
    // Example with a timeout of 5000 ms: a body ending after 200 ms is joined and Stop returns
    // true; a stuck body is moved to the lingering list after 5000 ms and Stop returns false.
    const bool ended = run->changed.wait_for(runGuard, timeout, [&] { return run->bEnded; });
    runGuard.unlock();
    if (ended) {
        m_thread.join();
    } else {
        m_lingering.push_back({run, std::move(m_thread)});
    }
    m_current.reset();
    return ended;
}

bool WorkerThread::IsRunning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_current) return false;
    std::lock_guard<std::mutex> runGuard(m_current->lock);
    return !m_current->bStop && !m_current->bEnded;
}

void WorkerThread::JoinEndedLingering() {
    // The partition puts still-running entries first; the entries from `ended` onwards have set
    // bEnded, so joining them only waits for the thread's final lines.
    auto ended = std::partition(m_lingering.begin(), m_lingering.end(), [](Lingering& lingering) {
        std::lock_guard<std::mutex> runGuard(lingering.run->lock);
        return !lingering.run->bEnded;
    });
    for (auto it = ended; it != m_lingering.end(); ++it) it->thread.join();
    m_lingering.erase(ended, m_lingering.end());
}
