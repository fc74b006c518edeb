#include "EyegazeFakes.h"

#include <cstring>

#include "WatchDog.h"
#include "WideText.h"

namespace eyegaze_test {

void CallJournal::Add(std::string line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(std::move(line));
}

std::vector<std::string> CallJournal::Lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::vector<std::string> CallJournal::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_lines, {});
}

void CallJournal::Clear() {
    Take();
}

namespace {

std::string Arg(int code, int which, intptr_t value, intptr_t a) {
    if (IsControlAddress(code, which, a))
        return sim::FormatArg(sim::Ptr{reinterpret_cast<const void*>(value)});
    return sim::FormatArg(static_cast<int64_t>(value));
}

}  // namespace

std::string ControlLine(int code, intptr_t a, intptr_t b, const std::string& prefix) {
    return prefix + "Control(" + sim::FormatArg(code) + ", " + Arg(code, 0, a, a) + ", " +
           Arg(code, 1, b, a) + ")";
}

std::string Ctl(int code, intptr_t a, intptr_t b) {
    return ControlLine(code, a, b);
}

std::string CtlPtr(int code, intptr_t b) {
    static int probe = 0;
    return ControlLine(code, reinterpret_cast<intptr_t>(&probe), b);
}

std::string Prm(int parameter, intptr_t value) {
    return ControlLine(eCtlSetParameter, parameter, value);
}

FakeEyegaze::FakeEyegaze(CallJournal& journal, std::u16string name, std::string prefix)
    : m_journal(journal), m_name(std::move(name)), m_prefix(std::move(prefix)) {}

TrackerCallback FakeEyegaze::Callback() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_callback;
}

bool FakeEyegaze::Released() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bReleased;
}

const char16_t* FakeEyegaze::GetName() {
    m_journal.Add(m_prefix + "GetName()");
    return m_name.c_str();
}

void FakeEyegaze::Release() {
    m_journal.Add(m_prefix + "Release()");
    std::lock_guard<std::mutex> guard(m_lock);
    m_bReleased = true;
}

CEyegazeLib* FakeEyegaze::GetSecondary() {
    m_journal.Add(m_prefix + "GetSecondary()");
    return pSecondary;
}

int FakeEyegaze::Control(int iCode, intptr_t a, intptr_t b) {
    m_journal.Add(ControlLine(iCode, a, b, m_prefix));
    int result = kEyegazeOk;
    switch (iCode) {
        case eCtlQueryConnected:
            result = bConnected ? kEyegazeOk : 1;
            break;
        case eCtlQueryPresent:
            *reinterpret_cast<bool*>(a) = bPresent;
            break;
        case eCtlQueryStatus:
            if (m_name == u"SMIEyegaze_NG") {
                *reinterpret_cast<bool*>(a) = bHealthy;
            } else {
                *reinterpret_cast<bool*>(a) = bFault;
                if (bFault) result = kEyegazeFault;
            }
            break;
        case eCtlSetCallback: {
            std::lock_guard<std::mutex> guard(m_lock);
            m_callback = reinterpret_cast<TrackerCallback>(a);
            break;
        }
        case eCtlQueryModel:
            std::strncpy(reinterpret_cast<char*>(a), model.c_str(), static_cast<size_t>(b));
            break;
        default:
            break;
    }
    if (auto it = results.find(iCode); it != results.end()) result = it->second;
    return result;
}

uint32_t ManualClock::Now() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_now;
}

void ManualClock::Sleep(std::chrono::milliseconds duration) {
    if (m_journal != nullptr) m_journal->Add("Sleep(" + std::to_string(duration.count()) + ")");
    Advance(static_cast<uint32_t>(duration.count()));
}

void ManualClock::Advance(uint32_t milliseconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_now += milliseconds;
}

void ClockedStallWatch::Enable(bool on) {
    m_journal.Add(std::string("Enable(") + (on ? "1" : "0") + ")");
    std::lock_guard<std::mutex> guard(m_lock);
    m_bArmed = on;
    if (on) m_uStart = m_clock.Now();
}

void ClockedStallWatch::Kick() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bArmed) m_uStart = m_clock.Now();
}

bool ClockedStallWatch::IsExpired() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bArmed && WatchDogElapsed(m_uStart, m_clock.Now(), TrackerWatchDog::kTimeOutMS);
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
