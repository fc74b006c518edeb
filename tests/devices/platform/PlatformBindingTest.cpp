/*
 * Tests PlatformBinding, which opens a platform library through FakeDynamicLibraries, takes an
 * object from its OS-level factory and, on a connection thread, releases it and takes one from the
 * hardware factory, falling back to the generic factory when no library or factory serves. Plain
 * function factories and the fake objects write to one EventLog through g_log, so each test checks
 * the exact order of creation, release and fallback. The optional Gate reached through g_gate
 * holds the hardware factory, letting a test inspect the binding while connecting is half done.
 * The fixture sets both globals per test and clears them afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeDynamicLibraries.h"
#include "PlatformBinding.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// What happened, in order, across factories, objects and the fallback.
struct EventLog {
    // The connection thread adds events while the test thread reads them, so both sides take this
    // lock.
    std::mutex lock;
    std::vector<std::string> events;
    void Add(std::string event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(event));
    }
    // Returns a copy so the caller can compare it without holding the lock.
    std::vector<std::string> Snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
};
// Factories are plain functions that cannot capture state, so they reach the fixture's log through
// this pointer.
EventLog* g_log = nullptr;

// A gate the hardware-level factory waits at, so a test can look at the holder mid-way.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Starts open; a test must close it before Initialize for the hardware factory to wait.
    bool closed = false;
    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate form returns at once if already open and rechecks after spurious wakeups.
        changed.wait(guard, [this] { return !closed; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        closed = false;
        changed.notify_all();
    }
};
// Null means the hardware factory does not wait at all.
Gate* g_gate = nullptr;

class FakePlatform final : public PlatformLib {
public:
    explicit FakePlatform(std::string name) : m_name(std::move(name)) {}
    const char16_t* GetName() override {
        // Returns string literals, which outlive the call; any name other than "os" or "hw"
        // reports "generic".
        return m_name == "os" ? u"os" : m_name == "hw" ? u"hw" : u"generic";
    }
    const char16_t* GetVersion() override { return u""; }
    void Release() override {
        g_log->Add("Release " + m_name);
        // The destructor is private, so deleting here is the only way an object ends, and every
        // end shows up as a "Release" event.
        delete this;
    }
    const uint8_t* GetDeviceIdentity() override { return nullptr; }
    bool IsOsLocked() override { return false; }
    bool ShutdownDevice(int32_t, bool) override { return false; }
    bool CheckHardwareConnection() override { return true; }
    int32_t GetPowerKeySettings() override { return 0; }
    void SetPowerKeySettings(int32_t) override {}
    void GetBtModuleCommPort(char16_t*, uint32_t, char16_t*, uint32_t) override {}
    bool SupportsConnectedStandby() override { return false; }
    bool PreventSleep(PowerRequestHandle*, const char16_t*) override { return false; }
    bool AllowSleep(PowerRequestHandle*) override { return false; }
    void Restore() override {}
    int32_t GetBluetoothModuleType() override { return 0; }
    bool IsAppInstalled(int32_t) override { return false; }
    bool SetAppAsDefault(int32_t) override { return false; }
    bool FetchKeyFile(const char16_t*) override { return false; }
    bool StoreKeyFile(const char16_t*) override { return false; }
    bool IsDedicatedModeOldVersion() override { return false; }
    bool GetHidBluetoothInfo(int32_t*, int32_t*, int32_t*) override { return false; }
    bool HasAdaptiveBrightness() override { return false; }
    bool SetOsLock(bool, int32_t) override { return false; }
    bool InitializeCom() override { return true; }

private:
    ~FakePlatform() override = default;
    std::string m_name;
};

bool OsLevelFactory(PlatformLib** pp) {
    g_log->Add("bGetPlatformLibOsLevelNoHw");
    *pp = new FakePlatform("os");
    return true;
}
bool HardwareFactory(PlatformLib** pp) {
    g_log->Add("bGetPlatformLib");
    // The event is logged before waiting, so a test can poll for it to know the thread is held
    // inside the factory.
    if (g_gate) g_gate->Wait();
    *pp = new FakePlatform("hw");
    return true;
}
// Leaves *pp untouched; the false result is what sends the binding to its next step or the generic
// fallback.
bool RefusingFactory(PlatformLib**) {
    g_log->Add("refused");
    return false;
}

std::u16string NameOf(PlatformBinding& binding) {
    // The lease lives only for this call; an empty lease renders as "(empty)".
    const PlatformLease lease = binding.Acquire();
    return lease ? std::u16string(lease->GetName()) : u"(empty)";
}

class PlatformBindingTest : public ::testing::Test {
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override {
        g_gate = nullptr;
        g_log = nullptr;
    }

    PlatformBinding::GenericFactory Generic() {
        // Logs each run, so the event list shows exactly how often the binding fell back.
        return [this] {
            log.Add("generic created");
            return new FakePlatform("generic");
        };
    }
    void WaitUntilConnected(PlatformBinding& binding) {
        // Polls every millisecond until the connection thread reports it has finished.
        while (!binding.HasFinishedConnecting())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void ProvideLibrary(const std::string& fileName, void* osLevel, void* hardware) {
        std::map<std::string, void*> symbols;
        // Only non-null factories become symbols, so a library can be offered without one of them.
        if (osLevel) symbols["bGetPlatformLibOsLevelNoHw"] = osLevel;
        if (hardware) symbols["bGetPlatformLib"] = hardware;
        libraries.Provide(fileName, symbols);
    }

    EventLog log;
    FakeDynamicLibraries libraries;
};

TEST_F(PlatformBindingTest, WithoutLibraryTheGenericObjectServesAndTheThreadEndsAtOnce) {
    PlatformBinding binding(libraries, Generic());
    EXPECT_EQ(NameOf(binding), u"(empty)");  // before initialisation
    binding.Initialize();
    WaitUntilConnected(binding);
    EXPECT_EQ(NameOf(binding), u"generic");
    EXPECT_FALSE(binding.IsLibraryBound());
    EXPECT_THAT(log.Snapshot(), ElementsAre("generic created"));
    // With no library provided, the plain name and then the d-suffixed name are tried, and only
    // the generic factory runs.
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXPlatformLib.so", "libKVXPlatformLibd.so"));
}

TEST_F(PlatformBindingTest, OsLevelObjectIsReplacedByTheHardwareObject) {
    ProvideLibrary("libKVXPlatformLib.so", reinterpret_cast<void*>(&OsLevelFactory),
                   reinterpret_cast<void*>(&HardwareFactory));
    PlatformBinding binding(libraries, Generic());
    binding.Initialize();
    WaitUntilConnected(binding);
    EXPECT_EQ(NameOf(binding), u"hw");
    EXPECT_TRUE(binding.IsLibraryBound());
    // The OS-level object is released before the hardware factory is called, so two library
    // objects never coexist.
    EXPECT_THAT(log.Snapshot(),
                ElementsAre("bGetPlatformLibOsLevelNoHw", "Release os", "bGetPlatformLib"));
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXPlatformLib.so"));

    // Deinitialize releases the hardware object, empties the holder and closes the library.
    binding.Deinitialize();
    EXPECT_EQ(NameOf(binding), u"(empty)");
    EXPECT_THAT(log.Snapshot(), ElementsAre("bGetPlatformLibOsLevelNoHw", "Release os",
                                            "bGetPlatformLib", "Release hw"));
    EXPECT_THAT(libraries.closed, ElementsAre("libKVXPlatformLib.so"));
}

TEST_F(PlatformBindingTest, FailingHardwareBindEndsWithTheGenericObject) {
    ProvideLibrary("libKVXPlatformLib.so", reinterpret_cast<void*>(&OsLevelFactory),
                   reinterpret_cast<void*>(&RefusingFactory));
    PlatformBinding binding(libraries, Generic());
    binding.Initialize();
    WaitUntilConnected(binding);
    EXPECT_EQ(NameOf(binding), u"generic");
    EXPECT_FALSE(binding.IsLibraryBound());
    // A refusing hardware factory leaves nothing bound after the OS-level object is gone, so the
    // generic object is created last.
    EXPECT_THAT(log.Snapshot(), ElementsAre("bGetPlatformLibOsLevelNoHw", "Release os", "refused",
                                            "generic created"));
}

TEST_F(PlatformBindingTest, FailingOsLevelBindUsesTheGenericObjectAndNeverTheHardwareFactory) {
    ProvideLibrary("libKVXPlatformLib.so", reinterpret_cast<void*>(&RefusingFactory),
                   reinterpret_cast<void*>(&HardwareFactory));
    PlatformBinding binding(libraries, Generic());
    binding.Initialize();
    WaitUntilConnected(binding);
    EXPECT_EQ(NameOf(binding), u"generic");
    // Once the OS-level factory refuses, the hardware factory is never asked.
    EXPECT_THAT(log.Snapshot(), ElementsAre("refused", "generic created"));
}

TEST_F(PlatformBindingTest, DebugNamedLibraryIsBound) {
    ProvideLibrary("libKVXPlatformLibd.so", reinterpret_cast<void*>(&OsLevelFactory),
                   reinterpret_cast<void*>(&HardwareFactory));
    PlatformBinding binding(libraries, Generic());
    binding.Initialize();
    WaitUntilConnected(binding);
    EXPECT_EQ(NameOf(binding), u"hw");
    // The plain name is still tried first; the binding then uses the d-suffixed library.
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXPlatformLib.so", "libKVXPlatformLibd.so"));
}

TEST_F(PlatformBindingTest, SecondInitialisationLoadsNothingAndCallsNoFactory) {
    ProvideLibrary("libKVXPlatformLib.so", reinterpret_cast<void*>(&OsLevelFactory),
                   reinterpret_cast<void*>(&HardwareFactory));
    PlatformBinding binding(libraries, Generic());
    binding.Initialize();
    WaitUntilConnected(binding);
    const auto eventsBefore = log.Snapshot();
    const auto opensBefore = libraries.opened;
    const auto lookupsBefore = libraries.looked_up;
    // A second Initialize after connecting returns with nothing opened, looked up or created.
    binding.Initialize();
    EXPECT_TRUE(binding.HasFinishedConnecting());
    EXPECT_EQ(log.Snapshot(), eventsBefore);
    EXPECT_EQ(libraries.opened, opensBefore);
    EXPECT_EQ(libraries.looked_up, lookupsBefore);
}

TEST_F(PlatformBindingTest, HolderIsEmptyWhileTheConnectionThreadRunsAndFinishedIsReportedAfter) {
    Gate gate;
    gate.closed = true;
    g_gate = &gate;
    ProvideLibrary("libKVXPlatformLib.so", reinterpret_cast<void*>(&OsLevelFactory),
                   reinterpret_cast<void*>(&HardwareFactory));
    PlatformBinding binding(libraries, Generic());
    binding.Initialize();
    // Wait until the thread sits in the hardware factory: the old object is gone by then.
    while (log.Snapshot().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(binding.HasFinishedConnecting());
    EXPECT_EQ(NameOf(binding), u"(empty)");
    // A second initialisation in that moment binds nothing beside the coming object. (On its
    // own thread: a wrong bind would wait at the gate too.)
    std::thread second([&binding] { binding.Initialize(); });
    // Opening the gate lets the connection thread finish, and with it any wrongly started second
    // bind; joining first keeps the later checks from racing it.
    gate.Open();
    second.join();
    WaitUntilConnected(binding);
    EXPECT_EQ(NameOf(binding), u"hw");
    // Still exactly three events: the second Initialize created and released nothing.
    EXPECT_THAT(log.Snapshot(),
                ElementsAre("bGetPlatformLibOsLevelNoHw", "Release os", "bGetPlatformLib"));
}

TEST_F(PlatformBindingTest, ObjectInUseIsNotReleasedUntilTheCallEnds) {
    ProvideLibrary("libKVXPlatformLib.so", reinterpret_cast<void*>(&OsLevelFactory),
                   reinterpret_cast<void*>(&HardwareFactory));
    PlatformBinding binding(libraries, Generic());
    Gate gate;
    gate.closed = true;
    g_gate = &gate;  // keeps the thread from finishing before the lease below is looked at
    binding.Initialize();
    {
        // The connection thread may or may not have taken the object out yet; if the lease
        // holds the old object, that object must survive until the lease ends.
        const PlatformLease lease = binding.Acquire();
        if (lease) {
            EXPECT_EQ(std::u16string(lease->GetName()), u"os");
            // Gives the connection thread time to release the old object if the lease did not keep
            // it alive.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            for (const std::string& event : log.Snapshot()) EXPECT_NE(event, "Release os");
        }
    }
    gate.Open();
    WaitUntilConnected(binding);
    // After the lease ends the OS-level object is released exactly once, and the hardware object
    // follows.
    EXPECT_THAT(log.Snapshot(),
                ElementsAre("bGetPlatformLibOsLevelNoHw", "Release os", "bGetPlatformLib"));
}

}  // namespace
