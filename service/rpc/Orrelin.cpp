// Entry point of the device service.
#include <google/protobuf/stubs/common.h>

#include <cctype>
#include <exception>
#include <string_view>
#include <thread>

#include "DeviceManager.h"
#include "HandlerRegistry.h"
#include "HubThread.h"
#include "LocalSocketThread.h"
#include "Log.h"
#include "ProcessPriority.h"
#include "ProtobufLog.h"
#include "ServiceState.h"
#include "platform/ConsoleControl.h"

namespace {

bool OnConsoleControl(platform::ConsoleControlEvent) {
    StopRequested = true;
    return true;
}

// The service looks at its arguments only when there is exactly one: "/n" in any case.
bool ExposeRequested(int argc, char** argv) {
    const std::string_view argument = argc == 2 ? argv[1] : "";
    return argument.size() == 2 && argument[0] == '/' &&
           std::tolower(static_cast<unsigned char>(argument[1])) == 'n';
}

// A handler or socket failure the transport cannot recover from ends the process plainly.
void OnFatalError() {
    try {
        if (auto error = std::current_exception()) std::rethrow_exception(error);
    } catch (const std::exception& error) {
        Log(std::string("Fatal error: ") + error.what());
    } catch (...) {
        Log("Fatal error");
    }
    std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    ApplyDesiredPriority();
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    RouteProtobufLogToServiceLog();
    std::set_terminate(OnFatalError);
    platform::InstallConsoleControlHandler(OnConsoleControl);

    GetHandlerTable();
    DeviceManager* devices = DeviceManager::Instance();
    devices->Initialize();

    bool expose = ExposeRequested(argc, argv);
    std::thread hub(RunHubThread, expose);
    std::thread localSockets(RunLocalSocketThread);
    hub.join();
    localSockets.join();

    devices->Deinitialize();
    DeviceManager::Destroy();
    google::protobuf::ShutdownProtobufLibrary();
    Log("All threads terminated");
    return 0;
}
