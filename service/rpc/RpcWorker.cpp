#include "RpcWorker.h"

#include <string>

#include "DeviceManager.h"
#include "HandlerRegistry.h"
#include "Log.h"
#include "RpcErrors.h"
#include "ServiceState.h"
#include "ZmqContext.h"
#include "orrelin.pb.h"

namespace {

constexpr long kPollTimeoutMs = 1000;
constexpr int kRequestFrames = 2;  // header, payload

// The enum name of a function value; empty for a value without a name.
const std::string& FunctionName(int func) {
    static const std::string kNoName;
    const auto* value = zds::orrel::RpcData_Function_descriptor()->FindValueByNumber(func);
    return value ? value->name() : kNoName;
}

void SendReply(zmq::socket_t& socket, const std::string& header, const std::string& payload) {
    socket.send(zmq::buffer(header), zmq::send_flags::sndmore);
    socket.send(zmq::buffer(payload), zmq::send_flags::none);
}

void SendBadRequest(zmq::socket_t& socket, std::string_view detail) {
    SendReply(socket, std::string(), SerializedBadRequest(detail));
}

// Receives one whole message into two slots; further frames are dropped. False on EAGAIN.
bool ReceiveRequest(zmq::socket_t& socket, zmq::message_t (&slots)[kRequestFrames]) {
    int count = 0;
    bool more = false;
    do {
        zmq::message_t frame;
        if (!socket.recv(frame, zmq::recv_flags::dontwait)) return false;
        more = frame.more();
        if (count < kRequestFrames) slots[count] = std::move(frame);
        ++count;
    } while (more);
    return true;
}

void Serve(zmq::socket_t& socket, const HandlerTable& handlers) {
    zmq::message_t slots[kRequestFrames];
    if (!ReceiveRequest(socket, slots)) return;

    zds::orrel::RpcHeader header;
    header.ParseFromArray(slots[0].data(),
                          static_cast<int>(slots[0].size()));  // checked by the broker
    zds::orrel::RpcData request;
    if (!request.ParseFromArray(slots[1].data(), static_cast<int>(slots[1].size()))) {
        Log("Error: failed to parse payload frame");
        SendBadRequest(socket, kInvalidPayload);
        return;
    }
    Log("Handling request: " + FunctionName(request.func()));

    auto handler = handlers.find(request.func());
    if (handler == handlers.end()) {
        Log("Error: invalid function ID");
        SendBadRequest(socket, kInvalidFunction);
        return;
    }
    zds::orrel::RpcData reply;
    reply.set_func(request.func());
    RpcCall call{header, request, reply, DeviceManager::Instance()};
    handler->second(&call);
    SendReply(socket, header.SerializeAsString(), reply.SerializeAsString());
}

}  // namespace

void RunRpcWorker(const RpcChannel& channel, const std::function<void()>& connected) {
    const HandlerTable& handlers = GetHandlerTable();
    zmq::socket_t socket = MakeSocket(zmq::socket_type::rep);
    socket.connect(channel.endpoint);
    Log(std::string(channel.name) + " RPC thread ready to handle requests");
    connected();

    zmq_pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
    while (!StopRequested) {
        int ready = zmq_poll(&item, 1, kPollTimeoutMs);
        if (ready < 0) break;  // the context is shutting down
        if (ready == 0) continue;
        try {
            Serve(socket, handlers);
        } catch (const zmq::error_t& error) {
            // A request still being served when the stop shuts the context down: its reply
            // cannot go out any more, and that is no reason to end the process abnormally.
            if (error.num() != ETERM) throw;
            break;
        }
    }
    Log("Exiting " + std::string(channel.name) + " RPC thread");
    socket.close();
}
