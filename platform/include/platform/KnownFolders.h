// Folders the system names for its own files.
#pragma once

#include <string>

namespace platform {

// Folder of system-wide files (SYSTEMROOT when set, else /etc/kvx).
std::string SystemRootFolder();

// The known folders, each the variable of the same name when set, else a folder under HOME:
// roaming application data (APPDATA, ~/.config), local application data (LOCALAPPDATA,
// ~/.local/share) and program data (PROGRAMDATA, ~/.local/state).
std::string RoamingAppDataFolder();
std::string LocalAppDataFolder();
std::string ProgramDataFolder();

// Replaces every %NAME% by the value of the variable NAME; %SYSTEMROOT% also when it is unset
// (SystemRootFolder). A name of an unset variable, or a lone %, stays as written.
std::string ExpandEnvironmentStrings(const std::string& text);

}  // namespace platform
