#include "HandlerRegistry.h"

#include "devices/audio/AudioHandlers.h"
#include "devices/computeraccess/ComputerAccessHandlers.h"
#include "devices/ir/IRHandlers.h"
#include "devices/platform/PlatformHandlers.h"

namespace {

int DoNothing(RpcCall*) {
    return 0;
}

HandlerTable BuildHandlerTable() {
    HandlerTable table;
    RegisterCoreHandlers(table);
    // Device families register below, one line each.
    RegisterPlatformHandlers(table);
    RegisterAudioHandlers(table);
    RegisterComputerAccessHandlers(table);
    RegisterIRHandlers(table);
    return table;
}

}  // namespace

void RegisterCoreHandlers(HandlerTable& table) {
    table[zds::orrel::RpcData::GET_STATUS] = DoNothing;
    table[zds::orrel::RpcData::RESET] = DoNothing;
}

const HandlerTable& GetHandlerTable() {
    static const HandlerTable table = BuildHandlerTable();
    return table;
}
