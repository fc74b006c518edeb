// Stands in for the audio library when it is absent: does nothing and gives fixed answers.
#pragma once

#include "AudioController.h"

// Every operation is a no-op or gives a fixed answer, whatever the arguments.
class AudioControllerGeneric final : public AudioController {
public:
    // Created on the heap; Release deletes it.
    static AudioControllerGeneric* Create() { return new AudioControllerGeneric(); }

    const char16_t* GetName() override { return u"AudioControllerGeneric"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override { delete this; }

    // Always reports that the output could not be enabled.
    bool SetEnable(int, int, bool) override { return false; }
    void SetMode(int, bool) override {}
    void Beep(int, int) override {}
    void SetMute(int, bool) override {}
    void SetLevel(int, int, int) override {}
    // Always 9, whatever the control and source.
    int GetLevel(int, int) override { return 9; }
    int GetLevelSteps(int, int) override { return 9; }
    // Writes nothing into the buffer and returns -1.
    int ReadProperty(int, int, void*, int) override { return -1; }
    void WriteProperty(int, int, const void*, int) override {}
    void Suspend() override {}
    void Resume() override {}
    void Reset() override {}
    bool IsHardwarePresent() override { return false; }
    void Refresh() override {}
    int GetInterfaceRevision() override { return 1; }
    bool SetDefaultChannel(int) override { return false; }

private:
    // The constructor and destructor are private, so objects come only from Create and go only
    // through Release.
    AudioControllerGeneric() = default;
    ~AudioControllerGeneric() override = default;
};
