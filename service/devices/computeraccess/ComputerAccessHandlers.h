// The EDC__ requests (external device control).
#pragma once

#include "ComputerAccessDevice.h"
#include "FamilyHandlers.h"

// Each EDC__ function with its request logic against the computer-access object.
FamilyHandlerTable<CComputerAccess> ComputerAccessHandlers();
