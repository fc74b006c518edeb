// How a device family's requests reach its object: the family lists its handlers as rows of
// (function, request logic), and one dispatch enters each row into the handler table bound to
// the family's object.
#pragma once

#include <span>

#include "RpcCall.h"

// The logic of one request, run against the family's object.
template <class Family>
using RequestLogic = void (*)(Family&, RpcCall&);

template <class Family>
struct FamilyHandler {
    zds::orrel::RpcData::Function func;
    RequestLogic<Family> logic;
};

template <class Family>
using FamilyHandlerTable = std::span<const FamilyHandler<Family>>;

// Every row becomes the handler of its function, serving requests with `family`.
template <class Family>
void AddFamilyHandlers(HandlerTable& table, Family& family, FamilyHandlerTable<Family> rows) {
    for (const FamilyHandler<Family>& row : rows) {
        table[row.func] = [&family, logic = row.logic](RpcCall& call) { logic(family, call); };
    }
}
