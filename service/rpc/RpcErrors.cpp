/*
 * Builds the serialized payload of a transport-level rejection, shared by the broker and the
 * workers.
 */
#include "RpcErrors.h"

#include "RpcArgs.h"
#include "orrelin.pb.h"

std::string SerializedBadRequest(std::string_view detail) {
    zds::orrel::RpcData reply;
    reply.set_func(zds::orrel::RpcData::NONE);
    SetError(*reply.add_args(), zds::orrel::Error::BAD_REQUEST, detail);
    return reply.SerializeAsString();
}
