// Simulated KVXAudioController: libKVXAudioController.so, journaling every call and obeying
// "KVXAudioController.conf". Control keys: fail.bGetAudioController (bool, default false) makes
// the factory answer false; the operations' answers are in AudioControllerOperations.h.
#include "AudioControllerOperations.h"

namespace {

using Operations =
    sim::AudioControllerOperations<sim::SimulatedObject<AudioController, kAudioControllerLibrary>>;

class SimAudioController final : public Operations {
public:
    SimAudioController() : Operations(u"SimAudioController") {}

private:
    ~SimAudioController() override = default;
};

}  // namespace

SIM_FACTORY_EXPORT bool bGetAudioController(AudioController** ppController) {
    return sim::HandOut<kAudioControllerLibrary>(kAudioControllerLibrary.factory, ppController,
                                                 [] { return new SimAudioController(); });
}
