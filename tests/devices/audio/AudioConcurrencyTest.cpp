// Requests for the audio controller may arrive on several workers at once (any context may
// carry an AUDIO__ function): state changes and device calls stay serialised.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Audio.h"
#include "RecordingObject.h"
#include "audio/AudioControllerOperations.h"

namespace {

using RecordingAudio =
    sim::AudioControllerOperations<orrelin_test::RecordingObject<AudioController>>;

TEST(AudioConcurrency, RequestsOnTwoWorkersAreSerialised) {
    // Not thread-safe on purpose: concurrent calls into it would be a data race.
    RecordingAudio device;
    CAudio audio;
    audio.Device().Attach(&device);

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

    const auto levels =
        std::count_if(device.calls.begin(), device.calls.end(),
                      [](const std::string& call) { return call.starts_with("SetLevel("); });
    EXPECT_GE(levels, kRounds);
    for (int d = 0; d < 4; ++d) EXPECT_LE(audio.GetDestination(d).iVolume, 20);
}

}  // namespace
