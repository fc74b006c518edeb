/*
 * Builds the single RPC handler table. The two core functions come first, then each family's rows,
 * bound to that family's object inside the DeviceManager instance. The table is built on the first
 * GetHandlerTable call, which also creates the manager if it does not exist yet. The handlers keep
 * references into the manager.
 */
#include "HandlerRegistry.h"

#include "DeviceManager.h"
#include "devices/audio/AudioHandlers.h"
#include "devices/computeraccess/ComputerAccessHandlers.h"
#include "devices/headpointer/PivoraHandlers.h"
#include "devices/io/IOHandlers.h"
#include "devices/ir/IRHandlers.h"
#include "devices/platform/PlatformHandlers.h"
#include "eyegaze/EyegazeHandlers.h"

namespace {

// Enters the rows of a family's handler table, bound to the family's object in the manager.
template <auto FamilyOf, auto HandlersOf>
void Register(HandlerTable& table, DeviceManager& devices) {
    // FamilyOf is a DeviceManager member function; calling it yields the family object that
    // AddFamilyHandlers binds by reference.
    AddFamilyHandlers(table, (devices.*FamilyOf)(), HandlersOf());
}

// Where each request is handled, by the prefix of its function name.
constexpr RequestFamily kRequestFamilies[] = {
    {"EG__", "service/eyegaze/", Register<&DeviceManager::EyeGaze, EyegazeHandlers>},
    {"AUDIO__", "service/devices/audio/", Register<&DeviceManager::Audio, AudioHandlers>},
    {"EDC__", "service/devices/computeraccess/",
     Register<&DeviceManager::ComputerAccess, ComputerAccessHandlers>},
    {"IO__", "service/devices/io/", Register<&DeviceManager::IO, IOHandlers>},
    {"PV__", "service/devices/headpointer/", Register<&DeviceManager::HeadPointer, PivoraHandlers>},
    {"PLTFM__", "service/devices/platform/", Register<&DeviceManager::Platform, PlatformHandlers>},
    {"RC__", "service/devices/ir/", Register<&DeviceManager::IR, IRHandlers>},
};

HandlerTable BuildHandlerTable(DeviceManager& devices) {
    HandlerTable table;
    RegisterCoreHandlers(table);
    for (const RequestFamily& family : kRequestFamilies) {
        // Entries are assigned with operator[], so a function listed in two places keeps the
        // handler registered last.
        if (family.registerHandlers != nullptr) family.registerHandlers(table, devices);
    }
    return table;
}

}  // namespace

std::span<const RequestFamily> RequestFamilies() {
    return kRequestFamilies;
}

void RegisterCoreHandlers(HandlerTable& table) {
    const RpcHandler doNothing = [](RpcCall&) {};
    table[zds::orrel::RpcData::GET_STATUS] = doNothing;
    table[zds::orrel::RpcData::RESET] = doNothing;
}

const HandlerTable& GetHandlerTable() {
    // A function-local static, so the table is built once and its initialisation is thread-safe;
    // its handlers refer to the instance that existed at that moment.
    static const HandlerTable table = BuildHandlerTable(*DeviceManager::Instance());
    return table;
}
