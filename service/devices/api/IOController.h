// The IO library's device object, as handed out by bGetIOController: switch inputs (jacks and
// joystick directions), hardware keys and outputs.
#pragma once

#include <cstdint>

#include "KVXObject.h"

// Input codes run from 0 to 32; state buffers hold one byte per code.
inline constexpr int kIOInputCount = 33;

// Watches a set of input codes for changes. Made by IOController::CreateWatcher, given back
// with Release.
class IOWatcher {
public:
    // Waits until one of the watched inputs changes, or iTimeoutMs passes. True when at least
    // one watched input changed; then pChanged[code] is 1 for each changed code and
    // pStates[code] holds the state of every watched code (both indexed by input code, iCount
    // entries). False on time-out; the buffers are then left as they were.
    virtual bool WaitForChange(uint8_t* pChanged, uint8_t* pStates, int iCount, int iTimeoutMs) = 0;
    // Whether the watcher watches this input code.
    virtual bool Watches(int iCode) = 0;
    // Destroys the watcher; a thread must not be inside WaitForChange meanwhile.
    virtual void Release() = 0;

protected:
    virtual ~IOWatcher() = default;
};

// Operations in slot order after the KVXObject base (Release is the base's).
class IOController : public KVXObject {
public:
    // Current state of one input: true while it is active (switch pressed, key held).
    virtual bool ReadInput(int iCode) = 0;
    virtual void SetOutput(int iCode, bool bOn) = 0;
    virtual int GetFirmwareVersion() = 0;  // not called by the service
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // A watcher for iCount input codes; null when none can be made.
    virtual IOWatcher* CreateWatcher(const int32_t* piCodes, int iCount) = 0;
    // States of inputs 0..iCount-1, one byte each (1 active, 0 not).
    virtual void ReadAllInputs(uint8_t* pStates, int iCount) = 0;
};

// Factory export of libKVXIOController.so.
extern "C" bool bGetIOController(IOController** ppController);
