// Simulated KVXAudioController: journals every call and obeys "KVXAudioController.conf".
//
// Control keys: fail.bGetAudioController (bool, default false) makes the factory answer false.
#include "AudioController.h"
#include "sim/SimulatedLibrary.h"

namespace {

constexpr const char* kLibrary = "KVXAudioController";

sim::SimulatedLibrary& Library() {
    static sim::SimulatedLibrary library(kLibrary);
    return library;
}

class SimAudioController final : public sim::SimulatedObject<AudioController> {
public:
    SimAudioController() : SimulatedObject(Library(), u"SimAudioController") {}

    bool SetEnable(int iKind, int iChannel, bool bOn) override {
        journal().Record("SetEnable", iKind, iChannel, bOn);
        return true;
    }
    void SetMode(int iMode, bool bOn) override { journal().Record("SetMode", iMode, bOn); }
    void Beep(int iFrequency, int iDuration) override {
        journal().Record("Beep", iFrequency, iDuration);
    }
    void SetMute(int iChannel, bool bMuted) override {
        journal().Record("SetMute", iChannel, bMuted);
    }
    void SetLevel(int iChannel, int iControl, int iValue) override {
        journal().Record("SetLevel", iChannel, iControl, iValue);
    }
    int GetLevel(int iChannel, int iControl) override {
        journal().Record("GetLevel", iChannel, iControl);
        return 0;
    }
    int GetLevelSteps(int iChannel, int iControl) override {
        journal().Record("GetLevelSteps", iChannel, iControl);
        return 9;
    }
    int ReadProperty(int iChannel, int iProperty, void* pBuffer, int iSize) override {
        journal().Record("ReadProperty", iChannel, iProperty, sim::Ptr{pBuffer}, iSize);
        return -1;
    }
    void WriteProperty(int iChannel, int iProperty, const void* pBuffer, int iSize) override {
        journal().Record("WriteProperty", iChannel, iProperty, sim::Ptr{pBuffer}, iSize);
    }
    void Suspend() override { journal().Record("Suspend"); }
    void Resume() override { journal().Record("Resume"); }
    void Reset() override { journal().Record("Reset"); }
    bool IsHardwarePresent() override {
        journal().Record("IsHardwarePresent");
        return true;
    }
    void Refresh() override { journal().Record("Refresh"); }
    int GetInterfaceRevision() override {
        journal().Record("GetInterfaceRevision");
        return 1;
    }
    bool SetDefaultChannel(int iChannel) override {
        journal().Record("SetDefaultChannel", iChannel);
        return true;
    }

private:
    ~SimAudioController() override = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool bGetAudioController(
    AudioController** ppController) {
    return sim::HandOut(Library(), "bGetAudioController", ppController, [] { return new SimAudioController(); });
}
