#include "platform/KnownFolders.h"

#include "platform/Process.h"

namespace platform {

namespace {

std::string VariableOrHome(const char* name, const char* underHome) {
    std::string value = GetEnvironmentVariable(name);
    if (!value.empty()) return value;
    return GetEnvironmentVariable("HOME") + underHome;
}

}  // namespace

std::string SystemRootFolder() {
    std::string root = GetEnvironmentVariable("SYSTEMROOT");
    return root.empty() ? std::string("/etc/kvx") : root;
}

std::string RoamingAppDataFolder() {
    return VariableOrHome("APPDATA", "/.config");
}

std::string LocalAppDataFolder() {
    return VariableOrHome("LOCALAPPDATA", "/.local/share");
}

std::string ProgramDataFolder() {
    return VariableOrHome("PROGRAMDATA", "/.local/state");
}

std::string ExpandEnvironmentStrings(const std::string& text) {
    std::string expanded;
    size_t from = 0;
    while (from < text.size()) {
        const size_t open = text.find('%', from);
        const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            expanded += text.substr(from);
            break;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        std::string value = name.empty() ? std::string() : GetEnvironmentVariable(name.c_str());
        if (value.empty() && name == "SYSTEMROOT") value = SystemRootFolder();
        expanded += text.substr(from, open - from);
        if (value.empty()) {
            // Not a variable: the text stays, and its closing % may open the next name.
            expanded += text.substr(open, close - open);
            from = close;
        } else {
            expanded += value;
            from = close + 1;
        }
    }
    return expanded;
}

}  // namespace platform
