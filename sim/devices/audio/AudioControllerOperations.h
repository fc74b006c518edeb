// The simulated audio controller's operations, over a recorder: the simulated library's journal
// and control (SimAudioController.cpp), or a test's RecordingObject. Every operation journals
// itself; each one with a result answers the value under its name (defaults below).
#pragma once

#include "AudioController.h"
#include "sim/SimulatedLibrary.h"

namespace sim {

// Supplies every audio-controller operation on top of Recorder, which must provide Record and
// Answer as RecordAndAnswer does. Each operation journals its arguments under its own function
// name. Operations with a result return the value read under that same name, or the literal
// default given here when nothing is set. Pointer arguments are journaled only as "ptr" or "null",
// and no buffer is read or filled.
template <class Recorder>
class AudioControllerOperations : public Recorder {
public:
    using Recorder::Recorder;

    bool SetEnable(int iKind, int iChannel, bool bOn) override {
        return this->Answer(__func__, true, iKind, iChannel, bOn);
    }
    void SetMode(int iMode, bool bOn) override { this->Record(__func__, iMode, bOn); }
    void Beep(int iFrequency, int iDuration) override {
        this->Record(__func__, iFrequency, iDuration);
    }
    void SetMute(int iChannel, bool bMuted) override { this->Record(__func__, iChannel, bMuted); }
    void SetLevel(int iChannel, int iControl, int iValue) override {
        this->Record(__func__, iChannel, iControl, iValue);
    }
    // The key is just "GetLevel", whatever the channel and control, so every channel answers the
    // same level.
    int GetLevel(int iChannel, int iControl) override {
        return this->Answer(__func__, 0, iChannel, iControl);
    }
    int GetLevelSteps(int iChannel, int iControl) override {
        return this->Answer(__func__, 9, iChannel, iControl);
    }
    // With ReadProperty=4 in the control, the call returns 4 and journals for example
    // "ReadProperty(0, 3, ptr, 16)", while pBuffer stays untouched.
    int ReadProperty(int iChannel, int iProperty, void* pBuffer, int iSize) override {
        return this->Answer(__func__, -1, iChannel, iProperty, Ptr{pBuffer}, iSize);
    }
    void WriteProperty(int iChannel, int iProperty, const void* pBuffer, int iSize) override {
        this->Record(__func__, iChannel, iProperty, Ptr{pBuffer}, iSize);
    }
    void Suspend() override { this->Record(__func__); }
    void Resume() override { this->Record(__func__); }
    void Reset() override { this->Record(__func__); }
    bool IsHardwarePresent() override { return this->Answer(__func__, true); }
    void Refresh() override { this->Record(__func__); }
    int GetInterfaceRevision() override { return this->Answer(__func__, 1); }
    bool SetDefaultChannel(int iChannel) override { return this->Answer(__func__, true, iChannel); }
};

}  // namespace sim
