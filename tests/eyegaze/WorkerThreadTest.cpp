// Threads are asked to stop and waited for, never killed: one that does not end in time is
// left to end by itself and joined later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "WorkerThread.h"

namespace {

using namespace std::chrono_literals;

// The body waits an hour per pass, so passes stays 0 only if Stop wakes the wait instead of
// letting it time out; a second Stop on an idle worker reports true.
TEST(WorkerThread, AStopWakesTheWaitingBody) {
    WorkerThread worker;
    std::atomic<int> passes{0};
    ASSERT_TRUE(worker.Start([&](const StopSignal& stop) {
        while (!stop.WaitFor(1h)) ++passes;
    }));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_FALSE(worker.Start([](const StopSignal&) {})) << "one run at a time";
    EXPECT_TRUE(worker.Stop(60s));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(worker.Stop(60s)) << "nothing runs";
}

// The first body never looks at its StopSignal and spins until release, so Stop(20ms) must give up
// and report false, while IsRunning already reads false.
TEST(WorkerThread, AThreadThatDoesNotEndInTimeIsLeftToEndAndJoinedLater) {
    std::atomic<bool> release{false};
    std::atomic<int> ended{0};
    auto worker = std::make_unique<WorkerThread>();
    worker->Start([&](const StopSignal&) {
        while (!release) std::this_thread::sleep_for(1ms);
        ++ended;
    });
    EXPECT_FALSE(worker->Stop(20ms));
    EXPECT_FALSE(worker->IsRunning());
    // A new Start is accepted although the first thread still spins; ended stays 0 until release
    // lets that first body finish.
    EXPECT_TRUE(worker->Start([&](const StopSignal& stop) {
        stop.WaitFor(1h);
        ++ended;
    })) << "a new run while the old one lingers";
    EXPECT_EQ(ended, 0);
    release = true;
    // ended reaches 2 only if destruction waits for both the lingering body and the newly stopped
    // one.
    worker.reset();  // asks the new run to stop and joins both
    EXPECT_EQ(ended, 2);
}

TEST(WorkerThread, JoinWaitsForEveryThreadEvenOneLeftRunning) {
    std::atomic<bool> release{false}, ended{false};
    WorkerThread worker;
    worker.Start([&](const StopSignal&) {
        while (!release) std::this_thread::sleep_for(1ms);
        ended = true;
    });
    // Stop gives up after 10 ms; the releaser lets the body end about 20 ms later, so ended is
    // true only if Join also waits for the abandoned thread.
    EXPECT_FALSE(worker.Stop(10ms));
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    worker.Join();
    EXPECT_TRUE(ended);
    releaser.join();
    EXPECT_TRUE(worker.Start([](const StopSignal&) {})) << "usable again";
}

TEST(WorkerThread, ABodyThatEndsByItselfCanBeStartedAgain) {
    WorkerThread worker;
    std::atomic<int> runs{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(worker.Start([&](const StopSignal&) { ++runs; }));
        // Each body ends at once; polling IsRunning for up to 60000 ms lets the next Start find
        // the worker idle.
        for (int wait = 0; wait < 60000 && worker.IsRunning(); ++wait)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(worker.Stop(60s));
    EXPECT_EQ(runs, 3);
}

TEST(WorkerThread, StoppingFromItsOwnThreadOnlyAsks) {
    WorkerThread worker;
    std::atomic<bool> asked{false};
    worker.Start([&](const StopSignal& stop) {
        // Stop called from inside the body cannot join its own thread, so it returns false, yet it
        // still sets the signal that IsSet reads.
        EXPECT_FALSE(worker.Stop(60s));
        asked = stop.IsSet();
    });
    for (int i = 0; i < 6000 && !asked; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(asked);
    // IsRunning reads false as soon as Stop has asked, whether or not the body has returned yet.
    EXPECT_FALSE(worker.IsRunning());
}

}  // namespace
