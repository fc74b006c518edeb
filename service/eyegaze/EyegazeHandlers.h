// The EG__ requests, as request logic against the eye tracker.
#pragma once

#include "EyeTracker.h"
#include "FamilyHandlers.h"

// Each EG__ function with its request logic.
FamilyHandlerTable<EyeTracker> EyegazeHandlers();
