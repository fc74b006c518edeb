// The RC__ requests.
#pragma once

#include "FamilyHandlers.h"
#include "IRCommunication.h"

// Each RC__ function with its request logic against the infrared object.
FamilyHandlerTable<CIRCommunication> IRHandlers();
