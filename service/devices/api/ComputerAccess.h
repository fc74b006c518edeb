// The computer-access library's device object, as handed out by bGetComputerAccess.
#pragma once

#include <cstdint>

#include "KVXObject.h"

// Operations in slot order after the KVXObject base.
class ComputerAccess : public KVXObject {
public:
    // The link to the target computer is up.
    virtual bool IsHardwareConnected() = 0;
    // The device can take a report now.
    virtual bool IsClearToSend() = 0;
    // Keyboard report: 2 bytes.
    virtual void SendKeyReport(const uint8_t* pReport, int iLength) = 0;
    // Mouse report: 3 bytes, buttons first.
    virtual void SendMouseReport(const uint8_t* pReport, int iLength) = 0;
    // Ends the keyboard report just sent.
    virtual void CompleteKeyReport() = 0;
};

// Factory export of libKVXComputerAccess.so.
extern "C" bool bGetComputerAccess(ComputerAccess** ppDevice);
