/*
 * Picks the process priority class from the DESIRED_TRACKER_PRIORITY environment variable and
 * applies it. If the variable names no class, the choice depends on whether the platform library
 * file exists under the system root folder. A refusal by the platform is only logged.
 */
#include "ProcessPriority.h"

#include <fmt/format.h>

#include "DeviceLibraries.h"
#include "Log.h"
#include "platform/DynamicLibraries.h"
#include "platform/KnownFolders.h"

using platform::PriorityClass;

PriorityClass DesiredPriorityClass(const std::string& desired, bool platformLibraryInstalled) {
    if (desired == "Realtime") return PriorityClass::Realtime;
    if (desired == "High") return PriorityClass::High;
    if (desired == "Above normal") return PriorityClass::AboveNormal;
    if (desired == "Normal") return PriorityClass::Normal;
    if (desired == "Below normal") return PriorityClass::BelowNormal;
    // The text "Low" selects the Idle class.
    if (desired == "Low") return PriorityClass::Idle;
    // Matching is exact, so any other text, for example "high" in lower case, falls through to
    // this default.
    return platformLibraryInstalled ? PriorityClass::Realtime : PriorityClass::Normal;
}

std::string InstalledPlatformLibraryPath() {
    // The path is the system root folder, then the OEM subfolder, then the platform's file name
    // for the library.
    return platform::SystemRootFolder() + "/OEM/" +
           platform::LibraryFileName(kPlatformLibrary.library);
}

void ApplyDesiredPriority() {
    PriorityClass priorityClass =
        DesiredPriorityClass(platform::GetEnvironmentVariable("DESIRED_TRACKER_PRIORITY"),
                             platform::FileExists(InstalledPlatformLibraryPath()));
    if (!platform::SetPriorityClass(priorityClass)) {
        // The logged number is the enum's underlying value, not the text of the variable.
        Log(fmt::format(
            "SetPriorityClass failed with currentProcess = {} and iDesiredTrackerPriority = {}",
            platform::CurrentProcessId(), static_cast<uint32_t>(priorityClass)));
    }
}
