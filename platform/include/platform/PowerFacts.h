// Power facts of the system: what the platform fallback reports about standby.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Whether the system supports always-on, always-connected standby; nothing when the system
// cannot tell now (the caller may ask again later).
std::optional<bool> QueryConnectedStandby();

// How Linux answers it: the kernel's list of suspend variants with the selected one in
// brackets ("[s2idle] deep"); the selected "s2idle" is connected standby. Another list file
// may be named (tests).
inline constexpr const char* kMemSleepFile = "/sys/power/mem_sleep";
std::optional<bool> QueryConnectedStandby(const std::string& memSleepFile);
bool IsConnectedStandbySelected(const std::string& memSleepText);

}  // namespace platform
