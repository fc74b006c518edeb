// What the platform integration tests share: requests by table, the simulator's journal and
// control folder, and a library path on which the platform library cannot be loaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"

namespace platform_test {

using namespace orrelin_test;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

// One request and the reply it must get, as Describe writes it.
struct RequestCase {
    const char* name;
    RpcData::Function func;
    std::vector<Value> args;
    std::string reply;
    std::vector<std::string> journal;  // lines the platform library records for it
};

inline std::string Ask(RpcData::Function func, const std::vector<Value>& args = {}) {
    return CallService(RpcHeader::PLATFORM, func, args);
}

inline std::string HexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Asks until the platform's background connection thread has ended.
inline bool WaitUntilConnected() {
    for (int i = 0; i < 500; ++i) {
        if (Ask(RpcData::PLTFM__HW_FINISHED_CONNECTING) == "bool:true") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The simulated platform library's journal and control folder inside a test's own folder.
struct Simulator : SimulatedLibraryRig {
    explicit Simulator(const std::string& root)
        : SimulatedLibraryRig("KVXPlatformLib", root + "/control") {}
};

// A library path folder on which the platform library (and, when asked, its debug name) cannot
// be loaded.
inline std::string UnloadablePlatformLibraryFolder(const std::string& root,
                                                   bool includingDebugName = true) {
    return UnloadableLibraryFolder(
        root + (includingDebugName ? "/unloadable" : "/unloadable-release"), "KVXPlatformLib",
        includingDebugName);
}

inline std::string DebugNameFolder() {
    return std::string(ORRELIN_LIB_DIR) + "/debugname";
}

inline const std::vector<std::string> kConnectSequence = {"bGetPlatformLibOsLevelNoHw(ptr)",
                                                          "Release()", "bGetPlatformLib(ptr)"};

}  // namespace platform_test
