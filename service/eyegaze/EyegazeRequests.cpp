/*
 * Holds the tracker-control and gaze-processing request logic as free functions of one signature,
 * so EyegazeRequests can hand them out as plain function pointers paired with their request. Each
 * function reads its arguments from the call, acts on the EyeTracker, writes at most one reply and
 * returns 0 on every path, argument errors included. The int32 getters and setters are named
 * wrappers around two templates that take a member pointer.
 */
#include "EyegazeRequests.h"

#include <array>
#include <optional>

#include "EyeTracker.h"
#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

// A setter that takes one int32: a missing or mistyped argument changes nothing.
template <void (EyeTracker::*Set)(int32_t)>
int SetInt32(EyeTracker& tracker, RpcCall& call) {
    // A missing or non-int32 argument skips the setter, and there is no reply either way.
    if (auto value = ArgInt32(call, 0)) (tracker.*Set)(*value);
    // Whatever happened, 0 is returned; failures show only in the reply, if there is one.
    return 0;
}

template <int32_t (EyeTracker::*Get)() const>
int GetInt32(EyeTracker& tracker, RpcCall& call) {
    ReplyInt32(call, (tracker.*Get)());
    return 0;
}

}  // namespace

// An empty optional gives the hardware-not-present reply; otherwise the tracker's bool is sent.
int EyegazeStartTracking(EyeTracker& tracker, RpcCall& call) {
    const std::optional<bool> started = tracker.StartTracking();
    if (started)
        ReplyBool(call, *started);
    else
        ReplyHardwareNotPresent(call);
    return 0;
}

// No reply is written.
int EyegazeStopTracking(EyeTracker& tracker, RpcCall&) {
    tracker.StopTracking();
    return 0;
}

int EyegazeIsTracking(EyeTracker& tracker, RpcCall& call) {
    ReplyBool(call, tracker.IsTracking());
    return 0;
}

int EyegazeHwPresent(EyeTracker& tracker, RpcCall& call) {
    ReplyBool(call, tracker.IsHardwarePresent());
    return 0;
}

int EyegazeSetPause(EyeTracker& tracker, RpcCall& call) {
    // Presence is checked before any argument, so an absent tracker gets hardware-not-present even
    // when the arguments are malformed.
    if (!tracker.IsHardwarePresent()) {
        ReplyHardwareNotPresent(call);
        return 0;
    }
    std::array<std::optional<int32_t>, 5> args;
    // Indexes 0..4 are mode, x, y, width and height. Each one is tested as it is read, so the
    // dereferences below are reached only when all five hold values.
    for (int i = 0; i < 5; ++i) {
        args[i] = ArgInt32(call, i);
        if (!args[i]) {
            ReplyArgumentTypeError(call);
            return 0;
        }
    }
    const std::optional<bool> paused =
        tracker.SetPause(*args[0], PauseRegion{*args[1], *args[2], *args[3], *args[4]});
    // SetPause may still come back empty after the presence check, and that is answered as
    // hardware-not-present.
    if (paused)
        ReplyBool(call, *paused);
    else
        ReplyHardwareNotPresent(call);
    return 0;
}

// These wrappers give each template instantiation a named function that matches the header
// declarations and EyegazeRequestLogic.
int EyegazeGetUserId(EyeTracker& tracker, RpcCall& call) {
    return GetInt32<&EyeTracker::GetUserId>(tracker, call);
}
int EyegazeSetUserId(EyeTracker& tracker, RpcCall& call) {
    return SetInt32<&EyeTracker::SetUserId>(tracker, call);
}
int EyegazeGetSmoothingIndex(EyeTracker& tracker, RpcCall& call) {
    return GetInt32<&EyeTracker::GetSmoothingIndex>(tracker, call);
}
int EyegazeSetSmoothingIndex(EyeTracker& tracker, RpcCall& call) {
    return SetInt32<&EyeTracker::SetSmoothingIndex>(tracker, call);
}
int EyegazeGetSmoothingType(EyeTracker& tracker, RpcCall& call) {
    return GetInt32<&EyeTracker::GetSmoothingType>(tracker, call);
}
int EyegazeSetSmoothingType(EyeTracker& tracker, RpcCall& call) {
    return SetInt32<&EyeTracker::SetSmoothingType>(tracker, call);
}
int EyegazeGetSelectionType(EyeTracker& tracker, RpcCall& call) {
    return GetInt32<&EyeTracker::GetSelectionType>(tracker, call);
}
int EyegazeSetSelectionType(EyeTracker& tracker, RpcCall& call) {
    return SetInt32<&EyeTracker::SetSelectionType>(tracker, call);
}
int EyegazeGetBlinkDurationMin(EyeTracker& tracker, RpcCall& call) {
    return GetInt32<&EyeTracker::GetBlinkDurationMin>(tracker, call);
}
int EyegazeSetBlinkDurationMin(EyeTracker& tracker, RpcCall& call) {
    return SetInt32<&EyeTracker::SetBlinkDurationMin>(tracker, call);
}
int EyegazeGetBlinkDurationMax(EyeTracker& tracker, RpcCall& call) {
    return GetInt32<&EyeTracker::GetBlinkDurationMax>(tracker, call);
}
int EyegazeSetBlinkDurationMax(EyeTracker& tracker, RpcCall& call) {
    return SetInt32<&EyeTracker::SetBlinkDurationMax>(tracker, call);
}

// Only a bool at index 0 changes the flag, and there is no reply.
int EyegazeSetTryingToSleep(EyeTracker& tracker, RpcCall& call) {
    if (auto trying = ArgBool(call, 0)) tracker.SetTryingToSleep(*trying);
    return 0;
}

std::span<const std::pair<RpcData::Function, EyegazeRequestLogic>> EyegazeRequests() {
    // The size 18 must match the rows: extra rows do not compile, and missing rows would leave
    // value-initialized pairs with null function pointers at the end.
    static const std::array<std::pair<RpcData::Function, EyegazeRequestLogic>, 18> kRequests{{
        {RpcData::EG__START_TRACKING, EyegazeStartTracking},
        {RpcData::EG__STOP_TRACKING, EyegazeStopTracking},
        {RpcData::EG__IS_TRACKING, EyegazeIsTracking},
        {RpcData::EG__HW_PRESENT, EyegazeHwPresent},
        {RpcData::EG__SET_PAUSE, EyegazeSetPause},
        {RpcData::EG__GET_USER_ID, EyegazeGetUserId},
        {RpcData::EG__SET_USER_ID, EyegazeSetUserId},
        {RpcData::EG__GET_SMOOTHING_INDEX, EyegazeGetSmoothingIndex},
        {RpcData::EG__SET_SMOOTHING_INDEX, EyegazeSetSmoothingIndex},
        {RpcData::EG__GET_SMOOTHING_TYPE, EyegazeGetSmoothingType},
        {RpcData::EG__SET_SMOOTHING_TYPE, EyegazeSetSmoothingType},
        {RpcData::EG__GET_SELECTION_TYPE, EyegazeGetSelectionType},
        {RpcData::EG__SET_SELECTION_TYPE, EyegazeSetSelectionType},
        {RpcData::EG__GET_BLINK_DURATION_MIN, EyegazeGetBlinkDurationMin},
        {RpcData::EG__SET_BLINK_DURATION_MIN, EyegazeSetBlinkDurationMin},
        {RpcData::EG__GET_BLINK_DURATION_MAX, EyegazeGetBlinkDurationMax},
        {RpcData::EG__SET_BLINK_DURATION_MAX, EyegazeSetBlinkDurationMax},
        {RpcData::EG__SET_TRYING_TO_SLEEP, EyegazeSetTryingToSleep},
    }};
    // The span views a static array that lives until the program exits, so callers may keep it.
    return kRequests;
}
