// The PLTFM__ requests.
#pragma once

#include "FamilyHandlers.h"
#include "PlatformBinding.h"

// Each PLTFM__ function with its request logic against the platform holder.
FamilyHandlerTable<PlatformBinding> PlatformHandlers();
