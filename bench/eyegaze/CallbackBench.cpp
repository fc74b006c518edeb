// Time the eye tracker spends in the library's callback per gaze sample, in process, next to a
// reference callback measured in the same run that only counts the sample and offers it to a
// sample ring (the least any callback has to do). The tracker runs its whole path: decimation,
// ring, smoothing, a pointer move (headless pointer) and a position queued on the feed client,
// whose socket is read by a drain thread. Not a test: it prints a table and never fails.
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DeviceLibraries.h"
#include "EyeTracker.h"
#include "FakeDynamicLibraries.h"
#include "SampleRing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 200000;

// A tracker device that only keeps the callback.
class BenchDevice final : public CEyegazeLib {
public:
    const char16_t* GetName() override { return u"Tobii (bench)"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override {}
    void* GetData() override { return nullptr; }
    int Control(int code, intptr_t a, intptr_t) override {
        if (code == eCtlQueryPresent) *reinterpret_cast<bool*>(a) = true;
        if (code == eCtlSetCallback) callback = reinterpret_cast<TrackerCallback>(a);
        return code == eCtlQueryModel ? -3 : 0;
    }
    CEyegazeLib* GetSecondary() override { return nullptr; }
    TrackerCallback callback = nullptr;
};

// The eye gaze library's factory, handing out the bench's device.
BenchDevice* g_device = nullptr;
bool HandOutBenchDevice(CEyegazeLib** ppEyegaze) {
    *ppEyegaze = g_device;
    return g_device != nullptr;
}

class NullSink final : public EyeGazeEventSink {
public:
    void Publish(const zds::orrel::EyeGazeEvent&) override {}
};

// Reads and drops everything sent to "ov_pos_data_gen.sock" in TEMP.
class FeedDrain {
public:
    explicit FeedDrain(const std::string& path) {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 1);
        m_thread = std::thread([this] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            char buffer[65536];
            while (peer >= 0 && ::recv(peer, buffer, sizeof(buffer), 0) > 0) {
            }
            if (peer >= 0) ::close(peer);
        });
    }
    ~FeedDrain() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

private:
    int m_listener = -1;
    std::thread m_thread;
};

struct Stats {
    double p50Us, p99Us;
};

template <class Deliver>
Stats Measure(Deliver deliver) {
    std::vector<double> us(kSamples);
    GazeSample sample{};
    sample.dLeftPupil = sample.dRightPupil = 3.0;
    sample.iDistance = 600;
    sample.bValid = 1;
    for (int i = 0; i < kSamples; ++i) {
        sample.llTimestamp = i;
        sample.iGazeX = 400 + (i * 37) % 900;
        sample.iGazeY = 300 + (i * 53) % 500;
        const auto start = Clock::now();
        deliver(sample);
        us[i] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    std::sort(us.begin(), us.end());
    return {us[kSamples / 2], us[kSamples * 99 / 100]};
}

}  // namespace

int main() {
    char pattern[] = "/tmp/eyegaze-bench-XXXXXX";
    const std::string temp = mkdtemp(pattern);
    setenv("TEMP", temp.c_str(), 1);

    // Reference: count and offer one sample in five to a ring that something drains.
    SampleRing ring;
    std::atomic<uint32_t> counter{0};
    std::atomic<bool> done{false};
    std::thread drain([&] {
        GazeSample taken;
        while (!done)
            if (ring.WaitForSamples(std::chrono::milliseconds(10)))
                while (ring.TryTake(taken)) {
                }
    });
    const Stats reference = Measure([&](const GazeSample& sample) {
        if (counter.fetch_add(1, std::memory_order_relaxed) % 5 == 0) ring.TryPush(sample);
    });
    done = true;
    drain.join();

    fmt::print("{:<34} {:>9} {:>9} {:>8}\n", "callback per sample", "p50 us", "p99 us", "p50 x");
    fmt::print("{:<34} {:>9.3f} {:>9.3f} {:>8}\n", "reference (count + ring offer)",
               reference.p50Us, reference.p99Us, "1.00");

    auto pointer = platform::OpenHeadlessPointer();
    for (int32_t method : {0, 1, 2, 3, 4}) {
        FeedDrain feed(temp + "/ov_pos_data_gen.sock");
        BenchDevice device;
        g_device = &device;
        FakeDynamicLibraries libraries;
        libraries.Provide(
            platform::LibraryFileName(kEyegazeLibrary.library),
            {{kEyegazeLibrary.factory, reinterpret_cast<void*>(&HandOutBenchDevice)}});
        EyeTrackerEnvironment environment;
        environment.pLibraries = &libraries;
        environment.pPointer = pointer.get();
        environment.openEventSink = [] { return std::make_unique<NullSink>(); };
        environment.bCameraImages = false;
        EyeTracker tracker(std::move(environment));
        tracker.Initialize();
        tracker.SetSmoothingType(method);
        tracker.StartTracking();
        const Stats stats = Measure([&](const GazeSample& sample) {
            device.callback(eEvtGazeSample, reinterpret_cast<intptr_t>(&sample), 0);
        });
        const EyeTracker::Counters counters = tracker.GazeCounters();
        fmt::print("{:<34} {:>9.3f} {:>9.3f} {:>8.2f}   (ring drops {}, pointer skips {})\n",
                   fmt::format("tracker, smoothing method {}", method), stats.p50Us, stats.p99Us,
                   stats.p50Us / reference.p50Us, counters.ringDropped, counters.pointerSkipped);
        tracker.StopTracking();
        tracker.Deinitialize();
        std::filesystem::remove(temp + "/ov_pos_data_gen.sock");
    }
    std::filesystem::remove_all(temp);
    return 0;
}
