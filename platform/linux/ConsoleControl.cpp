#include "platform/ConsoleControl.h"

#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

ConsoleControlHandler g_handler = nullptr;

void OnSignal(int signalNumber) {
    if (!g_handler) return;
    switch (signalNumber) {
        case SIGINT:
            g_handler(ConsoleControlEvent::CtrlC);
            break;
        case SIGQUIT:
            g_handler(ConsoleControlEvent::CtrlBreak);
            break;
        case SIGHUP:
            g_handler(ConsoleControlEvent::Close);
            break;
        case SIGTERM:
            g_handler(ConsoleControlEvent::Shutdown);
            break;
        default:
            break;
    }
}

}  // namespace

bool InstallConsoleControlHandler(ConsoleControlHandler handler) {
    g_handler = handler;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        ok = sigaction(signalNumber, &action, nullptr) == 0 && ok;
    }
    // A client that vanishes mid-write must not end the service.
    signal(SIGPIPE, SIG_IGN);
    return ok;
}

}  // namespace platform
