// The EG__ requests of tracker control and gaze processing, as request logic against one eye
// tracker (the calibration requests belong to calibration).
#pragma once

#include <span>
#include <utility>

#include "RpcCall.h"
#include "orrelin.pb.h"

class EyeTracker;

using EyegazeRequestLogic = int (*)(EyeTracker& tracker, RpcCall& call);

int EyegazeStartTracking(EyeTracker& tracker, RpcCall& call);
int EyegazeStopTracking(EyeTracker& tracker, RpcCall& call);
int EyegazeIsTracking(EyeTracker& tracker, RpcCall& call);
int EyegazeHwPresent(EyeTracker& tracker, RpcCall& call);
int EyegazeSetPause(EyeTracker& tracker, RpcCall& call);
int EyegazeGetUserId(EyeTracker& tracker, RpcCall& call);
int EyegazeSetUserId(EyeTracker& tracker, RpcCall& call);
int EyegazeGetSmoothingIndex(EyeTracker& tracker, RpcCall& call);
int EyegazeSetSmoothingIndex(EyeTracker& tracker, RpcCall& call);
int EyegazeGetSmoothingType(EyeTracker& tracker, RpcCall& call);
int EyegazeSetSmoothingType(EyeTracker& tracker, RpcCall& call);
int EyegazeGetSelectionType(EyeTracker& tracker, RpcCall& call);
int EyegazeSetSelectionType(EyeTracker& tracker, RpcCall& call);
int EyegazeGetBlinkDurationMin(EyeTracker& tracker, RpcCall& call);
int EyegazeSetBlinkDurationMin(EyeTracker& tracker, RpcCall& call);
int EyegazeGetBlinkDurationMax(EyeTracker& tracker, RpcCall& call);
int EyegazeSetBlinkDurationMax(EyeTracker& tracker, RpcCall& call);
int EyegazeSetTryingToSleep(EyeTracker& tracker, RpcCall& call);

// Every function above with its request, for the handler registration.
std::span<const std::pair<zds::orrel::RpcData::Function, EyegazeRequestLogic>> EyegazeRequests();
