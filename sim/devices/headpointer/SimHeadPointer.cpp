// Simulated KVXHeadPointer: libKVXHeadPointer.so, journaling every call and obeying
// "KVXHeadPointer.conf" and the live command socket "KVXHeadPointer.sock".
//
// While a callback is registered and the sensor is connected, the library calls back on a
// thread of its own with raw positions (horizontal centre 24100, span 48200; vertical centre
// 15500, span 31000), `rate` times a second, from the head script or a replay file.
//
// Keys:
//   fail.bGetKVXHeadPointerObj  the factory answers false
//   connected    (1)   the sensor is connected when the library is loaded
//   IsConnected        overrides the answer of IsConnected
//   rate         (50)  callbacks per second, 0..500; 0: only `report` commands call back
//   script             head script, steps separated by ';' (repeats):
//                        still H V MS     stay at a raw position
//                        move H V MS      move there in a straight line
//                        drift DH DV MS   move by DH, DV raw units per second
//                      default: a slow tour around the centre
//   replay             a CSV file (time_ms,horizontal,vertical per line; '#' lines and a
//                      header line ignored) played instead of the script, repeating
// Live commands:
//   connect, disconnect   the sensor's state
//   hold H V              stay at a raw position from now on (until `resume`)
//   resume                back to the script or replay file
//   report H V            one callback with this raw position, on the library's thread; the
//                         reply "ok <ns>" comes after the callback returned and carries the
//                         steady-clock time (nanoseconds) at which it was called
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeadPointerOperations.h"

namespace {

using Clock = std::chrono::steady_clock;

sim::SimulatedLibrary& Library() {
    return sim::TheLibrary<kHeadPointerLibrary>();
}

constexpr const char* kDefaultScript =
    "still 24100 15500 1500; move 30000 15500 1500; move 18200 15500 3000; "
    "move 24100 15500 1500; move 24100 20000 1000; move 24100 11000 2000; "
    "move 24100 15500 1000";

struct RawPoint {
    double h = kHeadRawCentreX;
    double v = kHeadRawCentreY;
};

// A timeline of raw positions: each key point is where the head is at its time, linearly in
// between, and the timeline repeats.
struct HeadPath {
    std::vector<std::pair<double, RawPoint>> points;  // (ms, position), ms not decreasing
    double length = 0;

    RawPoint At(double ms) const {
        if (points.empty()) return {};
        if (length > 0) ms = std::fmod(ms, length);
        for (size_t i = 1; i < points.size(); ++i) {
            if (ms < points[i].first) {
                const auto& [t0, p0] = points[i - 1];
                const auto& [t1, p1] = points[i];
                const double f = t1 > t0 ? (ms - t0) / (t1 - t0) : 1.0;
                return {p0.h + (p1.h - p0.h) * f, p0.v + (p1.v - p0.v) * f};
            }
        }
        return points.back().second;
    }
};

HeadPath ParseScript(const std::string& script) {
    HeadPath path;
    RawPoint at;
    double t = 0;
    path.points.push_back({0, at});
    std::string step;
    std::istringstream steps(script);
    while (std::getline(steps, step, ';')) {
        std::istringstream words(step);
        std::string verb;
        double a = 0, b = 0, ms = 0;
        if (!(words >> verb >> a >> b >> ms) || ms < 0) continue;
        if (verb == "still") {
            at = {a, b};
            path.points.push_back({t, at});
            t += ms;
        } else if (verb == "move") {
            t += ms;
            at = {a, b};
        } else if (verb == "drift") {
            t += ms;
            at = {at.h + a * ms / 1000.0, at.v + b * ms / 1000.0};
        } else {
            continue;
        }
        path.points.push_back({t, at});
    }
    path.length = t;
    return path;
}

HeadPath ReadReplay(const std::string& file) {
    HeadPath path;
    std::ifstream in(file);
    std::string line;
    double last = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("time_ms", 0) == 0) continue;
        double t = 0, h = 0, v = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &t, &h, &v) != 3 || t < last) continue;
        path.points.push_back({t, {h, v}});
        last = t;
    }
    // Each row holds until the next: a step of the path at each row's time.
    HeadPath held;
    for (size_t i = 0; i < path.points.size(); ++i) {
        held.points.push_back(path.points[i]);
        if (i + 1 < path.points.size())
            held.points.push_back({path.points[i + 1].first, path.points[i].second});
    }
    if (!held.points.empty()) {
        const double step =
            path.points.size() > 1 ? path.points.back().first / (path.points.size() - 1) : 20;
        held.length = path.points.back().first + step;
        held.points.push_back({held.length, path.points.back().second});
    }
    return held;
}

// The sensor: its connection state, the callback, and the thread that calls it.
class Sensor {
public:
    ~Sensor() { SetCallback(nullptr); }

    bool Connected() const { return m_connected.load(); }
    void SetConnected(bool on) {
        m_connected.store(on);
        m_wake.notify_all();
    }

    // Once this returns, the previous callback is not being called and will not be called.
    void SetCallback(HeadPointerCallback callback) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_callback = callback;
        if (callback != nullptr && !m_thread.joinable()) {
            m_stop = false;
            m_thread = std::thread([this] { Run(); });
        } else if (callback == nullptr && m_thread.joinable()) {
            m_stop = true;
            guard.unlock();
            m_wake.notify_all();
            m_thread.join();
        }
    }

    void Hold(std::optional<RawPoint> point) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_held = point;
    }

    // One callback with this position on the sensor's thread; the steady-clock time it was
    // called at, or nothing when nothing is registered or the sensor is not connected.
    std::optional<int64_t> Report(RawPoint point) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_callback == nullptr || !m_connected.load()) return std::nullopt;
        const uint64_t ticket = ++m_reportsQueued;
        m_reports.push_back({point, ticket});
        m_wake.notify_all();
        m_done.wait_for(guard, std::chrono::seconds(5),
                        [&] { return m_reportsDone >= ticket || m_stop; });
        if (m_reportsDone < ticket) return std::nullopt;
        return m_lastReportNs;
    }

private:
    struct PendingReport {
        RawPoint point;
        uint64_t ticket;
    };

    void Run() {
        std::unique_lock<std::mutex> guard(m_lock);
        const auto start = Clock::now();
        auto next = start;
        std::string pathKey;
        HeadPath path;
        while (!m_stop) {
            const int64_t rate =
                std::clamp<int64_t>(Library().control().GetInt("rate", 50), 0, 500);
            if (!m_reports.empty()) {
                const PendingReport report = m_reports.front();
                m_reports.pop_front();
                const HeadPointerCallback callback = m_callback;
                m_lastReportNs = Clock::now().time_since_epoch().count();
                if (callback != nullptr)
                    callback(0, static_cast<int>(std::lround(report.point.h)),
                             static_cast<int>(std::lround(report.point.v)), 0);
                m_reportsDone = report.ticket;
                m_done.notify_all();
                continue;
            }
            if (rate == 0 || !m_connected.load()) {
                m_wake.wait_for(guard, std::chrono::milliseconds(100));
                next = Clock::now();
                continue;
            }
            if (Clock::now() < next) {
                m_wake.wait_until(guard, next);
                continue;
            }
            next += std::chrono::microseconds(1000000 / rate);
            if (next < Clock::now()) next = Clock::now();  // fell behind: skip, do not rush
            const std::string replay = Library().control().GetString("replay", "");
            const std::string script = Library().control().GetString("script", kDefaultScript);
            const std::string key = replay.empty() ? "script:" + script : "replay:" + replay;
            if (key != pathKey) {
                pathKey = key;
                path = replay.empty() ? ParseScript(script) : ReadReplay(replay);
            }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const RawPoint point = m_held ? *m_held : path.At(ms);
            if (m_callback != nullptr)
                m_callback(0, static_cast<int>(std::lround(point.h)),
                           static_cast<int>(std::lround(point.v)), 0);
        }
        m_done.notify_all();
    }

    std::atomic<bool> m_connected{true};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    HeadPointerCallback m_callback = nullptr;
    bool m_stop = false;
    std::optional<RawPoint> m_held;
    std::deque<PendingReport> m_reports;
    uint64_t m_reportsQueued = 0;
    uint64_t m_reportsDone = 0;
    int64_t m_lastReportNs = 0;
    std::thread m_thread;
};

Sensor& TheSensor() {
    static Sensor sensor;
    return sensor;
}

std::string HandleCommand(const std::string& command) {
    std::istringstream words(command);
    std::string verb;
    words >> verb;
    if (verb == "connect" || verb == "disconnect") {
        TheSensor().SetConnected(verb == "connect");
        return "ok";
    }
    if (verb == "resume") {
        TheSensor().Hold(std::nullopt);
        return "ok";
    }
    if (verb == "hold" || verb == "report") {
        RawPoint point;
        if (!(words >> point.h >> point.v)) return "error: " + verb + " H V";
        if (verb == "hold") {
            TheSensor().Hold(point);
            return "ok";
        }
        const auto when = TheSensor().Report(point);
        if (!when) return "error: no callback is registered or the sensor is disconnected";
        return "ok " + std::to_string(*when);
    }
    return "error: unknown command";
}

void StartCommandChannel() {
    static sim::CommandChannel channel(Library().control(), HandleCommand);
    channel.Start();
}

using Operations =
    sim::HeadPointerOperations<sim::SimulatedObject<HeadPointer, kHeadPointerLibrary>>;

class SimHeadPointer final : public Operations {
public:
    SimHeadPointer() : Operations(u"SimHeadPointer") {}

private:
    ~SimHeadPointer() override { TheSensor().SetCallback(nullptr); }
    void CallbackChanged(HeadPointerCallback callback) override {
        TheSensor().SetCallback(callback);
    }
    bool SensorConnected() override { return TheSensor().Connected(); }
};

}  // namespace

SIM_FACTORY_EXPORT bool bGetKVXHeadPointerObj(HeadPointer** ppHeadPointer) {
    static const bool bInitial = [] {
        TheSensor().SetConnected(Library().control().GetBool("connected", true));
        return true;
    }();
    (void)bInitial;
    StartCommandChannel();
    return sim::HandOut<kHeadPointerLibrary>(kHeadPointerLibrary.factory, ppHeadPointer,
                                             [] { return new SimHeadPointer(); });
}
