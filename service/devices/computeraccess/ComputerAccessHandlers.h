// The EDC__ requests (external device control).
#pragma once

#include "RpcCall.h"

class CComputerAccess;

void RegisterComputerAccessHandlers(HandlerTable& table);

// The request logic against one computer-access object (the registered handlers pass the
// DeviceManager's).
int EdcSendKey(CComputerAccess& edc, RpcCall& call);
int EdcSendMouse(CComputerAccess& edc, RpcCall& call);
int EdcIsAvailable(CComputerAccess& edc, RpcCall& call);
int EdcHardwareConnected(CComputerAccess& edc, RpcCall& call);
int EdcClearToSend(CComputerAccess& edc, RpcCall& call);
