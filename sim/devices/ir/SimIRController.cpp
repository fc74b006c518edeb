// Simulated KVXIRController: libKVXIRController.so, journaling every call and obeying
// "KVXIRController.conf". Control keys: fail.bGetIRController (bool, default false) makes the
// factory answer false; the operations' answers are in IRControllerOperations.h.
#include "IRControllerOperations.h"

namespace {

using Operations =
    sim::IRControllerOperations<sim::SimulatedObject<IRController, kIRControllerLibrary>>;

class SimIRController final : public Operations {
public:
    SimIRController() : Operations(u"SimIRController") {}

private:
    ~SimIRController() override = default;
};

}  // namespace

SIM_FACTORY_EXPORT bool bGetIRController(IRController** ppController) {
    return sim::HandOut<kIRControllerLibrary>(kIRControllerLibrary.factory, ppController,
                                              [] { return new SimIRController(); });
}
