#include "IRHandlers.h"

#include <string>

#include "DeviceManager.h"
#include "IRCommunication.h"
#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

template <int (*Logic)(CIRCommunication&, RpcCall&)>
int Dispatch(RpcCall* call) {
    return Logic(call->pDeviceManager->IR(), *call);
}

}  // namespace

int IRSuspend(CIRCommunication& ir, RpcCall&) {
    ir.Suspend();
    return 0;
}

int IRResume(CIRCommunication& ir, RpcCall&) {
    ir.Resume();
    return 0;
}

int IRBeginCapture(CIRCommunication& ir, RpcCall&) {
    ir.BeginCapture();
    return 0;
}

int IREndCapture(CIRCommunication& ir, RpcCall&) {
    ir.EndCapture();
    return 0;
}

int IRDataCaptured(CIRCommunication& ir, RpcCall& call) {
    ReplyBool(call, ir.IsSignalCaptured());
    return 0;
}

int IRRetrieveData(CIRCommunication& ir, RpcCall& call) {
    // The size is a count of bytes; a negative or unreasonably large one is refused before
    // anything is allocated or asked of the library.
    const int32_t iSize = ArgInt32(call, 0).value_or(0);
    if (iSize < 0 || static_cast<uint32_t>(iSize) > CIRCommunication::kMaxRetrieveSize) {
        ReplyArgumentValueError(call);
        return 0;
    }
    std::string signal;
    const bool bResult = ir.bRetrieveIRData(&signal, static_cast<uint32_t>(iSize));
    ReplyBool(call, bResult);
    ReplyBytes(call, signal);
    return 0;
}

int IRSendData(CIRCommunication& ir, RpcCall& call) {
    ReplyBool(call, ir.bSendIRData(ArgBytes(call, 0).value_or(std::string())));
    return 0;
}

int IRHaveBlaster(CIRCommunication& ir, RpcCall& call) {
    ReplyBool(call, ir.HaveBlaster());
    return 0;
}

void RegisterIRHandlers(HandlerTable& table) {
    table[RpcData::RC__SUSPEND] = Dispatch<IRSuspend>;
    table[RpcData::RC__RESUME] = Dispatch<IRResume>;
    table[RpcData::RC__BEGIN_CAPTURE] = Dispatch<IRBeginCapture>;
    table[RpcData::RC__END_CAPTURE] = Dispatch<IREndCapture>;
    table[RpcData::RC__IR_DATA_CAPTURED] = Dispatch<IRDataCaptured>;
    table[RpcData::RC__RETRIEVE_IR_DATA] = Dispatch<IRRetrieveData>;
    table[RpcData::RC__SEND_IR_DATA] = Dispatch<IRSendData>;
    table[RpcData::RC__HAVE_BLASTER] = Dispatch<IRHaveBlaster>;
}
