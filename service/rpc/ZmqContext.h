#pragma once

#include <zmq.hpp>

// The process's one ZeroMQ context, created before main runs.
zmq::context_t& ServiceContext();

// Every socket of the service is created through here: linger 0 right after creation.
zmq::socket_t MakeSocket(zmq::socket_type type);

// Shuts the context down (blocking calls return ETERM) and terminates it, retrying on EINTR.
void ShutDownAndTerminateServiceContext();
