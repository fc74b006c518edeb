#include "Audio.h"

#include <vector>

#include "AudioController.h"
#include "AudioControllerGeneric.h"
#include "DeviceLibraryLoader.h"
#include "DeviceRelease.h"

using zds::orrel::AudioSettingsData;
using zds::orrel::ToneSettingsData;

namespace {

// Destinations whose field changed in one AUDIO__UPDATE_ALL, as the arguments name them.
using ChangeList = std::vector<uint32_t>;

bool AllChanged(const ChangeList& list) {
    return list.size() == CAudio::kDestinations;
}

}  // namespace

CAudio::CAudio()
    : m_destinations{{Destination{6}, Destination{7}, Destination{8}, Destination{10}}} {}

CAudio::~CAudio() = default;

void CAudio::Initialize() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pDevice != nullptr) return;
    if (!m_pLoader)
        m_pLoader = std::make_unique<devices::DeviceLibraryLoader>(u"KVXAudioController",
                                                                   u"bGetAudioController");
    if (!m_pLoader->Bind(&m_pDevice) || m_pDevice == nullptr)
        m_pDevice = AudioControllerGeneric::Create();
    m_bOwnsDevice = true;
}

void CAudio::Deinitialize() {
    AudioController* pDevice = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bOwnsDevice) {
            m_pDevice = nullptr;
            return;
        }
        m_bOwnsDevice = false;
        pDevice = m_pDevice;
        m_pDevice = nullptr;
    }
    // Outside the lock: the pause lets a request that has just read the old pointer finish.
    devices::ReleaseDeviceObject(pDevice);
    m_pLoader.reset();
}

void CAudio::AttachDevice(AudioController* pDevice) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pDevice = pDevice;
    m_bOwnsDevice = false;
}

CAudio::Destination CAudio::GetDestination(int i) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_destinations.at(i);
}

int32_t CAudio::GetToneLevel(int iControl, int iSource) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_aiToneLevels[iControl][iSource];
}

bool CAudio::HasChannel(uint32_t uDestination) const {
    return uDestination < kDestinations && m_destinations[uDestination].iChannel != kUnusedChannel;
}

void CAudio::PushEnable(const Destination& d, EnableKind kind) {
    if (m_pDevice == nullptr || d.iChannel == kUnusedChannel) return;
    const bool bOn = kind == eAudioOutput ? d.bAudioEnabled : d.bBeepEnabled;
    m_pDevice->SetEnable(kind, d.iChannel, bOn);
}

void CAudio::PushVolume(const Destination& d) {
    if (m_pDevice == nullptr || d.iChannel == kUnusedChannel) return;
    m_pDevice->SetMute(d.iChannel, d.iVolume == 0);
    m_pDevice->SetLevel(d.iChannel, eVolume, d.iVolume);
}

void CAudio::PushBeepVolume(const Destination& d) {
    if (m_pDevice == nullptr || d.iChannel == kUnusedChannel) return;
    m_pDevice->SetLevel(d.iChannel, eBeepVolume, d.iBeepVolume);
}

void CAudio::PushTone(int iControl) {
    if (m_pDevice == nullptr) return;
    const int32_t iLevel = m_aiToneLevels[iControl][m_iActiveToneSource];
    for (const Destination& d : m_destinations) {
        if (d.iChannel != kUnusedChannel)
            m_pDevice->SetLevel(d.iChannel, m_aiToneControlIds[iControl], iLevel);
    }
}

void CAudio::Beep(uint32_t uFrequency, uint32_t uDuration) {
    if (uFrequency < 20 || uFrequency > 20000 || uDuration < 1 || uDuration > 60000) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pDevice != nullptr)
        m_pDevice->Beep(static_cast<int>(uFrequency), static_cast<int>(uDuration));
}

void CAudio::SetTone(uint32_t uControl, uint32_t uSource, uint32_t uLevel) {
    if (uControl >= kToneControls || uSource >= kToneSources || uLevel > kMaxToneLevel) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_aiToneLevels[uControl][uSource] = static_cast<int32_t>(uLevel);
    if (static_cast<int32_t>(uSource) == m_iActiveToneSource) PushTone(static_cast<int>(uControl));
}

void CAudio::SetVolume(uint32_t uDestination, uint32_t uVolume) {
    if (uVolume > kMaxVolume) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!HasChannel(uDestination)) return;
    Destination& d = m_destinations[uDestination];
    d.iVolume = static_cast<int32_t>(uVolume);
    PushVolume(d);
}

void CAudio::SetBeepVolume(uint32_t uDestination, uint32_t uBeepVolume) {
    if (uBeepVolume > kMaxBeepVolume) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!HasChannel(uDestination)) return;
    Destination& d = m_destinations[uDestination];
    d.iBeepVolume = static_cast<int32_t>(uBeepVolume);
    PushBeepVolume(d);
}

void CAudio::SetRecordMode(bool bOn) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pDevice != nullptr) m_pDevice->SetMode(1, bOn);
}

void CAudio::SelectDestination(uint32_t uDestination, bool bEnable) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (uDestination >= kDestinations) return;
    Destination& d = m_destinations[uDestination];
    d.bAudioEnabled = bEnable;
    PushEnable(d, eAudioOutput);
}

void CAudio::SelectBeepDestination(uint32_t uDestination, bool bEnable) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (uDestination >= kDestinations) return;
    Destination& d = m_destinations[uDestination];
    d.bBeepEnabled = bEnable;
    PushEnable(d, eBeepOutput);
}

bool CAudio::IsValidUpdate(const AudioSettingsData& settings) {
    return static_cast<uint32_t>(settings.destination()) <= kNoDestination &&
           static_cast<uint32_t>(settings.volume()) <= kMaxVolume &&
           static_cast<uint32_t>(settings.beepvolume()) <= kMaxBeepVolume;
}

bool CAudio::IsValidUpdate(const ToneSettingsData& tone) {
    return static_cast<uint32_t>(tone.source()) <= kToneSources;
}

void CAudio::UpdateAll(const std::array<const AudioSettingsData*, kDestinations>& settings,
                       const ToneSettingsData& tone) {
    std::lock_guard<std::mutex> guard(m_lock);

    ChangeList audioEnabled, beepEnabled, volume, beepVolume;
    for (int i = 0; i < kDestinations; ++i) {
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
    auto enableAudio = [this](const Destination& d) { PushEnable(d, eAudioOutput); };
    auto enableBeep = [this](const Destination& d) { PushEnable(d, eBeepOutput); };
    auto setVolume = [this](const Destination& d) { PushVolume(d); };
    auto setBeepVolume = [this](const Destination& d) { PushBeepVolume(d); };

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
    if (uSource >= kToneSources) return;
    const int32_t aiLevels[kToneControls] = {tone.basslevel(), tone.treblelevel()};
    for (int iControl = 0; iControl < kToneControls; ++iControl) {
        const int32_t iLevel = aiLevels[iControl];
        if (static_cast<uint32_t>(iLevel) > kMaxToneLevel ||
            iLevel == m_aiToneLevels[iControl][uSource])
            continue;
        m_aiToneLevels[iControl][uSource] = iLevel;
        if (static_cast<int32_t>(uSource) == m_iActiveToneSource) PushTone(iControl);
    }
}
