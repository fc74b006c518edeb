#include "RpcWorker.h"

#include <string>

#include "HandlerRegistry.h"
#include "Log.h"
#include "RpcErrors.h"
#include "ServiceState.h"
#include "ZmqContext.h"
#include "orrelin.pb.h"

namespace {

constexpr int kPollTimeoutMs = 1000;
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

// Waits (at most the socket's receive time-out) for one whole message and receives it into two
// slots; further frames are dropped. False when nothing arrived.
bool ReceiveRequest(zmq::socket_t& socket, zmq::message_t (&slots)[kRequestFrames]) {
    int count = 0;
    bool more = false;
    do {
        zmq::message_t frame;
        if (!socket.recv(frame)) return false;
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
    RpcCall call{header, request, reply};
    handler->second(call);
    SendReply(socket, header.SerializeAsString(), reply.SerializeAsString());
}

}  // namespace

void RunRpcWorker(const RpcChannel& channel, const std::function<void()>& connected) {
    const HandlerTable& handlers = GetHandlerTable();
    zmq::socket_t socket = MakeSocket(zmq::socket_type::rep);
    // The wait for a request is the receive itself, bounded like a poll: a separate poll costs
    // ZeroMQ two more system calls per request on this thread.
    socket.set(zmq::sockopt::rcvtimeo, kPollTimeoutMs);
    socket.connect(channel.endpoint);
    Log(std::string(channel.name) + " RPC thread ready to handle requests");
    connected();

    while (!StopRequested) {
        try {
            Serve(socket, handlers);
        } catch (const zmq::error_t& error) {
            // The stop shut the context down, while waiting or while a request was being
            // served: its reply cannot go out any more, and that is no reason to end the
            // process abnormally.
            if (error.num() != ETERM) throw;
            break;
        }
    }
    Log("Exiting " + std::string(channel.name) + " RPC thread");
    socket.close();
}
