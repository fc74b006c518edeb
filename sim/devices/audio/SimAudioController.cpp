// Simulated KVXAudioController: journals every call and obeys "KVXAudioController.conf".
//
// Control keys: fail.bGetAudioController (bool, default false) makes the factory answer false.
#include "AudioController.h"
#include "sim/Control.h"
#include "sim/Journal.h"

namespace {

constexpr const char* kLibrary = "KVXAudioController";

sim::Journal& TheJournal() {
    static sim::Journal journal(kLibrary);
    return journal;
}

sim::Control& TheControl() {
    static sim::Control control(kLibrary);
    return control;
}

class SimAudioController final : public AudioController {
public:
    const char16_t* GetName() override {
        TheJournal().Record("GetName");
        return u"SimAudioController";
    }
    const char16_t* GetVersion() override {
        TheJournal().Record("GetVersion");
        return u"1.0";
    }
    void Release() override {
        TheJournal().Record("Release");
        delete this;
    }

    bool SetEnable(int iKind, int iChannel, bool bOn) override {
        TheJournal().Record("SetEnable", iKind, iChannel, bOn);
        return true;
    }
    void SetMode(int iMode, bool bOn) override { TheJournal().Record("SetMode", iMode, bOn); }
    void Beep(int iFrequency, int iDuration) override {
        TheJournal().Record("Beep", iFrequency, iDuration);
    }
    void SetMute(int iChannel, bool bMuted) override {
        TheJournal().Record("SetMute", iChannel, bMuted);
    }
    void SetLevel(int iChannel, int iControl, int iValue) override {
        TheJournal().Record("SetLevel", iChannel, iControl, iValue);
    }
    int GetLevel(int iChannel, int iControl) override {
        TheJournal().Record("GetLevel", iChannel, iControl);
        return 0;
    }
    int GetLevelSteps(int iChannel, int iControl) override {
        TheJournal().Record("GetLevelSteps", iChannel, iControl);
        return 9;
    }
    int ReadProperty(int iChannel, int iProperty, void* pBuffer, int iSize) override {
        TheJournal().Record("ReadProperty", iChannel, iProperty, sim::Ptr{pBuffer}, iSize);
        return -1;
    }
    void WriteProperty(int iChannel, int iProperty, const void* pBuffer, int iSize) override {
        TheJournal().Record("WriteProperty", iChannel, iProperty, sim::Ptr{pBuffer}, iSize);
    }
    void Suspend() override { TheJournal().Record("Suspend"); }
    void Resume() override { TheJournal().Record("Resume"); }
    void Reset() override { TheJournal().Record("Reset"); }
    bool IsHardwarePresent() override {
        TheJournal().Record("IsHardwarePresent");
        return true;
    }
    void Refresh() override { TheJournal().Record("Refresh"); }
    int GetInterfaceRevision() override {
        TheJournal().Record("GetInterfaceRevision");
        return 1;
    }
    bool SetDefaultChannel(int iChannel) override {
        TheJournal().Record("SetDefaultChannel", iChannel);
        return true;
    }

private:
    ~SimAudioController() override = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool bGetAudioController(
    AudioController** ppController) {
    TheJournal().Record("bGetAudioController", sim::Ptr{ppController});
    if (ppController == nullptr || TheControl().GetBool("fail.bGetAudioController", false))
        return false;
    *ppController = new SimAudioController();
    return true;
}
