// Simulated KVXEyegazeLib: journals every call and obeys "KVXEyegazeLib.conf" and the live
// command socket "KVXEyegazeLib.sock" (keys and commands: docs/simulated-devices.md).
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

#include "CEyegazeLib.h"
#include "GazeScene.h"
#include "GazeStream.h"
#include "WideText.h"
#include "api/EyegazeRecords.h"
#include "sim/SimulatedLibrary.h"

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

// An argument as the journal writes it: addresses as "ptr"/"null", numbers in decimal.
std::string ControlArg(int iCode, int which, intptr_t value, intptr_t a) {
    if (IsControlAddress(iCode, which, a))
        return sim::FormatArg(sim::Ptr{reinterpret_cast<const void*>(value)});
    return sim::FormatArg(static_cast<int64_t>(value));
}

// Calibration control codes. A calibration simulation (targets, acceptance, results, stored
// calibrations) belongs here; for now each code answers its "result.<code>" (default 0).
bool IsCalibrationCode(int iCode) {
    switch (iCode) {
        case eCtlCalibrate:
        case eCtlAcceptPoint:
        case eCtlSaveCalibration:
        case eCtlLoadCalibration:
        case eCtlCancelCalibration:
        case eCtlQueryCalibrationProgress:
        case eCtlQueryCalibrationResult:
            return true;
        default:
            return false;
    }
}

class SimEyegazeDevice final : public CEyegazeLib {
public:
    explicit SimEyegazeDevice(std::string prefix)
        : m_prefix(std::move(prefix)),
          m_name(devices::Utf8ToUtf16(
              Value("name", m_prefix.empty() ? "Tobii IS5 (simulated)" : "SMIEyegaze_NG"))),
          m_version(devices::Utf8ToUtf16(Value("version", "1.0 simulated"))),
          m_stream(Library().control(), m_prefix, m_name.starts_with(u'T'), m_parameters, Scene()) {
    }

    const char16_t* GetName() override {
        Record("GetName");
        return m_name.c_str();
    }
    const char16_t* GetVersion() override {
        Record("GetVersion");
        return m_version.c_str();
    }
    void Release() override {
        Record("Release");
        delete this;
    }
    void* GetData() override {
        Record("GetData");
        alignas(16) static unsigned char s_data[1024] = {};
        return s_data;
    }

    CEyegazeLib* GetSecondary() override {
        Record("GetSecondary");
        if (!m_prefix.empty() || !Library().control().GetBool("secondary", false)) return nullptr;
        return new SimEyegazeDevice(kSecondaryPrefix);
    }

    int Control(int iCode, intptr_t a, intptr_t b) override {
        Record("Control", iCode, ControlArg(iCode, 0, a, a), ControlArg(iCode, 1, b, a));
        std::lock_guard<std::mutex> guard(m_lock);
        const int natural = Answer(iCode, a, b);
        return static_cast<int>(
            Library().control().GetInt(m_prefix + "result." + std::to_string(iCode), natural));
    }

private:
    ~SimEyegazeDevice() override {
        Running(false);
        m_stream.Update(nullptr, false);
    }

    template <class... Args>
    void Record(const char* name, const Args&... args) {
        Library().journal().Record(m_prefix + name, args...);
    }
    std::string Value(const char* key, const char* defaultValue) {
        return Library().control().GetString(m_prefix + key, defaultValue);
    }
    bool Flag(const char* key, bool defaultValue) {
        return Library().control().GetBool(m_prefix + key, defaultValue);
    }

    template <class T>
    static void Fill(intptr_t address, T value) {
        if (address != 0) *reinterpret_cast<T*>(address) = value;
    }

    // What the simulated hardware answers, before any "result.<code>" override.
    int Answer(int iCode, intptr_t a, intptr_t b) {
        if (IsCalibrationCode(iCode)) return kEyegazeOk;
        switch (iCode) {
            case eCtlQueryConnected:
                return Flag("connected", true) ? kEyegazeOk : 1;
            case eCtlQueryPresent:
                Fill<bool>(a, Flag("present", true));
                return kEyegazeOk;
            case eCtlStream:
            case eCtlConnect:
            case eCtlReset:
                return kEyegazeOk;
            case eCtlEnableData:
                m_bDataEnabled = a != 0;
                UpdateStream();
                return kEyegazeOk;
            case eCtlSetCallback:
                m_callback = reinterpret_cast<TrackerCallback>(a);
                UpdateStream();
                return kEyegazeOk;
            case eCtlQueryStatus:
                return AnswerStatus(a);
            case eCtlSetParameter:
                SetParameter(static_cast<int>(a), b);
                return kEyegazeOk;
            case eCtlQueryLastError:
                Fill<int>(a, 0);
                return kEyegazeOk;
            case eCtlQueryKeepAwake:
                return Flag("keep_awake", true) ? kEyegazeOk : kEyegazeNotSupported;
            case eCtlQueryModel:
                return AnswerModel(a, b);
            default:
                return kEyegazeNotSupported;
        }
    }

    // Tobii: a fault is -5 with the flag set. SMI NG: the flag tells that it is healthy.
    int AnswerStatus(intptr_t a) {
        const bool fault = Flag("fault", false);
        if (m_name == u"SMIEyegaze_NG") {
            Fill<bool>(a, !fault && !Flag("stall", false));
            return kEyegazeOk;
        }
        Fill<bool>(a, fault);
        return fault && m_name.starts_with(u'T') ? kEyegazeFault : kEyegazeOk;
    }

    int AnswerModel(intptr_t a, intptr_t b) {
        const std::string model = Value("model", "IS5_Base_KVX");
        if (a == 0 || b <= 0) return -1;
        const size_t room = static_cast<size_t>(b);
        const size_t length = std::min(model.size(), room - 1);
        std::memcpy(reinterpret_cast<char*>(a), model.data(), length);
        reinterpret_cast<char*>(a)[length] = '\0';
        return kEyegazeOk;
    }

    void SetParameter(int iParameter, intptr_t value) {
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
        const bool tobii = m_name.starts_with(u'T');
        m_parameters.screenWidth.store(block[tobii ? 9 : 2]);
        m_parameters.screenHeight.store(block[tobii ? 10 : 3]);
    }

    void UpdateStream() {
        const bool running = m_callback != nullptr && m_bDataEnabled;
        if (!running) Running(false);
        m_stream.Update(m_callback, m_bDataEnabled);
        if (running) Running(true);
    }

    void Running(bool on) {
        std::lock_guard<std::mutex> guard(Streams().lock);
        if (on)
            Streams().streams.insert(&m_stream);
        else
            Streams().streams.erase(&m_stream);
    }

    const std::string m_prefix;
    const std::u16string m_name;
    const std::u16string m_version;
    std::mutex m_lock;  // one Control at a time changes the device's state
    TrackerCallback m_callback = nullptr;
    bool m_bDataEnabled = false;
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
