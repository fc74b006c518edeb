/*
 * Binds each EG__ request, the calibration ones included, to a handler that reads the call's
 * arguments, calls the EyeTracker and writes at most one reply. Plain int32 settings get their
 * getter and setter from two templates taking a member pointer, so a new setting needs only two
 * table rows. Where the tracker returns an empty optional, the handler answers
 * hardware-not-present instead of a bool or string. Several handlers write no reply at all.
 */
#include "EyegazeHandlers.h"

#include <array>
#include <optional>

#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

// A setter that takes one int32: a missing or mistyped argument changes nothing.
template <void (EyeTracker::*Set)(int32_t)>
void SetInt32(EyeTracker& tracker, RpcCall& call) {
    // Nothing is replied on either path, so the caller gets no confirmation that the value was
    // taken.
    if (auto value = ArgInt32(call, 0)) (tracker.*Set)(*value);
}

// Reads no arguments: the reply is always the getter's current value.
template <int32_t (EyeTracker::*Get)() const>
void GetInt32(EyeTracker& tracker, RpcCall& call) {
    ReplyInt32(call, (tracker.*Get)());
}

// An empty optional becomes the hardware-not-present reply; a value, true or false, is sent as a
// bool.
void EyegazeStartTracking(EyeTracker& tracker, RpcCall& call) {
    const std::optional<bool> started = tracker.StartTracking();
    if (started)
        ReplyBool(call, *started);
    else
        ReplyHardwareNotPresent(call);
}

// The call is left without a reply.
void EyegazeStopTracking(EyeTracker& tracker, RpcCall&) {
    tracker.StopTracking();
}

void EyegazeIsTracking(EyeTracker& tracker, RpcCall& call) {
    ReplyBool(call, tracker.IsTracking());
}

void EyegazeHwPresent(EyeTracker& tracker, RpcCall& call) {
    ReplyBool(call, tracker.IsHardwarePresent());
}

// Presence is checked before the arguments: an absent tracker answers 100 whatever they are.
void EyegazeSetPause(EyeTracker& tracker, RpcCall& call) {
    if (!tracker.IsHardwarePresent()) return ReplyHardwareNotPresent(call);
    // Argument order on the call: 0 mode, then 1 x, 2 y, 3 width and 4 height of the region.
    std::array<int32_t, 5> args{};
    for (int i = 0; i < 5; ++i) {
        const std::optional<int32_t> arg = ArgInt32(call, i);
        // The first missing or non-int32 argument ends the request with a type error before
        // SetPause runs; for example, a call with only four ints fails at index 4 and leaves the
        // tracker untouched.
        if (!arg) return ReplyArgumentTypeError(call);
        args[i] = *arg;
    }
    // SetPause can still come back empty after the presence check, and that is answered as
    // hardware-not-present too.
    const std::optional<bool> paused =
        tracker.SetPause(args[0], PauseRegion{args[1], args[2], args[3], args[4]});
    if (paused)
        ReplyBool(call, *paused);
    else
        ReplyHardwareNotPresent(call);
}

void EyegazeStartCalibration(EyeTracker& tracker, RpcCall& call) {
    const std::optional<bool> started = tracker.StartCalibration();
    if (started)
        ReplyBool(call, *started);
    else
        ReplyHardwareNotPresent(call);
}

void EyegazeCalibrationPointReady(EyeTracker& tracker, RpcCall&) {
    tracker.CalibrationPointReady();
}

void EyegazeStopCalibration(EyeTracker& tracker, RpcCall&) {
    tracker.StopCalibration();
}

// Presence first, as for the pause: an absent tracker answers 100 whatever the argument is.
void EyegazeGetCalibrationQuality(EyeTracker& tracker, RpcCall& call) {
    if (!tracker.IsHardwarePresent()) return ReplyHardwareNotPresent(call);
    // A missing or non-string argument is a type error; a string that the tracker rejects as a
    // folder becomes a value error below.
    const std::optional<std::string> folder = ArgString(call, 0);
    if (!folder) return ReplyArgumentTypeError(call);
    const QualityReply reply = tracker.GetCalibrationQuality(*folder);
    // Each QualityReply kind has its own reply and there is no default, so a kind added to
    // QualityReply needs a case here or its call gets no reply.
    switch (reply.kind) {
        case QualityReply::Absent:
            return ReplyHardwareNotPresent(call);
        case QualityReply::NotAFolder:
            return ReplyArgumentValueError(call);
        case QualityReply::Text:
            return ReplyString(call, reply.text);
    }
}

// Works like the int32 setters: only a bool at index 0 takes effect, and nothing is replied.
void EyegazeSetTryingToSleep(EyeTracker& tracker, RpcCall& call) {
    if (auto trying = ArgBool(call, 0)) tracker.SetTryingToSleep(*trying);
}

}  // namespace

FamilyHandlerTable<EyeTracker> EyegazeHandlers() {
    // This is a function-local static, so it is built once, on the first call.
    static const FamilyHandler<EyeTracker> kHandlers[] = {
        {RpcData::EG__START_TRACKING, EyegazeStartTracking},
        {RpcData::EG__STOP_TRACKING, EyegazeStopTracking},
        {RpcData::EG__IS_TRACKING, EyegazeIsTracking},
        {RpcData::EG__HW_PRESENT, EyegazeHwPresent},
        {RpcData::EG__SET_PAUSE, EyegazeSetPause},
        {RpcData::EG__GET_USER_ID, GetInt32<&EyeTracker::GetUserId>},
        {RpcData::EG__SET_USER_ID, SetInt32<&EyeTracker::SetUserId>},
        {RpcData::EG__GET_SMOOTHING_INDEX, GetInt32<&EyeTracker::GetSmoothingIndex>},
        {RpcData::EG__SET_SMOOTHING_INDEX, SetInt32<&EyeTracker::SetSmoothingIndex>},
        {RpcData::EG__GET_SMOOTHING_TYPE, GetInt32<&EyeTracker::GetSmoothingType>},
        {RpcData::EG__SET_SMOOTHING_TYPE, SetInt32<&EyeTracker::SetSmoothingType>},
        {RpcData::EG__GET_SELECTION_TYPE, GetInt32<&EyeTracker::GetSelectionType>},
        {RpcData::EG__SET_SELECTION_TYPE, SetInt32<&EyeTracker::SetSelectionType>},
        {RpcData::EG__GET_BLINK_DURATION_MIN, GetInt32<&EyeTracker::GetBlinkDurationMin>},
        {RpcData::EG__SET_BLINK_DURATION_MIN, SetInt32<&EyeTracker::SetBlinkDurationMin>},
        {RpcData::EG__GET_BLINK_DURATION_MAX, GetInt32<&EyeTracker::GetBlinkDurationMax>},
        {RpcData::EG__SET_BLINK_DURATION_MAX, SetInt32<&EyeTracker::SetBlinkDurationMax>},
        {RpcData::EG__SET_TRYING_TO_SLEEP, EyegazeSetTryingToSleep},
        {RpcData::EG__GET_CALIBRATION_QUALITY, EyegazeGetCalibrationQuality},
        {RpcData::EG__START_CALIBRATION, EyegazeStartCalibration},
        {RpcData::EG__CALIBRATION_POINT_READY, EyegazeCalibrationPointReady},
        {RpcData::EG__STOP_CALIBRATION, EyegazeStopCalibration},
        {RpcData::EG__GET_CALIBRATION_WHICH_EYES, GetInt32<&EyeTracker::GetCalibrationWhichEyes>},
        {RpcData::EG__SET_CALIBRATION_WHICH_EYES, SetInt32<&EyeTracker::SetCalibrationWhichEyes>},
        {RpcData::EG__GET_NUM_CALIBRATION_POINTS, GetInt32<&EyeTracker::GetNumCalibrationPoints>},
        {RpcData::EG__SET_NUM_CALIBRATION_POINTS, SetInt32<&EyeTracker::SetNumCalibrationPoints>},
    };
    return kHandlers;
}
