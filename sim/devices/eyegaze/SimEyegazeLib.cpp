// Simulated KVXEyegazeLib: journals every call and obeys "KVXEyegazeLib.conf" and the live
// command socket "KVXEyegazeLib.sock" (keys and commands: docs/simulated-devices.md; the
// operations' answers: EyegazeOperations.h).
//
// The primary device's keys and journal lines are plain ("present", "Control(3, ptr, 0)");
// the secondary device's carry the prefix "secondary." ("secondary.present",
// "secondary.Control(3, ptr, 0)"). Both devices see the same simulated person (the scene).
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "EyegazeOperations.h"
#include "GazeScene.h"
#include "GazeStream.h"
#include "WideText.h"

namespace {

using sim_eyegaze::GazeStream;

constexpr const char* kSecondaryPrefix = "secondary.";

sim::SimulatedLibrary& Library() {
    return sim::TheLibrary<kEyegazeLibrary>();
}

sim_eyegaze::SceneCommands& Scene() {
    static sim_eyegaze::SceneCommands commands;
    return commands;
}

// The streams that run, for commands that raise a callback at once.
struct RunningStreams {
    std::mutex lock;
    std::set<GazeStream*> streams;
};
RunningStreams& Streams() {
    static RunningStreams running;
    return running;
}

std::string HandleCommand(const std::string& command);

void StartCommandChannel() {
    static sim::CommandChannel channel(Library().control(), HandleCommand);
    channel.Start();
}

using Operations = sim::EyegazeOperations<sim::SimulatedObject<CEyegazeLib, kEyegazeLibrary>>;

// The name and version a device of this prefix answers, from the control.
std::u16string DeviceText(const std::string& prefix, const char* key, const char* defaultText) {
    return devices::Utf8ToUtf16(Library().control().GetString(prefix + key, defaultText));
}

// Keys beyond the operations' (EyegazeOperations.h): name, version, and the stream's.
class SimEyegazeDevice final : public Operations {
public:
    explicit SimEyegazeDevice(const std::string& prefix)
        : Operations(DeviceText(prefix, "name",
                                prefix.empty() ? "Tobii IS5 (simulated)" : "SMIEyegaze_NG"),
                     DeviceText(prefix, "version", "1.0 simulated"), prefix),
          m_stream(Library().control(), prefix, Name().starts_with(u'T'), m_parameters, Scene()) {}

private:
    ~SimEyegazeDevice() override {
        Running(false);
        m_stream.Update(nullptr, false);
    }

    // Only the primary serves a secondary.
    CEyegazeLib* MakeSecondary() override {
        return Prefix().empty() ? new SimEyegazeDevice(kSecondaryPrefix) : nullptr;
    }

    void DataFlowChanged(TrackerCallback callback, bool bEnabled) override {
        const bool running = callback != nullptr && bEnabled;
        if (!running) Running(false);
        m_stream.Update(callback, bEnabled);
        if (running) Running(true);
    }

    void ParameterSet(int iParameter, intptr_t value) override {
        switch (iParameter) {
            case ePrmSelectionMode:
                m_parameters.selectionMode.store(static_cast<int>(value));
                break;
            case ePrmBlinkMin:
                m_parameters.blinkMinMs.store(static_cast<int>(value));
                break;
            case ePrmBlinkMax:
                m_parameters.blinkMaxMs.store(static_cast<int>(value));
                break;
            case ePrmGeometry:
                TakeScreenFromGeometry(value);
                break;
            default:
                break;
        }
    }

    // The geometry block carries the screen in pixels: Tobii blocks at 9 and 10 (of 11),
    // SMI blocks at 2 and 3 (of 7).
    void TakeScreenFromGeometry(intptr_t address) {
        if (address == 0) return;
        const int32_t* block = reinterpret_cast<const int32_t*>(address);
        const bool tobii = Name().starts_with(u'T');
        m_parameters.screenWidth.store(block[tobii ? 9 : 2]);
        m_parameters.screenHeight.store(block[tobii ? 10 : 3]);
    }

    void Running(bool on) {
        std::lock_guard<std::mutex> guard(Streams().lock);
        if (on)
            Streams().streams.insert(&m_stream);
        else
            Streams().streams.erase(&m_stream);
    }

    sim_eyegaze::StreamParameters m_parameters;
    GazeStream m_stream;
};

std::string HandleCommand(const std::string& command) {
    if (command == "click" || command == "image") {
        const int type = command == "click" ? eEvtBlinkSelection : eEvtCameraImage;
        std::lock_guard<std::mutex> guard(Streams().lock);
        bool raised = false;
        for (GazeStream* stream : Streams().streams) raised = stream->RaiseNow(type) || raised;
        return raised ? "ok" : "error: no device is streaming";
    }
    const sim_eyegaze::ScreenPixels screen =
        sim_eyegaze::ParseScreen(Library().control().GetString("screen", "1920x1080"));
    auto scene = sim_eyegaze::ParseCommand(command, screen);
    if (!scene) return "error: unknown command";
    Scene().Post(*scene);
    return "ok";
}

}  // namespace

SIM_FACTORY_EXPORT bool bGetEyegazeObject(CEyegazeLib** ppEyegaze) {
    StartCommandChannel();
    return sim::HandOut<kEyegazeLibrary>(kEyegazeLibrary.factory, ppEyegaze,
                                         [] { return new SimEyegazeDevice(""); });
}
