/*
 * Implements the shared test doubles. CallJournal holds the lines every fake writes, and the Ctl
 * helpers build the Control lines a test expects. JournalRecorder, ManualClock, FakeSleepPlatform
 * and the event sinks each append their calls to that one journal. FakeEyegazeLibrary registers a
 * plain factory function with the fake loader, so the device it hands out passes through a
 * file-scope atomic pointer: the most recently constructed library sets it, and destroying any
 * library clears it.
 */
#include "EyegazeFakes.h"

#include <cstring>

#include "DeviceLibraries.h"
#include "platform/DynamicLibraries.h"

namespace eyegaze_test {

// Every CallJournal method holds m_lock, so lines written from several threads arrive whole and in
// one order.
void CallJournal::Add(std::string line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(std::move(line));
}

std::vector<std::string> CallJournal::Lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

// Swapping in an empty vector under the same lock means no line added between reading and clearing
// is lost.
std::vector<std::string> CallJournal::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_lines, {});
}

void CallJournal::Clear() {
    Take();
}

// The second argument is formatted with the first as context too, so how b is written can depend
// on a.
std::string ControlLine(int code, intptr_t a, intptr_t b, const std::string& prefix) {
    return prefix + sim::CallLine("Control", code, sim::EyegazeControlArg(code, 0, a, a),
                                  sim::EyegazeControlArg(code, 1, b, a));
}

std::string Ctl(int code, intptr_t a, intptr_t b) {
    return ControlLine(code, a, b);
}

// A static's address is non-null and the same on every call, for codes whose first argument is an
// address.
std::string CtlPtr(int code, intptr_t b) {
    static int probe = 0;
    return ControlLine(code, reinterpret_cast<intptr_t>(&probe), b);
}

std::string Prm(int parameter, intptr_t value) {
    return ControlLine(eCtlSetParameter, parameter, value);
}

void JournalRecorder::Release() {
    Record(__func__);
    m_bReleased = true;
}

bool JournalRecorder::Released() const {
    return m_bReleased.load();
}

// The map's transparent comparator finds a string_view key without building a string; an unknown
// name gives nullopt.
std::optional<std::string> JournalRecorder::AnswerText(std::string_view name) const {
    const auto answer = answers.find(name);
    if (answer == answers.end()) return std::nullopt;
    return answer->second;
}

namespace {

// The device the fake library's factory hands out next.
std::atomic<FakeEyegaze*> g_handedOut{nullptr};

// The function has no context argument, so it reads the device from g_handedOut; with no device or
// a null out-pointer it answers false and writes nothing.
bool HandOutPrimary(CEyegazeLib** ppEyegaze) {
    FakeEyegaze* device = g_handedOut.load();
    if (device == nullptr || ppEyegaze == nullptr) return false;
    *ppEyegaze = device;
    return true;
}

}  // namespace

FakeEyegazeLibrary::FakeEyegazeLibrary(FakeEyegaze* pPrimary) {
    g_handedOut = pPrimary;
    m_libraries.Provide(platform::LibraryFileName(kEyegazeLibrary.library),
                        {{kEyegazeLibrary.factory, reinterpret_cast<void*>(&HandOutPrimary)}});
}

// Clearing the pointer makes a later factory call answer false instead of handing out a destroyed
// device.
FakeEyegazeLibrary::~FakeEyegazeLibrary() {
    g_handedOut = nullptr;
}

uint32_t ManualClock::Now() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_now;
}

// There is no real wait: the time jumps at once, so loops that sleep finish without delay.
void ManualClock::Sleep(std::chrono::milliseconds duration) {
    if (m_journal != nullptr) m_journal->Add("Sleep(" + std::to_string(duration.count()) + ")");
    Advance(static_cast<uint32_t>(duration.count()));
}

// The count is unsigned: from the default start of 1000, Advance(500) gives 1500, and a sum past
// 2^32 - 1 wraps.
void ManualClock::Advance(uint32_t milliseconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_now += milliseconds;
}

bool FakeSleepPlatform::SupportsConnectedStandby() {
    m_journal.Add("SupportsConnectedStandby()");
    return bConnectedStandby;
}

bool FakeSleepPlatform::PreventSleep(PowerRequestHandle* phRequest, const char16_t* pszReason) {
    m_journal.Add("PreventSleep(" + sim::FormatArg(sim::Ptr{phRequest}) + ", " +
                  sim::FormatArg(pszReason) + ")");
    return bResult;
}

bool FakeSleepPlatform::AllowSleep(PowerRequestHandle* phRequest) {
    m_journal.Add("AllowSleep(" + sim::FormatArg(sim::Ptr{phRequest}) + ")");
    return bResult;
}

class RecordingSink final : public EyeGazeEventSink {
public:
    explicit RecordingSink(EventRecorder& recorder) : m_recorder(recorder) {}
    // Tracking points are kept aside under the recorder's lock and never journaled; every other
    // type becomes one journal line such as "Publish(NAME)".
    void Publish(const zds::orrel::EyeGazeEvent& event) override {
        if (event.type() == zds::orrel::EyeGazeEvent::TRACKING_POINT) {
            std::lock_guard<std::mutex> guard(m_recorder.m_lock);
            m_recorder.m_points.push_back(event);
            return;
        }
        m_recorder.m_journal.Add("Publish(" + zds::orrel::EyeGazeEvent::Type_Name(event.type()) +
                                 ")");
    }

private:
    EventRecorder& m_recorder;
};

EventSinkFactory EventRecorder::Factory() {
    // Each sink keeps a reference to this recorder, so the recorder must outlive every sink the
    // factory makes.
    return [this] { return std::make_unique<RecordingSink>(*this); };
}

std::vector<zds::orrel::EyeGazeEvent> EventRecorder::TrackingPoints() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_points;
}

GazeSample ValidSample(int32_t x, int32_t y, int64_t timestamp) {
    GazeSample sample{};
    sample.llTimestamp = timestamp;
    sample.dLeftPupil = sample.dRightPupil = 3.0;
    sample.iGazeX = x;
    sample.iGazeY = y;
    sample.iDistance = 600;
    sample.bValid = 1;
    return sample;
}

GazeSample InvalidSample(int64_t timestamp) {
    GazeSample sample{};
    sample.llTimestamp = timestamp;
    return sample;
}

}  // namespace eyegaze_test
