#include "ComputerAccessHandlers.h"

#include "ComputerAccessDevice.h"
#include "DeviceManager.h"
#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

template <int (*Logic)(CComputerAccess&, RpcCall&)>
int Dispatch(RpcCall* call) {
    return Logic(call->pDeviceManager->ComputerAccessDevice(), *call);
}

}  // namespace

// A missing or mistyped argument counts as missing and takes its default.
int EdcSendKey(CComputerAccess& edc, RpcCall& call) {
    const int32_t iFirst = ArgInt32(call, 0).value_or(0);
    const int32_t iSecond = ArgInt32(call, 1).value_or(iFirst);
    edc.SendKey(iFirst, iSecond);
    ReplyBool(call, true);
    return 0;
}

int EdcSendMouse(CComputerAccess& edc, RpcCall& call) {
    const int32_t iFirst = ArgInt32(call, 0).value_or(0);
    const int32_t iSecond = ArgInt32(call, 1).value_or(0);
    const int32_t iButtons = ArgInt32(call, 2).value_or(iSecond);
    edc.SendMouse(iFirst, iSecond, iButtons);
    ReplyBool(call, true);
    return 0;
}

int EdcIsAvailable(CComputerAccess& edc, RpcCall& call) {
    ReplyBool(call, edc.IsAvailable());
    return 0;
}

int EdcHardwareConnected(CComputerAccess& edc, RpcCall& call) {
    ReplyBool(call, edc.IsHardwareConnected());
    return 0;
}

int EdcClearToSend(CComputerAccess& edc, RpcCall& call) {
    ReplyBool(call, edc.IsClearToSend());
    return 0;
}

void RegisterComputerAccessHandlers(HandlerTable& table) {
    table[RpcData::EDC__SEND_KEY] = Dispatch<EdcSendKey>;
    table[RpcData::EDC__SEND_MOUSE] = Dispatch<EdcSendMouse>;
    table[RpcData::EDC__IS_AVAILABLE] = Dispatch<EdcIsAvailable>;
    table[RpcData::EDC__HARDWARE_CONNECTED] = Dispatch<EdcHardwareConnected>;
    table[RpcData::EDC__CLEAR_TO_SEND] = Dispatch<EdcClearToSend>;
}
