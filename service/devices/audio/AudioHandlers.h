// The AUDIO__ requests.
#pragma once

#include "RpcCall.h"

class CAudio;

void RegisterAudioHandlers(HandlerTable& table);

// The request logic against one audio controller (the registered handlers pass the
// DeviceManager's).
int AudioBeep(CAudio& audio, RpcCall& call);
int AudioSetTone(CAudio& audio, RpcCall& call);
int AudioSetVolume(CAudio& audio, RpcCall& call);
int AudioSetBeepVolume(CAudio& audio, RpcCall& call);
int AudioSetRecordMode(CAudio& audio, RpcCall& call);
int AudioSelectDestination(CAudio& audio, RpcCall& call);
int AudioSelectBeepDestination(CAudio& audio, RpcCall& call);
int AudioUpdateAll(CAudio& audio, RpcCall& call);
