// Requests for the audio controller may arrive on several workers at once (any context may
// carry an AUDIO__ function): state changes and device calls stay serialised.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Audio.h"
#include "AudioController.h"

namespace {

// Not thread-safe on purpose: concurrent calls into it would be a data race.
class CountingAudio final : public AudioController {
public:
    std::vector<int> levels;
    int mutes = 0;

    const char16_t* GetName() override { return u"CountingAudio"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override {}
    bool SetEnable(int, int, bool) override { return ++mutes, true; }
    void SetMode(int, bool) override {}
    void Beep(int, int) override {}
    void SetMute(int, bool) override { ++mutes; }
    void SetLevel(int, int, int v) override { levels.push_back(v); }
    int GetLevel(int, int) override { return 0; }
    int GetLevelSteps(int, int) override { return 0; }
    int ReadProperty(int, int, void*, int) override { return 0; }
    void WriteProperty(int, int, const void*, int) override {}
    void Suspend() override {}
    void Resume() override {}
    void Reset() override {}
    bool IsHardwarePresent() override { return true; }
    void Refresh() override {}
    int GetInterfaceRevision() override { return 0; }
    bool SetDefaultChannel(int) override { return true; }
};

TEST(AudioConcurrency, RequestsOnTwoWorkersAreSerialised) {
    CountingAudio device;
    CAudio audio;
    audio.AttachDevice(&device);

    zds::orrel::AudioSettingsData settings[4];
    for (int d = 0; d < 4; ++d) settings[d].set_destination(d);
    zds::orrel::ToneSettingsData tone;

    constexpr int kRounds = 500;
    std::thread volumes([&] {
        for (int i = 0; i < kRounds; ++i) audio.SetVolume(i % 4, 1 + i % 20);
    });
    std::thread updates([&] {
        for (int i = 0; i < kRounds; ++i) {
            for (auto& s : settings) {
                s.set_volume(i % 21);
                s.set_enabledest(i % 2);
            }
            tone.set_basslevel(i % 10);
            audio.UpdateAll({&settings[0], &settings[1], &settings[2], &settings[3]}, tone);
        }
    });
    volumes.join();
    updates.join();

    EXPECT_GE(device.levels.size(), static_cast<size_t>(kRounds));
    for (int d = 0; d < 4; ++d) EXPECT_LE(audio.GetDestination(d).iVolume, 20);
}

}  // namespace
