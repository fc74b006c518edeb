/*
 * Binds each PV__ request code to a function that calls the matching Pivora method, and
 * PivoraHandlers returns a static table of these pairs. Connection, start, pause and getter
 * requests reply with a bool or int32. Stop, the three setters and the two chip-mode requests send
 * no reply.
 */
#include "PivoraHandlers.h"

#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

void PVIsConnected(Pivora& pivora, RpcCall& call) {
    ReplyBool(call, pivora.IsConnected());
}

void PVStartHeadpointing(Pivora& pivora, RpcCall& call) {
    ReplyBool(call, pivora.StartHeadpointing());
}

void PVStopHeadpointing(Pivora& pivora, RpcCall&) {
    pivora.StopHeadpointing();
}

void PVSetPause(Pivora& pivora, RpcCall& call) {
    const auto iMode = ArgInt32(call, 0);
    const auto x = ArgInt32(call, 1);
    const auto y = ArgInt32(call, 2);
    const auto width = ArgInt32(call, 3);
    const auto height = ArgInt32(call, 4);
    // A request without all five numbers changes nothing and tells the current state.
    if (!iMode || !x || !y || !width || !height) {
        ReplyBool(call, pivora.IsPaused());
        return;
    }
    // SetPause returns the paused flag after the change. A mode other than 0 or 1 therefore
    // replies with whatever the flag already was.
    ReplyBool(call, pivora.SetPause(*iMode, *x, *y, *width, *height));
}

void PVGetSmoothingIndex(Pivora& pivora, RpcCall& call) {
    ReplyInt32(call, pivora.SmoothingIndex());
}

void PVSetSmoothingIndex(Pivora& pivora, RpcCall& call) {
    // A missing or mistyped argument leaves the value unchanged. An out-of-range value is clamped
    // by the setter into 0..10.
    if (const auto iValue = ArgInt32(call, 0)) pivora.SetSmoothingIndex(*iValue);
}

void PVGetHorizontalAdjust(Pivora& pivora, RpcCall& call) {
    ReplyInt32(call, pivora.HorizontalAdjust());
}

void PVSetHorizontalAdjust(Pivora& pivora, RpcCall& call) {
    // Same rule as the smoothing setter: no valid argument means no change.
    if (const auto iValue = ArgInt32(call, 0)) pivora.SetHorizontalAdjust(*iValue);
}

void PVGetVerticalAdjust(Pivora& pivora, RpcCall& call) {
    ReplyInt32(call, pivora.VerticalAdjust());
}

void PVSetVerticalAdjust(Pivora& pivora, RpcCall& call) {
    if (const auto iValue = ArgInt32(call, 0)) pivora.SetVerticalAdjust(*iValue);
}

// Starts capturing and recomputes the offsets from the last captured raw position. CLEAR_CHIP_MODE
// only ends capturing and keeps those offsets.
void PVSetChipMode(Pivora& pivora, RpcCall&) {
    pivora.StartRecentring();
}

void PVClearChipMode(Pivora& pivora, RpcCall&) {
    pivora.StopRecentring();
}

}  // namespace

FamilyHandlerTable<Pivora> PivoraHandlers() {
    // Static, so the array outlives every call and the returned table may refer to it.
    static const FamilyHandler<Pivora> kHandlers[] = {
        {RpcData::PV__IS_CONNECTED, PVIsConnected},
        {RpcData::PV__START_HEADPOINTING, PVStartHeadpointing},
        {RpcData::PV__STOP_HEADPOINTING, PVStopHeadpointing},
        {RpcData::PV__SET_PAUSE, PVSetPause},
        {RpcData::PV__GET_SMOOTHING_INDEX, PVGetSmoothingIndex},
        {RpcData::PV__SET_SMOOTHING_INDEX, PVSetSmoothingIndex},
        {RpcData::PV__GET_HORIZONTAL_ADJUST, PVGetHorizontalAdjust},
        {RpcData::PV__SET_HORIZONTAL_ADJUST, PVSetHorizontalAdjust},
        {RpcData::PV__GET_VERTICAL_ADJUST, PVGetVerticalAdjust},
        {RpcData::PV__SET_VERTICAL_ADJUST, PVSetVerticalAdjust},
        {RpcData::PV__SET_CHIP_MODE, PVSetChipMode},
        {RpcData::PV__CLEAR_CHIP_MODE, PVClearChipMode},
    };
    return kHandlers;
}
