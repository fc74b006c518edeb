/*
 * Holds the audio state the service manages (four destinations with their enable flags and
 * volumes, and bass and treble levels for each tone source) and pushes it to the audio library
 * device. Every setter checks its arguments, takes m_lock, stores the new value and then pushes it
 * through a lease from m_device.Acquire(). When the lease is empty, only the stored value changes.
 * UpdateAll applies a whole settings message under one lock and one lease, and pushes only the
 * fields that differ from the stored state.
 */
#include "Audio.h"

#include <vector>

using zds::orrel::AudioSettingsData;
using zds::orrel::ToneSettingsData;

namespace {

// Destinations whose field changed in one AUDIO__UPDATE_ALL, as the arguments name them.
using ChangeList = std::vector<uint32_t>;

// True when all four destinations changed the same field, so UpdateAll pushes them in slot order
// rather than in the order the message lists them.
bool AllChanged(const ChangeList& list) {
    return list.size() == CAudio::kDestinations;
}

}  // namespace

CAudio::CAudio()
    : m_destinations{{Destination{6}, Destination{7}, Destination{8}, Destination{10}}} {}

CAudio::Destination CAudio::GetDestination(int i) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // at() throws std::out_of_range for an index outside the four destinations. The destination is
    // returned as a copy taken under the lock.
    return m_destinations.at(i);
}

int32_t CAudio::GetToneLevel(int iControl, int iSource) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_aiToneLevels[iControl][iSource];
}

// Checks the range before indexing. It takes no lock, so callers already hold m_lock.
bool CAudio::HasChannel(uint32_t uDestination) const {
    return uDestination < kDestinations && m_destinations[uDestination].iChannel != kUnusedChannel;
}

void CAudio::PushEnable(const Lease& device, const Destination& d, EnableKind kind) {
    if (!device || d.iChannel == kUnusedChannel) return;
    const bool bOn = kind == eAudioOutput ? d.bAudioEnabled : d.bBeepEnabled;
    device->SetEnable(kind, d.iChannel, bOn);
}

void CAudio::PushVolume(const Lease& device, const Destination& d) {
    if (!device || d.iChannel == kUnusedChannel) return;
    // Volume 0 mutes the channel and any other value unmutes it. The level is written in both
    // cases, so the stored volume and the device level stay equal.
    device->SetMute(d.iChannel, d.iVolume == 0);
    device->SetLevel(d.iChannel, eVolume, d.iVolume);
}

void CAudio::PushBeepVolume(const Lease& device, const Destination& d) {
    if (!device || d.iChannel == kUnusedChannel) return;
    device->SetLevel(d.iChannel, eBeepVolume, d.iBeepVolume);
}

void CAudio::PushTone(const Lease& device, int iControl) {
    if (!device) return;
    // Only the active source's level is pushed, to every destination that has a channel.
    // m_aiToneControlIds turns the control index into the library's control number.
    const int32_t iLevel = m_aiToneLevels[iControl][m_iActiveToneSource];
    for (const Destination& d : m_destinations) {
        if (d.iChannel != kUnusedChannel)
            device->SetLevel(d.iChannel, m_aiToneControlIds[iControl], iLevel);
    }
}

void CAudio::Beep(uint32_t uFrequency, uint32_t uDuration) {
    // Out-of-range requests are dropped before the lock is taken. The bounds also keep both values
    // within int for the casts.
    if (uFrequency < 20 || uFrequency > 20000 || uDuration < 1 || uDuration > 60000) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (const Lease device = m_device.Acquire())
        device->Beep(static_cast<int>(uFrequency), static_cast<int>(uDuration));
}

void CAudio::SetTone(uint32_t uControl, uint32_t uSource, uint32_t uLevel) {
    if (uControl >= kToneControls || uSource >= kToneSources || uLevel > kMaxToneLevel) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_aiToneLevels[uControl][uSource] = static_cast<int32_t>(uLevel);
    // A level for another source is only stored. It reaches the device through PushTone once that
    // source is the active one.
    if (static_cast<int32_t>(uSource) == m_iActiveToneSource)
        PushTone(m_device.Acquire(), static_cast<int>(uControl));
}

void CAudio::SetVolume(uint32_t uDestination, uint32_t uVolume) {
    if (uVolume > kMaxVolume) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Unlike SelectDestination, a destination without a channel is not even stored.
    if (!HasChannel(uDestination)) return;
    Destination& d = m_destinations[uDestination];
    d.iVolume = static_cast<int32_t>(uVolume);
    PushVolume(m_device.Acquire(), d);
}

void CAudio::SetBeepVolume(uint32_t uDestination, uint32_t uBeepVolume) {
    if (uBeepVolume > kMaxBeepVolume) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!HasChannel(uDestination)) return;
    Destination& d = m_destinations[uDestination];
    d.iBeepVolume = static_cast<int32_t>(uBeepVolume);
    PushBeepVolume(m_device.Acquire(), d);
}

void CAudio::SetRecordMode(bool bOn) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (const Lease device = m_device.Acquire()) device->SetMode(1, bOn);
}

void CAudio::SelectDestination(uint32_t uDestination, bool bEnable) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (uDestination >= kDestinations) return;
    Destination& d = m_destinations[uDestination];
    // The flag is stored even for a destination without a channel; PushEnable then sends nothing.
    d.bAudioEnabled = bEnable;
    PushEnable(m_device.Acquire(), d, eAudioOutput);
}

void CAudio::SelectBeepDestination(uint32_t uDestination, bool bEnable) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (uDestination >= kDestinations) return;
    Destination& d = m_destinations[uDestination];
    d.bBeepEnabled = bEnable;
    PushEnable(m_device.Acquire(), d, eBeepOutput);
}

bool CAudio::IsValidUpdate(const AudioSettingsData& settings) {
    // A negative field becomes a large unsigned value and fails its check, for example volume -1
    // gives 4294967295. The destination may equal kNoDestination.
    return static_cast<uint32_t>(settings.destination()) <= kNoDestination &&
           static_cast<uint32_t>(settings.volume()) <= kMaxVolume &&
           static_cast<uint32_t>(settings.beepvolume()) <= kMaxBeepVolume;
}

bool CAudio::IsValidUpdate(const ToneSettingsData& tone) {
    // kToneSources itself passes, and UpdateAll reads that value as "no tone change" and returns
    // before the tone part.
    return static_cast<uint32_t>(tone.source()) <= kToneSources;
}

void CAudio::UpdateAll(const std::array<const AudioSettingsData*, kDestinations>& settings,
                       const ToneSettingsData& tone) {
    std::lock_guard<std::mutex> guard(m_lock);
    const Lease device = m_device.Acquire();

    ChangeList audioEnabled, beepEnabled, volume, beepVolume;
    for (int i = 0; i < kDestinations; ++i) {
        // Slot i takes the values of the i-th settings, while the change is recorded under the
        // destination number the settings name. pushListed later pushes that named slot.
        const AudioSettingsData& s = *settings[i];
        Destination& d = m_destinations[i];
        const uint32_t uListed = static_cast<uint32_t>(s.destination());
        if (s.enabledest() != static_cast<bool>(d.bAudioEnabled)) {
            d.bAudioEnabled = s.enabledest();
            audioEnabled.push_back(uListed);
        }
        if (s.enablebeep() != static_cast<bool>(d.bBeepEnabled)) {
            d.bBeepEnabled = s.enablebeep();
            beepEnabled.push_back(uListed);
        }
        if (s.volume() != d.iVolume) {
            d.iVolume = s.volume();
            volume.push_back(uListed);
        }
        if (s.beepvolume() != d.iBeepVolume) {
            d.iBeepVolume = s.beepvolume();
            beepVolume.push_back(uListed);
        }
    }

    // Per listed destination; destination 4 ("none") pushes nothing.
    auto pushListed = [this](const ChangeList& list, auto push) {
        for (uint32_t uDestination : list)
            if (HasChannel(uDestination)) push(m_destinations[uDestination]);
    };
    auto pushAll = [this](auto push) {
        for (const Destination& d : m_destinations) push(d);
    };
    auto enableAudio = [&device](const Destination& d) { PushEnable(device, d, eAudioOutput); };
    auto enableBeep = [&device](const Destination& d) { PushEnable(device, d, eBeepOutput); };
    auto setVolume = [&device](const Destination& d) { PushVolume(device, d); };
    auto setBeepVolume = [&device](const Destination& d) { PushBeepVolume(device, d); };

    // When both kinds of flag changed everywhere, each destination gets its audio flag and then
    // its beep flag before the next destination. Otherwise all audio flags go out before any beep
    // flag.
    if (AllChanged(audioEnabled) && AllChanged(beepEnabled)) {
        pushAll([&](const Destination& d) {
            enableAudio(d);
            enableBeep(d);
        });
    } else {
        if (AllChanged(audioEnabled))
            pushAll(enableAudio);
        else
            pushListed(audioEnabled, enableAudio);
        if (AllChanged(beepEnabled))
            pushAll(enableBeep);
        else
            pushListed(beepEnabled, enableBeep);
    }

    if (AllChanged(volume) && AllChanged(beepVolume)) {
        pushAll([&](const Destination& d) {
            setVolume(d);
            setBeepVolume(d);
        });
    } else {
        if (AllChanged(volume))
            pushAll(setVolume);
        else
            pushListed(volume, setVolume);
        if (AllChanged(beepVolume))
            pushAll(setBeepVolume);
        else
            pushListed(beepVolume, setBeepVolume);
    }

    const uint32_t uSource = static_cast<uint32_t>(tone.source());
    // The destination changes above are already stored and pushed when an out-of-range source ends
    // the call here.
    if (uSource >= kToneSources) return;
    const int32_t aiLevels[kToneControls] = {tone.basslevel(), tone.treblelevel()};
    for (int iControl = 0; iControl < kToneControls; ++iControl) {
        const int32_t iLevel = aiLevels[iControl];
        // Each control is checked on its own, so a valid bass level is applied even when the
        // treble level is out of range or unchanged.
        if (static_cast<uint32_t>(iLevel) > kMaxToneLevel ||
            iLevel == m_aiToneLevels[iControl][uSource])
            continue;
        m_aiToneLevels[iControl][uSource] = iLevel;
        if (static_cast<int32_t>(uSource) == m_iActiveToneSource) PushTone(device, iControl);
    }
}
