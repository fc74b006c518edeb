#include "ZmqContext.h"

namespace {
zmq::context_t g_context;  // static initialisation: the service cannot start without it
}

zmq::context_t& ServiceContext() {
    return g_context;
}

zmq::socket_t MakeSocket(zmq::socket_type type) {
    zmq::socket_t socket(g_context, type);
    socket.set(zmq::sockopt::linger, 0);
    return socket;
}

void ShutDownAndTerminateServiceContext() {
    void* handle = g_context.handle();
    if (handle == nullptr) return;
    zmq_ctx_shutdown(handle);
    // cppzmq's close() terminates the context and already repeats zmq_ctx_term on EINTR.
    g_context.close();
}
