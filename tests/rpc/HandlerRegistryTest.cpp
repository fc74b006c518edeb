// The handler registry's map of function prefix to folder is the one answer to "where is X
// handled": every function of the schema belongs to one family (or to the core), and a family
// that is built handles all of its functions.
#include <gtest/gtest.h>

#include <string>

#include "HandlerRegistry.h"
#include "eyegaze/EyegazeHandlers.h"
#include "orrelin.pb.h"

namespace {

using zds::orrel::RpcData;

bool IsCoreFunction(int func) {
    return func == RpcData::GET_STATUS || func == RpcData::RESET;
}

// The family whose prefix the function's name carries; null when none does.
const RequestFamily* FamilyOf(const std::string& name) {
    const RequestFamily* found = nullptr;
    for (const RequestFamily& family : RequestFamilies()) {
        if (name.starts_with(family.prefix)) {
            EXPECT_EQ(found, nullptr) << name << " matches two prefixes";
            found = &family;
        }
    }
    return found;
}

TEST(HandlerRegistry, EveryFunctionBelongsToOneFamilyAndBuiltFamiliesHandleAll) {
    const HandlerTable& table = GetHandlerTable();
    const auto* functions = zds::orrel::RpcData_Function_descriptor();
    for (int i = 0; i < functions->value_count(); ++i) {
        const int func = functions->value(i)->number();
        const std::string& name = functions->value(i)->name();
        SCOPED_TRACE(name);
        if (func == RpcData::NONE) {
            EXPECT_EQ(table.count(func), 0u);
        } else if (IsCoreFunction(func)) {
            EXPECT_EQ(table.count(func), 1u);
        } else {
            const RequestFamily* family = FamilyOf(name);
            ASSERT_NE(family, nullptr);
            const bool built = family->registerHandlers != nullptr;
            EXPECT_EQ(table.count(func), built ? 1u : 0u) << "handled in " << family->folder;
        }
    }
    for (const auto& [func, handler] : table) {
        EXPECT_NE(functions->FindValueByNumber(func), nullptr) << func;
        EXPECT_TRUE(handler) << func;
    }
}

TEST(HandlerRegistry, CoreFunctionsAnswerWithNothing) {
    const HandlerTable& table = GetHandlerTable();
    for (RpcData::Function func : {RpcData::GET_STATUS, RpcData::RESET}) {
        zds::orrel::RpcHeader header;
        zds::orrel::RpcData request;
        zds::orrel::RpcData reply;
        reply.set_func(func);
        RpcCall call{header, request, reply};
        table.at(func)(call);
        EXPECT_EQ(reply.args_size(), 0);
    }
}

}  // namespace
