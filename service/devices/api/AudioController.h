// The audio library's device object, as handed out by bGetAudioController.
#pragma once

#include <cstdint>

#include "KVXObject.h"

// Operations in slot order after the KVXObject base. The service calls the first five; the
// others exist so that every slot of the library's table is where the library puts it.
class AudioController : public KVXObject {
public:
    // kind 0: audio output of the channel, kind 2: beep output of the channel.
    virtual bool SetEnable(int iKind, int iChannel, bool bOn) = 0;
    // mode 1: record mode.
    virtual void SetMode(int iMode, bool bOn) = 0;
    // Hertz, milliseconds.
    virtual void Beep(int iFrequency, int iDuration) = 0;
    virtual void SetMute(int iChannel, bool bMuted) = 0;
    // control 0 volume, 1 beep volume, 2 bass, 3 treble.
    virtual void SetLevel(int iChannel, int iControl, int iValue) = 0;

    // Not called by the service.
    virtual int GetLevel(int iChannel, int iControl) = 0;
    virtual int GetLevelSteps(int iChannel, int iControl) = 0;
    virtual int ReadProperty(int iChannel, int iProperty, void* pBuffer, int iSize) = 0;
    virtual void WriteProperty(int iChannel, int iProperty, const void* pBuffer, int iSize) = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual void Reset() = 0;
    virtual bool IsHardwarePresent() = 0;
    virtual void Refresh() = 0;
    virtual int GetInterfaceRevision() = 0;
    virtual bool SetDefaultChannel(int iChannel) = 0;
};

// Factory export of libKVXAudioController.so.
extern "C" bool bGetAudioController(AudioController** ppController);
