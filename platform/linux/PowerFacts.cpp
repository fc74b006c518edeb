#include "platform/PowerFacts.h"

#include <fstream>
#include <sstream>

namespace platform {

bool IsConnectedStandbySelected(const std::string& memSleepText) {
    return memSleepText.find("[s2idle]") != std::string::npos;
}

std::optional<bool> QueryConnectedStandby(const std::string& memSleepFile) {
    std::ifstream file(memSleepFile);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return IsConnectedStandbySelected(text.str());
}

std::optional<bool> QueryConnectedStandby() {
    return QueryConnectedStandby(kMemSleepFile);
}

}  // namespace platform
