/*
 * Holds the process-wide stop flag and bind address, and builds TCP endpoint strings from them.
 */
#include "ServiceState.h"

static_assert(std::atomic<bool>::is_always_lock_free, "StopRequested is set from a signal handler");

std::atomic<bool> StopRequested{false};
std::string BindAddress = "127.0.0.1";

std::string TcpEndpoint(int port) {
    return "tcp://" + BindAddress + ":" + std::to_string(port);
}
