// The IO__ requests.
#pragma once

#include "FamilyHandlers.h"
#include "IO.h"

// Each IO__ function with its request logic against the IO controller.
FamilyHandlerTable<CIO> IOHandlers();
