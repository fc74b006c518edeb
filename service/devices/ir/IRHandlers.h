// The RC__ requests.
#pragma once

#include "RpcCall.h"

class CIRCommunication;

void RegisterIRHandlers(HandlerTable& table);

// The request logic against one IR object (the registered handlers pass the DeviceManager's).
int IRSuspend(CIRCommunication& ir, RpcCall& call);
int IRResume(CIRCommunication& ir, RpcCall& call);
int IRBeginCapture(CIRCommunication& ir, RpcCall& call);
int IREndCapture(CIRCommunication& ir, RpcCall& call);
int IRDataCaptured(CIRCommunication& ir, RpcCall& call);
int IRRetrieveData(CIRCommunication& ir, RpcCall& call);
int IRSendData(CIRCommunication& ir, RpcCall& call);
int IRHaveBlaster(CIRCommunication& ir, RpcCall& call);
