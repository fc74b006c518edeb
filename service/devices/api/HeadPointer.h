// The head pointer library's device object, as handed out by bGetKVXHeadPointerObj.
#pragma once

#include "KVXObject.h"

// Raw head positions: the horizontal value is centred on 24100 with a span of 48200, the
// vertical one on 15500 with a span of 31000. The first and last arguments carry nothing the
// service uses.
using HeadPointerCallback = void (*)(int iReserved, int iHorizontal, int iVertical, int iFlags);

inline constexpr int kHeadRawCentreX = 24100;
inline constexpr int kHeadRawSpanX = 48200;
inline constexpr int kHeadRawCentreY = 15500;
inline constexpr int kHeadRawSpanY = 31000;

// Operations in slot order after the KVXObject base (Release is the base's).
class HeadPointer : public KVXObject {
public:
    // Registers the callback (null: none). The library calls it on a thread of its own; once
    // SetCallback has returned, the previous callback is not called any more.
    virtual void SetCallback(HeadPointerCallback callback) = 0;
    virtual bool IsConnected() = 0;
};

// Factory export of libKVXHeadPointer.so.
extern "C" bool bGetKVXHeadPointerObj(HeadPointer** ppHeadPointer);
