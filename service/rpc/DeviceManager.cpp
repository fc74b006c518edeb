/*
 * Owns the device objects through a lazily created process-wide instance guarded by a mutex.
 * Initialize and Deinitialize walk one list of named steps, built fresh from the manager's
 * objects, forwards and then backwards, and log each name. Flags let each run at most once, and
 * let Deinitialize run only after Initialize. The internal selection channel is started and
 * stopped as a pair of IO and eye-tracker calls, guarded by its own flag.
 */
#include "DeviceManager.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Log.h"

namespace {
std::mutex g_instanceLock;
DeviceManager* g_instance = nullptr;
}  // namespace

DeviceManager* DeviceManager::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Creating the instance under the lock means concurrent first calls get the same object.
    if (g_instance == nullptr) g_instance = new DeviceManager();
    return g_instance;
}

void DeviceManager::Destroy() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // After this, pointers from earlier Instance calls point to freed memory, and the next
    // Instance creates a new, uninitialised manager.
    delete g_instance;
    g_instance = nullptr;
}

namespace {

// One library of the initialisation order: the name its log lines carry ("Initializing <name>
// library") and its two steps (none for a family that has no object yet).
struct LibraryStep {
    const char* name;
    std::function<void()> initialize;
    std::function<void()> deinitialize;
};

// A family whose whole initialisation is binding its library.
template <class Interface>
LibraryStep BindingStep(const char* name, devices::DeviceHolder<Interface>& holder) {
    // The lambdas hold the holder by reference, so a step is usable only while the manager exists.
    return {name, [&holder] { holder.Bind(); }, [&holder] { holder.Release(); }};
}

// In initialisation order; de-initialisation runs backwards.
std::vector<LibraryStep> LibrarySteps(DeviceManager& devices) {
    PlatformBinding& platform = devices.Platform();
    CIO& io = devices.IO();
    EyeTracker& eyeTracker = devices.EyeGaze();
    Pivora& pivora = devices.HeadPointer();
    // The order of this list alone defines both directions: Platform is initialised first and
    // de-initialised last.
    return {
        {"Platform", [&platform] { platform.Initialize(); },
         [&platform] { platform.Deinitialize(); }},
        {"IO", [&io] { io.Initialize(); }, [&io] { io.Deinitialize(); }},
        BindingStep("audio", devices.Audio().Device()),
        {"EyeGaze", [&eyeTracker] { eyeTracker.Initialize(); },
         [&eyeTracker] { eyeTracker.Deinitialize(); }},
        {"Pivora", [&pivora] { pivora.Initialize(); }, [&pivora] { pivora.Deinitialize(); }},
        BindingStep("computer access", devices.ComputerAccess().Device()),
        BindingStep("IR communication", devices.IR().Device()),
    };
}

}  // namespace

void DeviceManager::Initialize() {
    if (m_bInitialized) return;
    // The flag is set before the steps run, so if a step throws, a second call does not retry the
    // steps after it.
    m_bInitialized = true;
    for (const LibraryStep& step : LibrarySteps(*this)) {
        Log(std::string("Initializing ") + step.name + " library");
        if (step.initialize) step.initialize();
    }
}

void DeviceManager::Deinitialize() {
    if (!m_bInitialized || m_bDeinitialized) return;
    m_bDeinitialized = true;
    const std::vector<LibraryStep> steps = LibrarySteps(*this);
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        Log(std::string("De-initializing ") + step->name + " library");
        if (step->deinitialize) step->deinitialize();
    }
}

void DeviceManager::StartInternalSelectionChannel() {
    if (m_bInternalSelectionStarted) return;
    m_bInternalSelectionStarted = true;
    Log("Starting internal local socket for two way selection process communication");
    m_io.StartSelectionChannel();
    m_eyeTracker.ConnectNotificationClient();
}

void DeviceManager::StopInternalSelectionChannel() {
    if (!m_bInternalSelectionStarted) return;
    m_bInternalSelectionStarted = false;
    Log("Stopping internal local socket for two way selection process communication");
    // Stopping uses the same order as starting, IO first and then the eye tracker, not the
    // reverse.
    m_io.StopSelectionChannel();
    m_eyeTracker.DisconnectNotificationClient();
}
