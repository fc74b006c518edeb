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
    RpcClient client;
    auto reply = client.Call(RpcHeader::PLATFORM, func, args);
    if (!reply) return "(no reply)";
    EXPECT_EQ(reply->data.func(), func);
    return Describe(reply->data);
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
struct Simulator {
    explicit Simulator(const std::string& root)
        : control(root + "/control"), journal(root + "/platform-journal.txt") {
        std::filesystem::create_directories(control);
    }
    void Configure(const std::string& text) const {
        // Written beside and renamed over, so the library sees a changed file at once.
        const std::string next = control + "/KVXPlatformLib.conf.new";
        std::ofstream(next) << text;
        std::filesystem::rename(next, control + "/KVXPlatformLib.conf");
    }
    void AddTo(ServiceOptions& options) const {
        options.env["KVX_SIM_CONTROL"] = control;
        options.env["KVX_SIM_JOURNAL_KVXPlatformLib"] = journal;
    }
    std::vector<std::string> Lines() const { return ReadLines(journal); }
    std::vector<std::string> LinesFrom(size_t from) const {
        auto lines = Lines();
        return from < lines.size() ? std::vector<std::string>(lines.begin() + from, lines.end())
                                   : std::vector<std::string>{};
    }

    std::string control;
    std::string journal;
};

// The build's programs carry a run path to the build's library folder, where the simulated
// libraries live. A file of the library's name that is not a loadable object, placed earlier
// on the library path, makes the library unloadable, as on a tablet where it is missing or
// broken.
inline std::string UnloadablePlatformLibraryFolder(const std::string& root,
                                                   bool includingDebugName = true) {
    const std::string folder = root + (includingDebugName ? "/unloadable" : "/unloadable-release");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/libKVXPlatformLib.so") << "not a shared object\n";
    if (includingDebugName)
        std::ofstream(folder + "/libKVXPlatformLibd.so") << "not a shared object\n";
    return folder;
}

inline std::string DebugNameFolder() {
    return std::string(ORRELIN_LIB_DIR) + "/debugname";
}

inline const std::vector<std::string> kConnectSequence = {"bGetPlatformLibOsLevelNoHw(ptr)",
                                                          "Release()", "bGetPlatformLib(ptr)"};

}  // namespace platform_test
