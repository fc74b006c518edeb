// Test doubles of the eye tracker's surroundings. Each records what is asked of it in one shared
// journal, in the simulated libraries' line format ("Control(5, 1, 0)"), so a test compares the
// whole call sequence with one list.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CEyegazeLib.h"
#include "Clock.h"
#include "EyeGazeEvents.h"
#include "EyegazeRecords.h"
#include "FakeDynamicLibraries.h"
#include "SleepPlatform.h"
#include "eyegaze/EyegazeOperations.h"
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

// The recorder under the eye gaze devices of these tests: every call goes to the test's one
// journal in the simulated library's line format, with the device's prefix ("secondary."), and
// the answers come from `answers` under the operations' keys (EyegazeOperations.h, without the
// prefix).
class JournalRecorder : public CEyegazeLib, public sim::RecordAndAnswer<JournalRecorder> {
public:
    JournalRecorder(CallJournal& journal, std::u16string name, std::string prefix = "")
        : m_journal(journal), m_name(std::move(name)), m_prefix(std::move(prefix)) {}

    // Set while no thread of the tracker asks the device.
    std::map<std::string, std::string, std::less<>> answers;

    const char16_t* GetName() override { return Record(__func__), m_name.c_str(); }
    const char16_t* GetVersion() override { return u"fake"; }
    // Journaled; the test keeps the object.
    void Release() override;
    bool Released() const;

    void WriteCall(const std::string& line) { m_journal.Add(m_prefix + line); }
    std::optional<std::string> AnswerText(std::string_view name) const;
    const std::u16string& Name() const { return m_name; }

private:
    CallJournal& m_journal;
    const std::u16string m_name;
    const std::string m_prefix;
    std::atomic<bool> m_bReleased{false};
};

// A device of the eye gaze library: the simulated library's operations over the recorder.
class FakeEyegaze final : public sim::EyegazeOperations<JournalRecorder> {
public:
    using EyegazeOperations::EyegazeOperations;
    // What GetSecondary hands out when the answer "GetSecondary" is true.
    FakeEyegaze* pSecondary = nullptr;

private:
    CEyegazeLib* MakeSecondary() override { return pSecondary; }
};

// libKVXEyegazeLib.so as the tracker finds it through the loader: its factory hands out the
// primary device given (none: the factory answers false).
class FakeEyegazeLibrary {
public:
    explicit FakeEyegazeLibrary(FakeEyegaze* pPrimary);
    ~FakeEyegazeLibrary();
    FakeDynamicLibraries& Libraries() { return m_libraries; }

private:
    FakeDynamicLibraries m_libraries;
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
