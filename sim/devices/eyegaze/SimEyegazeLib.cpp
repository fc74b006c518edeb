// Simulated KVXEyegazeLib: journals every call and obeys "KVXEyegazeLib.conf" and the live
// command socket "KVXEyegazeLib.sock" (keys and commands: docs/simulated-devices.md; the
// operations' answers: EyegazeOperations.h).
//
// The primary device's keys and journal lines are plain ("present", "Control(3, ptr, 0)");
// the secondary device's carry the prefix "secondary." ("secondary.present",
// "secondary.Control(3, ptr, 0)"). Both devices see the same simulated person (the scene).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "EyegazeOperations.h"
#include "GazeScene.h"
#include "GazeStream.h"
#include "SimCalibration.h"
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

// The devices' calibrations, by key prefix, for the command "calibration".
// Also the last geometry block each device was sent, for the command "geometry".
struct Calibrations {
    std::mutex lock;
    std::map<std::string, sim_eyegaze::SimCalibration*> byPrefix;
    std::map<std::string, std::string> geometryByPrefix;
};
Calibrations& AllCalibrations() {
    static Calibrations calibrations;
    return calibrations;
}

sim_eyegaze::CalibrationKind KindOfName(const std::u16string& name) {
    if (name == u"SMIEyegaze_NG") return sim_eyegaze::CalibrationKind::SmiNg;
    if (name.starts_with(u'S')) return sim_eyegaze::CalibrationKind::Smi;
    return sim_eyegaze::CalibrationKind::Tobii;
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
          m_stream(Library().control(), prefix, Name().starts_with(u'T'), m_parameters, Scene()),
          m_calibration(
              Library().control(), prefix, KindOfName(Name()), [this] { return Callback(); },
              [this] { return Screen(); }) {
        std::lock_guard<std::mutex> guard(AllCalibrations().lock);
        AllCalibrations().byPrefix[Prefix()] = &m_calibration;
    }

private:
    ~SimEyegazeDevice() override {
        {
            std::lock_guard<std::mutex> guard(AllCalibrations().lock);
            AllCalibrations().byPrefix.erase(Prefix());
        }
        Running(false);
        m_stream.Update(nullptr, false);
    }

    // The screen the service told in its geometry block, else the control's.
    sim_eyegaze::ScreenPixels Screen() const {
        if (m_parameters.screenWidth.load() > 0 && m_parameters.screenHeight.load() > 0)
            return {m_parameters.screenWidth.load(), m_parameters.screenHeight.load()};
        return sim_eyegaze::ParseScreen(
            Library().control().GetString(Prefix() + "screen", "1920x1080"));
    }

    int CalibrationControl(int iCode, intptr_t a, intptr_t b) override {
        return m_calibration.Control(iCode, a, b);
    }
    int LastError() override { return m_calibration.LastError(); }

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
        m_calibration.ParameterSet(iParameter, value);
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
        std::string text;
        for (int i = 0; i < (tobii ? 11 : 7); ++i)
            text += (i == 0 ? "" : " ") + std::to_string(block[i]);
        std::lock_guard<std::mutex> guard(AllCalibrations().lock);
        AllCalibrations().geometryByPrefix[Prefix()] = text;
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
    sim_eyegaze::SimCalibration m_calibration;
};

std::string HandleCommand(const std::string& command) {
    if (command == "geometry" || command == std::string(kSecondaryPrefix) + "geometry") {
        const std::string prefix = command == "geometry" ? "" : kSecondaryPrefix;
        std::lock_guard<std::mutex> guard(AllCalibrations().lock);
        const auto found = AllCalibrations().geometryByPrefix.find(prefix);
        return found == AllCalibrations().geometryByPrefix.end() ? "none" : found->second;
    }
    if (command == "calibration" || command == std::string(kSecondaryPrefix) + "calibration") {
        const std::string prefix = command == "calibration" ? "" : kSecondaryPrefix;
        std::lock_guard<std::mutex> guard(AllCalibrations().lock);
        const auto found = AllCalibrations().byPrefix.find(prefix);
        if (found == AllCalibrations().byPrefix.end()) return "error: no such device";
        return found->second->Describe();
    }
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
