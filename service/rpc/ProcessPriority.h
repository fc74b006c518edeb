#pragma once

#include <string>

#include "platform/Process.h"

// The priority class the eye tracker wants: DESIRED_TRACKER_PRIORITY when it names a class
// exactly, otherwise realtime on a device with the platform library installed, else normal.
platform::PriorityClass DesiredPriorityClass(const std::string& desired,
                                             bool platformLibraryInstalled);

// Where an installed platform library lives.
std::string InstalledPlatformLibraryPath();

// Applies the desired class to the process; a refusal is logged and ignored.
void ApplyDesiredPriority();
