/*
 * Maps each AUDIO__ request to a handler that reads and checks the call's arguments, then calls
 * the matching CAudio operation. A destination outside 0..kNoDestination or a tone control or
 * source above 2 is refused with ReplyArgumentValueError. When any other argument cannot be read,
 * the handler returns without calling CAudio. UpdateAll checks all five arguments before it
 * applies anything, so one bad argument leaves the stored state as it was.
 */
#include "AudioHandlers.h"

#include <array>
#include <optional>

#include "RpcArgs.h"

using zds::orrel::RpcData;

namespace {

// Integer arguments are compared as unsigned, so negative values count as too large.
std::optional<uint32_t> ArgCount(const RpcCall& call, int i) {
    if (auto value = ArgInt32(call, i)) return static_cast<uint32_t>(*value);
    return std::nullopt;
}

// A destination argument that is missing, mistyped or above uLast is refused with error 3.
std::optional<uint32_t> ArgDestination(RpcCall& call, int i, uint32_t uLast) {
    auto destination = ArgCount(call, i);
    // A negative destination such as -1 arrives as 4294967295 and so fails the > uLast test.
    if (!destination || *destination > uLast) {
        ReplyArgumentValueError(call);
        return std::nullopt;
    }
    return destination;
}

// There is no range check here, and a missing frequency or duration skips the call.
void AudioBeep(CAudio& audio, RpcCall& call) {
    auto frequency = ArgCount(call, 0);
    auto duration = ArgCount(call, 1);
    if (frequency && duration) audio.Beep(*frequency, *duration);
}

void AudioSetTone(CAudio& audio, RpcCall& call) {
    auto control = ArgCount(call, 0);
    auto source = ArgCount(call, 1);
    // Values 0..2 pass. A value of 3 or more, or a negative one, is refused before the level is
    // read, and the level itself goes on unchecked.
    if (!control || !source || *control > 2 || *source > 2) {
        ReplyArgumentValueError(call);
        return;
    }
    if (auto level = ArgCount(call, 2)) audio.SetTone(*control, *source, *level);
}

void AudioSetVolume(CAudio& audio, RpcCall& call) {
    // kNoDestination (4) is itself accepted, so destinations 0..4 reach CAudio.
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return;
    if (auto volume = ArgCount(call, 1)) audio.SetVolume(*destination, *volume);
}

void AudioSetBeepVolume(CAudio& audio, RpcCall& call) {
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return;
    if (auto beepVolume = ArgCount(call, 1)) audio.SetBeepVolume(*destination, *beepVolume);
}

void AudioSetRecordMode(CAudio& audio, RpcCall& call) {
    if (auto on = ArgBool(call, 0)) audio.SetRecordMode(*on);
}

void AudioSelectDestination(CAudio& audio, RpcCall& call) {
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return;
    if (auto enable = ArgBool(call, 1)) audio.SelectDestination(*destination, *enable);
}

void AudioSelectBeepDestination(CAudio& audio, RpcCall& call) {
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return;
    if (auto enable = ArgBool(call, 1)) audio.SelectBeepDestination(*destination, *enable);
}

void AudioUpdateAll(CAudio& audio, RpcCall& call) {
    // Value-initialised to null pointers.
    std::array<const zds::orrel::AudioSettingsData*, CAudio::kDestinations> settings{};
    // The first missing or invalid destination setting sends the error and returns, so nothing is
    // applied for the earlier ones either.
    for (int i = 0; i < CAudio::kDestinations; ++i) {
        settings[i] = ArgAudioSettings(call, i);
        if (settings[i] == nullptr || !CAudio::IsValidUpdate(*settings[i])) {
            ReplyArgumentValueError(call);
            return;
        }
    }
    // The tone settings follow the four destination settings, at argument index 4.
    const zds::orrel::ToneSettingsData* tone = ArgToneSettings(call, CAudio::kDestinations);
    if (tone == nullptr || !CAudio::IsValidUpdate(*tone)) {
        ReplyArgumentValueError(call);
        return;
    }
    audio.UpdateAll(settings, *tone);
}

}  // namespace

// The array is static, so it outlives every call and every returned table.
FamilyHandlerTable<CAudio> AudioHandlers() {
    static const FamilyHandler<CAudio> kHandlers[] = {
        {RpcData::AUDIO__BEEP, AudioBeep},
        {RpcData::AUDIO__SET_TONE, AudioSetTone},
        {RpcData::AUDIO__SET_VOLUME, AudioSetVolume},
        {RpcData::AUDIO__SET_BEEP_VOLUME, AudioSetBeepVolume},
        {RpcData::AUDIO__SET_RECORD_MODE, AudioSetRecordMode},
        {RpcData::AUDIO__SELECT_DESTINATION, AudioSelectDestination},
        {RpcData::AUDIO__SELECT_BEEP_DESTINATION, AudioSelectBeepDestination},
        {RpcData::AUDIO__UPDATE_ALL, AudioUpdateAll},
    };
    return kHandlers;
}
