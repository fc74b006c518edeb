/*
 * Maps each EDC__ request code to a small function that reads the call's integer arguments,
 * forwards them to the computer-access object and replies with a boolean. ComputerAccessHandlers
 * hands out one static table of these pairs.
 */
#include "ComputerAccessHandlers.h"

#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

// A missing or mistyped argument counts as missing and takes its default.
void EdcSendKey(CComputerAccess& edc, RpcCall& call) {
    const int32_t iFirst = ArgInt32(call, 0).value_or(0);
    // If the second argument is absent, it repeats the first. A call with only (65) sends
    // SendKey(65, 65).
    const int32_t iSecond = ArgInt32(call, 1).value_or(iFirst);
    edc.SendKey(iFirst, iSecond);
    // The reply is true in every case, because SendKey gives nothing back here.
    ReplyBool(call, true);
}

void EdcSendMouse(CComputerAccess& edc, RpcCall& call) {
    const int32_t iFirst = ArgInt32(call, 0).value_or(0);
    const int32_t iSecond = ArgInt32(call, 1).value_or(0);
    // The third argument falls back to the second, not to zero. A call with (10, 3) sends
    // SendMouse(10, 3, 3).
    const int32_t iButtons = ArgInt32(call, 2).value_or(iSecond);
    edc.SendMouse(iFirst, iSecond, iButtons);
    ReplyBool(call, true);
}

void EdcIsAvailable(CComputerAccess& edc, RpcCall& call) {
    ReplyBool(call, edc.IsAvailable());
}

void EdcHardwareConnected(CComputerAccess& edc, RpcCall& call) {
    ReplyBool(call, edc.IsHardwareConnected());
}

void EdcClearToSend(CComputerAccess& edc, RpcCall& call) {
    ReplyBool(call, edc.IsClearToSend());
}

}  // namespace

FamilyHandlerTable<CComputerAccess> ComputerAccessHandlers() {
    // The array is static, so it outlives every call and the returned table may refer to it.
    static const FamilyHandler<CComputerAccess> kHandlers[] = {
        {RpcData::EDC__SEND_KEY, EdcSendKey},
        {RpcData::EDC__SEND_MOUSE, EdcSendMouse},
        {RpcData::EDC__IS_AVAILABLE, EdcIsAvailable},
        {RpcData::EDC__HARDWARE_CONNECTED, EdcHardwareConnected},
        {RpcData::EDC__CLEAR_TO_SEND, EdcClearToSend},
    };
    return kHandlers;
}
