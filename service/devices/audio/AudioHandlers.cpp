#include "AudioHandlers.h"

#include <array>
#include <optional>

#include "Audio.h"
#include "DeviceManager.h"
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
    if (!destination || *destination > uLast) {
        ReplyArgumentValueError(call);
        return std::nullopt;
    }
    return destination;
}

template <int (*Logic)(CAudio&, RpcCall&)>
int Dispatch(RpcCall* call) {
    return Logic(call->pDeviceManager->Audio(), *call);
}

}  // namespace

int AudioBeep(CAudio& audio, RpcCall& call) {
    auto frequency = ArgCount(call, 0);
    auto duration = ArgCount(call, 1);
    if (frequency && duration) audio.Beep(*frequency, *duration);
    return 0;
}

int AudioSetTone(CAudio& audio, RpcCall& call) {
    auto control = ArgCount(call, 0);
    auto source = ArgCount(call, 1);
    if (!control || !source || *control > 2 || *source > 2) {
        ReplyArgumentValueError(call);
        return 0;
    }
    if (auto level = ArgCount(call, 2)) audio.SetTone(*control, *source, *level);
    return 0;
}

int AudioSetVolume(CAudio& audio, RpcCall& call) {
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return 0;
    if (auto volume = ArgCount(call, 1)) audio.SetVolume(*destination, *volume);
    return 0;
}

int AudioSetBeepVolume(CAudio& audio, RpcCall& call) {
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return 0;
    if (auto beepVolume = ArgCount(call, 1)) audio.SetBeepVolume(*destination, *beepVolume);
    return 0;
}

int AudioSetRecordMode(CAudio& audio, RpcCall& call) {
    if (auto on = ArgBool(call, 0)) audio.SetRecordMode(*on);
    return 0;
}

int AudioSelectDestination(CAudio& audio, RpcCall& call) {
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return 0;
    if (auto enable = ArgBool(call, 1)) audio.SelectDestination(*destination, *enable);
    return 0;
}

int AudioSelectBeepDestination(CAudio& audio, RpcCall& call) {
    auto destination = ArgDestination(call, 0, CAudio::kNoDestination);
    if (!destination) return 0;
    if (auto enable = ArgBool(call, 1)) audio.SelectBeepDestination(*destination, *enable);
    return 0;
}

int AudioUpdateAll(CAudio& audio, RpcCall& call) {
    std::array<const zds::orrel::AudioSettingsData*, CAudio::kDestinations> settings{};
    for (int i = 0; i < CAudio::kDestinations; ++i) {
        settings[i] = ArgAudioSettings(call, i);
        if (settings[i] == nullptr || !CAudio::IsValidUpdate(*settings[i])) {
            ReplyArgumentValueError(call);
            return 0;
        }
    }
    const zds::orrel::ToneSettingsData* tone = ArgToneSettings(call, CAudio::kDestinations);
    if (tone == nullptr || !CAudio::IsValidUpdate(*tone)) {
        ReplyArgumentValueError(call);
        return 0;
    }
    audio.UpdateAll(settings, *tone);
    return 0;
}

void RegisterAudioHandlers(HandlerTable& table) {
    table[RpcData::AUDIO__BEEP] = Dispatch<AudioBeep>;
    table[RpcData::AUDIO__SET_TONE] = Dispatch<AudioSetTone>;
    table[RpcData::AUDIO__SET_VOLUME] = Dispatch<AudioSetVolume>;
    table[RpcData::AUDIO__SET_BEEP_VOLUME] = Dispatch<AudioSetBeepVolume>;
    table[RpcData::AUDIO__SET_RECORD_MODE] = Dispatch<AudioSetRecordMode>;
    table[RpcData::AUDIO__SELECT_DESTINATION] = Dispatch<AudioSelectDestination>;
    table[RpcData::AUDIO__SELECT_BEEP_DESTINATION] = Dispatch<AudioSelectBeepDestination>;
    table[RpcData::AUDIO__UPDATE_ALL] = Dispatch<AudioUpdateAll>;
}
