// The running service with one simulated device library under test: its journal in a file of
// its own, its control file written before the start (and rewritable while it runs), or the
// library made unloadable. Used by the audio, infrared and computer-access integration tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServiceProcess.h"

namespace orrelin_test {

class SimulatedDeviceService {
public:
    enum class Library { Present, Unloadable };

    // library: base name, for example "KVXIRController".
    SimulatedDeviceService(std::string library, const std::string& conf = "",
                           Library presence = Library::Present)
        : m_library(std::move(library)) {
        if (!conf.empty()) SetControl(conf);
        ServiceOptions options;
        if (presence == Library::Unloadable) {
            // The service binary's run path reaches the build's library folder, so hiding that
            // folder from the search path is not enough: an unloadable file of the same name,
            // found first, makes the load fail (the debug name exists nowhere).
            std::ofstream(m_dir.File("lib" + m_library + ".so"));
            options.extraLibraryPaths.push_back(m_dir.path());
        }
        options.env["KVX_SIM_CONTROL"] = m_dir.path();
        options.env["KVX_SIM_JOURNAL_" + m_library] = JournalPath();
        m_service = std::make_unique<ServiceProcess>(options);
    }

    // Replaces the control file in one step (a new file, so the library notices the change).
    void SetControl(const std::string& conf) {
        const std::string path = m_dir.File(m_library + ".conf");
        std::ofstream(path + ".new") << conf;
        std::rename((path + ".new").c_str(), path.c_str());
    }

    std::string JournalPath() const { return m_dir.File(m_library + ".journal"); }
    std::vector<std::string> JournalLines() const { return ReadLines(JournalPath()); }

    // Journal lines written since the last call.
    std::vector<std::string> NewCalls() {
        auto lines = JournalLines();
        std::vector<std::string> fresh(lines.begin() + std::min(m_seen, lines.size()), lines.end());
        m_seen = lines.size();
        return fresh;
    }

    ServiceProcess& Process() { return *m_service; }

private:
    std::string m_library;
    TempDir m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    size_t m_seen = 0;
};

// A request in the given context; "no reply" on time-out, else Describe() of the reply.
inline std::string CallService(zds::orrel::RpcHeader::Context context,
                               zds::orrel::RpcData::Function func,
                               const std::vector<zds::orrel::Value>& args = {}) {
    RpcClient client;
    auto reply = client.Call(context, func, args);
    if (!reply) return "no reply";
    if (reply->data.func() != func) return "wrong func";
    return Describe(reply->data);
}

}  // namespace orrelin_test
