// The audio controller: routing and levels of the four output destinations, pushed to the
// audio library (or to AudioControllerGeneric when the library is absent).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "AudioController.h"
#include "AudioControllerGeneric.h"
#include "DeviceHolder.h"
#include "orrelin.pb.h"

class CAudio {
public:
    static constexpr int kDestinations = 4;
    // Destination 4 is accepted by the requests and means "none".
    static constexpr uint32_t kNoDestination = 4;
    static constexpr uint32_t kMaxVolume = 20;
    static constexpr uint32_t kMaxBeepVolume = 5;
    static constexpr uint32_t kMaxToneLevel = 9;
    static constexpr int kToneControls = 2;  // 0 bass, 1 treble
    static constexpr int kToneSources = 2;
    static constexpr int kUnusedChannel = -1;

    struct Destination {
        int32_t iChannel;
        int32_t iVolume = 0;
        int32_t iBeepVolume = 0;
        uint8_t bAudioEnabled = 0;
        uint8_t bBeepEnabled = 0;
    };

    CAudio();
    CAudio(const CAudio&) = delete;
    CAudio& operator=(const CAudio&) = delete;

    // The audio library's object, or AudioControllerGeneric when the library is absent.
    // Binding pushes nothing.
    devices::DeviceHolder<AudioController>& Device() { return m_device; }

    // The operations of the AUDIO__ requests, after argument checks; each runs under the lock.
    void Beep(uint32_t uFrequency, uint32_t uDuration);
    void SetTone(uint32_t uControl, uint32_t uSource, uint32_t uLevel);
    void SetVolume(uint32_t uDestination, uint32_t uVolume);
    void SetBeepVolume(uint32_t uDestination, uint32_t uBeepVolume);
    void SetRecordMode(bool bOn);
    void SelectDestination(uint32_t uDestination, bool bEnable);
    void SelectBeepDestination(uint32_t uDestination, bool bEnable);
    // Arguments already validated (see IsValidUpdate); pushes only what changed.
    void UpdateAll(const std::array<const zds::orrel::AudioSettingsData*, kDestinations>& settings,
                   const zds::orrel::ToneSettingsData& tone);
    static bool IsValidUpdate(const zds::orrel::AudioSettingsData& settings);
    static bool IsValidUpdate(const zds::orrel::ToneSettingsData& tone);

    // Snapshots of the stored state, for inspection.
    Destination GetDestination(int i) const;
    int32_t GetToneLevel(int iControl, int iSource) const;

private:
    enum EnableKind { eAudioOutput = 0, eBeepOutput = 2 };
    enum LevelControl { eVolume = 0, eBeepVolume = 1 };

    using Lease = devices::DeviceLease<AudioController>;

    // Each pushes nothing without a device or for a destination without a channel.
    static void PushEnable(const Lease& device, const Destination& d, EnableKind kind);
    static void PushVolume(const Lease& device, const Destination& d);
    static void PushBeepVolume(const Lease& device, const Destination& d);
    void PushTone(const Lease& device, int iControl);
    bool HasChannel(uint32_t uDestination) const;

    mutable std::mutex m_lock;  // serialises state changes and every group of device calls
    devices::DeviceHolder<AudioController> m_device{kAudioControllerLibrary,
                                                    AudioControllerGeneric::Create};
    int32_t m_iActiveToneSource = 0;
    std::array<Destination, kDestinations> m_destinations;
    int32_t m_aiToneLevels[kToneControls][kToneSources] = {};
    const std::array<int32_t, kToneControls> m_aiToneControlIds = {2, 3};
};
