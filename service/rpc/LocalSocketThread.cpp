#include "LocalSocketThread.h"

#include <memory>
#include <string>

#include "DeviceManager.h"
#include "Log.h"
#include "ServiceState.h"
#include "localsocket/LocalSocketHub.h"

void RunLocalSocketThread() {
    auto hub =
        std::make_unique<LocalSocketHub>(StopRequested, [](const std::string& text) { Log(text); });
    // Returns once the four socket files listen (or at once when a stop is already requested).
    hub->start();

    // The internal selection channel: the IO controller's selection client and the eye
    // tracker's notification client connect to "ov_internal_selection_comm.sock" inside
    // DeviceManager::StartInternalSelectionChannel, which is why it runs only after the hub
    // listens, and disconnect in StopInternalSelectionChannel, after the hub has stopped.
    DeviceManager::Instance()->StartInternalSelectionChannel();

    hub->stop();  // returns after StopRequested is set and the hub's threads have ended

    DeviceManager::Instance()->StopInternalSelectionChannel();
    hub.reset();
}
