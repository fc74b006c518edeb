// The infrared library's device object, as handed out by bGetIRController.
#pragma once

#include <cstdint>

#include "KVXObject.h"

// The library's signal record. The service never interprets it: a client retrieves a learned
// record as bytes and later sends the same bytes back. SendSignal takes no length, so the
// service refuses byte strings shorter than this record.
struct LIR_SIGNAL {
    static constexpr int kMaxDurations = 124;
    uint32_t uCarrierHz;                  // carrier frequency
    uint32_t uCount;                      // used entries of auDurations
    uint16_t auDurations[kMaxDurations];  // alternating mark and space, microseconds
};
static_assert(sizeof(LIR_SIGNAL) == 256, "the signal record is 256 bytes on the wire");

// Operations in slot order after the KVXObject base (Release is the base's).
class IRController : public KVXObject {
public:
    virtual bool SendSignal(const LIR_SIGNAL* pSignal, int iFlags) = 0;
    virtual int GetLastError() = 0;  // not called by the service
    virtual void BeginCapture() = 0;
    virtual void EndCapture() = 0;
    virtual bool IsSignalCaptured() = 0;
    // Copies the learned record into pBuffer (at most iSize bytes) and sets *piLength.
    virtual bool RetrieveSignal(uint8_t* pBuffer, int iSize, int* piLength) = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual int GetFirmwareVersion() = 0;  // not called by the service
    // Fills at most iMax capability codes; returns how many it lists. Code 5: a blaster is
    // fitted.
    virtual int GetCapabilities(int32_t* piList, int iMax) = 0;
};

constexpr int32_t kIRCapabilityBlaster = 5;

// Factory export of libKVXIRController.so.
extern "C" bool bGetIRController(IRController** ppController);
