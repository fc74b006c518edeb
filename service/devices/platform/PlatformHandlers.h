// The PLTFM__ request handlers.
#pragma once

#include "RpcCall.h"

void RegisterPlatformHandlers(HandlerTable& table);
