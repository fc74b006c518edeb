#pragma once

#include "RpcCall.h"

// The process-wide handler table, built once on first use (the entry point builds it before
// any worker starts).
const HandlerTable& GetHandlerTable();

// Each device family contributes its handlers here; HandlerRegistry.cpp is the one place that
// lists the families.
void RegisterCoreHandlers(HandlerTable& table);
