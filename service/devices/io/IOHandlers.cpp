/*
 * Maps each IO__ request to a function that reads its arguments, checks them against the codes CIO
 * accepts and calls the matching CIO method; only IO__READ replies with a value, and the output
 * and input requests reply with an argument error when refused.
 */
#include "IOHandlers.h"

#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

void IOEnableKeyAndSwitchInput(CIO& io, RpcCall& call) {
    const auto bEnable = ArgBool(call, 0);
    // A missing or non-bool argument leaves the input threads as they are; true starts them and
    // false stops them.
    if (!bEnable) return;
    if (*bEnable)
        io.StartInputThreads();
    else
        io.StopInputThreads();
}

// IO__ON and IO__OFF: an output outside 0..41 and 44 (or none) is refused.
void SwitchOutput(CIO& io, RpcCall& call, bool bOn) {
    const auto iOutput = ArgInt32(call, 0);
    // Refusal is the only reply: for example IO__ON with 43 answers an argument value error, while
    // 44 switches output 44 on and replies nothing.
    if (!iOutput || !CIO::IsValidOutput(*iOutput)) return ReplyArgumentValueError(call);
    io.SetOutput(*iOutput, bOn);
}

void IOOn(CIO& io, RpcCall& call) {
    SwitchOutput(io, call, true);
}

void IOOff(CIO& io, RpcCall& call) {
    SwitchOutput(io, call, false);
}

void IORead(CIO& io, RpcCall& call) {
    const auto iInput = ArgInt32(call, 0);
    // For example 30 is refused with a value error and gets no bool, while 33 is read.
    if (!iInput || !CIO::IsValidInput(*iInput)) return ReplyArgumentValueError(call);
    ReplyBool(call, io.ReadInput(*iInput));
}

void IOSuspend(CIO& io, RpcCall&) {
    io.Suspend();
}

void IOResume(CIO& io, RpcCall&) {
    io.Resume();
}

void IOEnableTouchOnlyRestriction(CIO& io, RpcCall& call) {
    // A missing or mistyped argument leaves the restriction unchanged.
    if (const auto bOn = ArgBool(call, 0)) io.SetTouchOnlyRestriction(*bOn);
}

}  // namespace

FamilyHandlerTable<CIO> IOHandlers() {
    // The static array lives for the whole program, so the table returned from it stays valid
    // after the call.
    static const FamilyHandler<CIO> kHandlers[] = {
        {RpcData::IO__ENABLE_KEY_AND_SWITCH_INPUT, IOEnableKeyAndSwitchInput},
        {RpcData::IO__ON, IOOn},
        {RpcData::IO__OFF, IOOff},
        {RpcData::IO__READ, IORead},
        {RpcData::IO__SUSPEND, IOSuspend},
        {RpcData::IO__RESUME, IOResume},
        {RpcData::IO__ENABLE_EHB_TOUCH_ONLY_RESTRICTION, IOEnableTouchOnlyRestriction},
    };
    return kHandlers;
}
