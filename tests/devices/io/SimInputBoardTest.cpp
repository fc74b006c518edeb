// The simulated IO device's inputs and watchers: a watcher waits until one of its inputs
// changes or its time-out passes, reports the changed codes and the states of the codes it
// watches, and the operations journal what the service asked.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "RecordingObject.h"
#include "io/IOControllerOperations.h"

namespace {

using namespace std::chrono_literals;
using RecordingIO = sim::IOControllerOperations<orrelin_test::RecordingObject<IOController>>;

struct Wait {
    bool changed;
    std::array<uint8_t, kIOInputCount> flags{};
    std::array<uint8_t, kIOInputCount> states{};
};

Wait WaitOn(IOWatcher& watcher, int timeoutMs) {
    Wait wait{};
    wait.changed =
        watcher.WaitForChange(wait.flags.data(), wait.states.data(), kIOInputCount, timeoutMs);
    return wait;
}

TEST(SimInputBoard, AWatcherSeesOnlyItsOwnCodesChange) {
    sim::InputBoard board;
    RecordingIO device(board);
    const int32_t codes[] = {2, 16, 4};
    IOWatcher* watcher = device.CreateWatcher(codes, 3);
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(watcher->Watches(16));
    EXPECT_FALSE(watcher->Watches(5));

    // Nothing changed: the time-out, buffers untouched.
    EXPECT_FALSE(WaitOn(*watcher, 20).changed);
    // An input it does not watch does not wake it.
    board.Set(5, true);
    EXPECT_FALSE(WaitOn(*watcher, 20).changed);

    board.Set(16, true);
    Wait wait = WaitOn(*watcher, 1000);
    EXPECT_TRUE(wait.changed);
    EXPECT_EQ(wait.flags[16], 1);
    EXPECT_EQ(wait.flags[2], 0);
    EXPECT_EQ(wait.states[16], 1);
    EXPECT_EQ(wait.states[5], 0) << "only watched codes are filled";

    // Seen once: the next wait times out again.
    EXPECT_FALSE(WaitOn(*watcher, 20).changed);
    watcher->Release();

    EXPECT_EQ(device.calls, (std::vector<std::string>{"CreateWatcher(2 16 4, 3)"}));
}

TEST(SimInputBoard, AWaitingWatcherWakesWhenAnInputChanges) {
    sim::InputBoard board;
    RecordingIO device(board);
    const int32_t codes[] = {29};
    IOWatcher* watcher = device.CreateWatcher(codes, 1);
    Wait wait{};
    std::thread waiter([&] { wait = WaitOn(*watcher, 10000); });
    std::this_thread::sleep_for(20ms);  // usually waiting by now; either way it must see it
    board.Set(29, true);
    waiter.join();
    EXPECT_TRUE(wait.changed);
    EXPECT_EQ(wait.states[29], 1);
    watcher->Release();
}

TEST(SimInputBoard, ReadsAnswerTheBoard) {
    sim::InputBoard board;
    RecordingIO device(board);
    board.Set(3, true);
    board.Set(32, true);
    EXPECT_FALSE(board.Set(33, true)) << "codes are 0..32";
    std::array<uint8_t, kIOInputCount> states{};
    device.ReadAllInputs(states.data(), kIOInputCount);
    EXPECT_EQ(states[3], 1);
    EXPECT_EQ(states[32], 1);
    EXPECT_EQ(states[4], 0);
    EXPECT_TRUE(device.ReadInput(3));
    EXPECT_FALSE(device.ReadInput(33));
    device.answers["ReadInput"] = "0";
    EXPECT_FALSE(device.ReadInput(3)) << "the control's answer wins";
    EXPECT_EQ(board.ActiveCodes(), "3,32");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"ReadAllInputs(33)", "ReadInput(3)",
                                                      "ReadInput(33)", "ReadInput(3)"}));
}

}  // namespace
