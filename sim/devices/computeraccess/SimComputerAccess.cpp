// Simulated KVXComputerAccess: libKVXComputerAccess.so, journaling every call and obeying
// "KVXComputerAccess.conf". Control keys: fail.bGetComputerAccess (bool, default false) makes
// the factory answer false; the operations' answers are in ComputerAccessOperations.h.
#include "ComputerAccessOperations.h"

namespace {

using Operations =
    sim::ComputerAccessOperations<sim::SimulatedObject<ComputerAccess, kComputerAccessLibrary>>;

class SimComputerAccess final : public Operations {
public:
    SimComputerAccess() : Operations(u"SimComputerAccess") {}

private:
    ~SimComputerAccess() override = default;
};

}  // namespace

SIM_FACTORY_EXPORT bool bGetComputerAccess(ComputerAccess** ppDevice) {
    return sim::HandOut<kComputerAccessLibrary>(kComputerAccessLibrary.factory, ppDevice,
                                                [] { return new SimComputerAccess(); });
}
