#include "LocalSocketThread.h"

#include <chrono>
#include <thread>

#include "ServiceState.h"

void RunLocalSocketThread() {
    // The socket hub arrives separately; until then this thread only waits for the stop.
    while (!StopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
