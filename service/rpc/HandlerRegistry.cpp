#include "HandlerRegistry.h"

namespace {

int DoNothing(RpcCall*) { return 0; }

HandlerTable BuildHandlerTable() {
    HandlerTable table;
    RegisterCoreHandlers(table);
    // Device families register below, one line each.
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
