// Test doubles of the eye tracker's surroundings. Each records what is asked of it in one shared
// journal, in the simulated libraries' line format ("Control(5, 1, 0)"), so a test compares the
// whole call sequence with one list.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CEyegazeLib.h"
#include "Clock.h"
#include "EyeGazeEvents.h"
#include "SleepPlatform.h"
#include "StallWatch.h"
#include "api/EyegazeRecords.h"
#include "sim/Journal.h"

namespace eyegaze_test {

class CallJournal {
public:
    void Add(std::string line);
    std::vector<std::string> Lines() const;
    // The lines added since the last Take (and forgets them).
    std::vector<std::string> Take();
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// "Control(code, a, b)" as the simulated library writes it.
std::string ControlLine(int code, intptr_t a, intptr_t b, const std::string& prefix = "");
// Expected lines: a Control with plain numbers, one with an address (ptr) for a, and a
// parameter ("Control(20, id, value)").
std::string Ctl(int code, intptr_t a = 0, intptr_t b = 0);
std::string CtlPtr(int code, intptr_t b = 0);
std::string Prm(int parameter, intptr_t value);

// A device of the eye gaze library whose answers the test sets.
class FakeEyegaze final : public CEyegazeLib {
public:
    FakeEyegaze(CallJournal& journal, std::u16string name, std::string prefix = "");

    // Answers.
    bool bPresent = true;
    bool bConnected = true;
    bool bFault = false;   // Tobii status: -5 with the flag set
    bool bHealthy = true;  // SMI NG status flag
    std::string model = "IS5_Base_KVX";
    std::map<int, int> results;  // code -> result instead of the natural one
    FakeEyegaze* pSecondary = nullptr;

    TrackerCallback Callback() const;
    bool Released() const;

    const char16_t* GetName() override;
    const char16_t* GetVersion() override { return u"fake"; }
    void Release() override;
    void* GetData() override { return nullptr; }
    int Control(int iCode, intptr_t a, intptr_t b) override;
    CEyegazeLib* GetSecondary() override;

private:
    CallJournal& m_journal;
    std::u16string m_name;
    std::string m_prefix;
    mutable std::mutex m_lock;
    TrackerCallback m_callback = nullptr;
    bool m_bReleased = false;
};

// Time that passes only when the test (or a sleep of the tracker) says so.
class ManualClock final : public Clock {
public:
    explicit ManualClock(CallJournal* journal = nullptr, uint32_t start = 1000)
        : m_journal(journal), m_now(start) {}
    uint32_t Now() override;
    void Sleep(std::chrono::milliseconds duration) override;  // journals "Sleep(ms)"
    void Advance(uint32_t milliseconds);

private:
    CallJournal* m_journal;
    std::mutex m_lock;
    uint32_t m_now;
};

// The SMI NG sample watchdog on a manual clock; journals Enable.
class ClockedStallWatch final : public StallWatch {
public:
    ClockedStallWatch(CallJournal& journal, Clock& clock) : m_journal(journal), m_clock(clock) {}
    void Enable(bool on) override;
    void Kick() override;
    bool IsExpired() override;

private:
    CallJournal& m_journal;
    Clock& m_clock;
    std::mutex m_lock;
    bool m_bArmed = false;
    uint32_t m_uStart = 0;
};

class FakeSleepPlatform final : public SleepPlatform {
public:
    explicit FakeSleepPlatform(CallJournal& journal) : m_journal(journal) {}
    bool bConnectedStandby = false;
    bool bResult = true;
    bool SupportsConnectedStandby() override;
    bool PreventSleep(PowerRequestHandle* phRequest, const char16_t* pszReason) override;
    bool AllowSleep(PowerRequestHandle* phRequest) override;

private:
    CallJournal& m_journal;
};

// Sinks that journal "Publish(TYPE)" for state events; tracking points are kept aside.
class EventRecorder {
public:
    explicit EventRecorder(CallJournal& journal) : m_journal(journal) {}
    EventSinkFactory Factory();
    std::vector<zds::orrel::EyeGazeEvent> TrackingPoints() const;

private:
    friend class RecordingSink;
    CallJournal& m_journal;
    mutable std::mutex m_lock;
    std::vector<zds::orrel::EyeGazeEvent> m_points;
};

// A sample with a valid gaze point and both eyes found.
GazeSample ValidSample(int32_t x, int32_t y, int64_t timestamp = 0);
GazeSample InvalidSample(int64_t timestamp = 0);

}  // namespace eyegaze_test
