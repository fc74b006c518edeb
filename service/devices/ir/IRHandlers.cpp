/*
 * Binds each RC__ request to a function that forwards it to the infrared object; the queries reply
 * with its bool, a retrieve replies with a bool and then the bytes, and a send takes its bytes
 * from the first argument.
 */
#include "IRHandlers.h"

#include <string>

#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

void IRSuspend(CIRCommunication& ir, RpcCall&) {
    ir.Suspend();
}

void IRResume(CIRCommunication& ir, RpcCall&) {
    ir.Resume();
}

void IRBeginCapture(CIRCommunication& ir, RpcCall&) {
    ir.BeginCapture();
}

void IREndCapture(CIRCommunication& ir, RpcCall&) {
    ir.EndCapture();
}

void IRDataCaptured(CIRCommunication& ir, RpcCall& call) {
    ReplyBool(call, ir.IsSignalCaptured());
}

void IRRetrieveData(CIRCommunication& ir, RpcCall& call) {
    // The size is a count of bytes; a negative or unreasonably large one is refused before
    // anything is allocated or asked of the library.
    const int32_t iSize = ArgInt32(call, 0).value_or(0);
    // The negative test comes first, so the cast cannot wrap: -1 is refused, 1048576 is accepted
    // and 1048577 is refused.
    if (iSize < 0 || static_cast<uint32_t>(iSize) > CIRCommunication::kMaxRetrieveSize) {
        ReplyArgumentValueError(call);
        return;
    }
    std::string signal;
    const bool bResult = ir.bRetrieveIRData(&signal, static_cast<uint32_t>(iSize));
    // The bool goes out before the bytes; on failure the bytes are still sent, as iSize zero
    // bytes.
    ReplyBool(call, bResult);
    ReplyBytes(call, signal);
}

void IRSendData(CIRCommunication& ir, RpcCall& call) {
    // A missing argument becomes empty bytes, which bSendIRData refuses as shorter than a signal
    // record, so the reply is false.
    ReplyBool(call, ir.bSendIRData(ArgBytes(call, 0).value_or(std::string())));
}

void IRHaveBlaster(CIRCommunication& ir, RpcCall& call) {
    ReplyBool(call, ir.HaveBlaster());
}

}  // namespace

FamilyHandlerTable<CIRCommunication> IRHandlers() {
    static const FamilyHandler<CIRCommunication> kHandlers[] = {
        {RpcData::RC__SUSPEND, IRSuspend},
        {RpcData::RC__RESUME, IRResume},
        {RpcData::RC__BEGIN_CAPTURE, IRBeginCapture},
        {RpcData::RC__END_CAPTURE, IREndCapture},
        {RpcData::RC__IR_DATA_CAPTURED, IRDataCaptured},
        {RpcData::RC__RETRIEVE_IR_DATA, IRRetrieveData},
        {RpcData::RC__SEND_IR_DATA, IRSendData},
        {RpcData::RC__HAVE_BLASTER, IRHaveBlaster},
    };
    return kHandlers;
}
