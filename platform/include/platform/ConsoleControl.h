// Console control events of the service (the signals of a terminal session on Linux).
#pragma once

namespace platform {

enum class ConsoleControlEvent {
    CtrlC,      // SIGINT
    CtrlBreak,  // SIGQUIT
    Close,      // SIGHUP
    Shutdown,   // SIGTERM
};

// The handler runs in signal context: it may only touch lock-free atomics.
// It returns true when it handled the event.
using ConsoleControlHandler = bool (*)(ConsoleControlEvent);

// Routes the four events to the handler. Returns false if the system refused.
bool InstallConsoleControlHandler(ConsoleControlHandler handler);

}  // namespace platform
