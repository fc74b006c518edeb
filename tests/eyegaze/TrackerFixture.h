// A tracker over journaling fakes, for the tests of the tracker and its clients.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "EyeTracker.h"
#include "EyegazeFakes.h"

namespace eyegaze_test {

// A private TEMP folder, so the tracker's socket clients find only the test's listeners, and
// private known folders.
class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/eyegaze-test-XXXXXX";
        temp = mkdtemp(pattern);
        setenv("TEMP", temp.c_str(), 1);
        // Calibration files, geometry and logs in the test's folders; no removable drives.
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "SYSTEMROOT"})
            setenv(name, (temp + "/" + name).c_str(), 1);
        setenv("ORRELIN_MOUNT_TABLE", (temp + "/no-mount-table").c_str(), 1);
    }
    void TearDown() override {
        tracker.reset();
        std::filesystem::remove_all(temp);
    }

    FakeEyegaze& MakePrimary(std::u16string name) {
        primary = std::make_unique<FakeEyegaze>(journal, std::move(name));
        return *primary;
    }
    FakeEyegaze& MakeSecondary(std::u16string name) {
        secondary = std::make_unique<FakeEyegaze>(journal, std::move(name), "secondary.");
        primary->pSecondary = secondary.get();
        primary->answers["GetSecondary"] = "1";
        return *secondary;
    }
    // The fakes around the tracker: clock, pointer, sleep platform, events.
    EyeTrackerEnvironment TestEnvironment() {
        EyeTrackerEnvironment environment;
        environment.pClock = &clock;
        environment.pPointer = &pointer;
        environment.pSleepPlatform = &sleep;
        environment.openEventSink = events.Factory();
        environment.bTimerThread = false;
        environment.bCameraImages = false;
        // The monitors' threads run but never wake on their own: tests call Check.
        environment.healthPeriod = std::chrono::hours(1);
        environment.presencePeriod = std::chrono::hours(1);
        return environment;
    }
    // The tracker, finding the primary (none: the library's factory refuses) through the
    // loader; the journal then starts empty.
    EyeTracker& MakeTracker(bool initialize = true) {
        return MakeTrackerWith(TestEnvironment(), initialize);
    }
    EyeTracker& MakeTrackerWith(EyeTrackerEnvironment environment, bool initialize = true) {
        tracker.reset();
        library.reset();  // one fake library at a time
        library = std::make_unique<FakeEyegazeLibrary>(primary.get());
        environment.pLibraries = &library->Libraries();
        tracker = std::make_unique<EyeTracker>(std::move(environment));
        if (initialize) tracker->Initialize();
        journal.Clear();
        return *tracker;
    }
    EyeTracker& TrackerOf(std::u16string name) {
        MakePrimary(std::move(name));
        return MakeTracker();
    }

    void Deliver(int type, intptr_t p1 = 0, intptr_t p2 = 0) {
        TrackerCallback callback = primary->Callback();
        ASSERT_NE(callback, nullptr);
        callback(type, p1, p2);
    }
    void DeliverSample(const GazeSample& sample) {
        Deliver(eEvtGazeSample, reinterpret_cast<intptr_t>(&sample));
    }

    CallJournal journal;
    ManualClock clock{&journal};
    platform::RecordingPointer pointer{{1920, 1080}};
    FakeSleepPlatform sleep{journal};
    EventRecorder events{journal};
    std::unique_ptr<FakeEyegaze> primary;
    std::unique_ptr<FakeEyegaze> secondary;
    std::unique_ptr<FakeEyegazeLibrary> library;
    std::unique_ptr<EyeTracker> tracker;  // goes first
    std::string temp;
};

}  // namespace eyegaze_test
