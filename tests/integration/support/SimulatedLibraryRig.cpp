/*
 * Test helpers around one simulated device library: SimulatedLibraryRig keeps that library's
 * control file and journal in a folder, SimulatedDeviceService combines a temporary folder, a rig
 * and a started ServiceProcess, and CallService makes one request and turns the reply into text.
 * AddTo only edits the options it is given, so it must run before the ServiceProcess is built from
 * them. NewCalls counts the journal lines it has already returned, so each call yields only lines
 * written since.
 */
#include "SimulatedLibraryRig.h"

#include <filesystem>
#include <fstream>

namespace orrelin_test {

SimulatedLibraryRig::SimulatedLibraryRig(std::string library, std::string folder)
    : m_library(std::move(library)), m_folder(std::move(folder)) {
    // The folder must exist before Configure writes the control file into it or the service looks
    // there.
    std::filesystem::create_directories(m_folder);
}

void SimulatedLibraryRig::Configure(const std::string& conf) const {
    // For library "KVXIRController" in folder "/t/control" this replaces
    // "/t/control/KVXIRController.conf".
    ReplaceFile(m_folder + "/" + m_library + ".conf", conf);
}

void SimulatedLibraryRig::AddTo(ServiceOptions& options) const {
    // The control folder variable is shared, while the journal variable carries the library name,
    // so each library gets a journal path of its own.
    options.env["KVX_SIM_CONTROL"] = m_folder;
    options.env["KVX_SIM_JOURNAL_" + m_library] = JournalPath();
}

std::string SimulatedLibraryRig::JournalPath() const {
    return m_folder + "/" + m_library + ".journal";
}

std::vector<std::string> SimulatedLibraryRig::Lines() const {
    return ReadLines(JournalPath());
}

std::vector<std::string> SimulatedLibraryRig::LinesFrom(size_t from) const {
    auto lines = Lines();
    // A start at or past the end returns an empty list instead of building an iterator beyond
    // end().
    if (from >= lines.size()) return {};
    return std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end());
}

std::vector<std::string> SimulatedLibraryRig::NewCalls() {
    auto fresh = LinesFrom(m_seen);
    m_seen += fresh.size();
    return fresh;
}

std::string UnloadableLibraryFolder(const std::string& folder, const std::string& library,
                                    bool includingDebugName) {
    std::filesystem::create_directories(folder);
    // The file has the name the loader looks for but holds text, so loading it fails.
    std::ofstream(folder + "/lib" + library + ".so") << "not a shared object\n";
    if (includingDebugName)
        std::ofstream(folder + "/lib" + library + "d.so") << "not a shared object\n";
    return folder;
}

// m_rig is initialised from m_dir.File, which works because m_dir is declared before m_rig and so
// is constructed first. An empty conf writes no control file. The service is started last, once
// the options carry the rig's environment and any unloadable folder.
SimulatedDeviceService::SimulatedDeviceService(const std::string& library, const std::string& conf,
                                               Library presence)
    : m_rig(library, m_dir.File("control")) {
    if (!conf.empty()) m_rig.Configure(conf);
    ServiceOptions options;
    if (presence == Library::Unloadable) {
        options.extraLibraryPaths.push_back(
            UnloadableLibraryFolder(m_dir.File("unloadable"), library));
    }
    m_rig.AddTo(options);
    m_service = std::make_unique<ServiceProcess>(options);
}

std::string CallService(zds::orrel::RpcHeader::Context context, zds::orrel::RpcData::Function func,
                        const std::vector<zds::orrel::Value>& args) {
    RpcClient client;
    auto reply = client.Call(context, func, args);
    // A missing reply comes first, then a reply for another function; only a matching reply is
    // described.
    if (!reply) return "no reply";
    if (reply->data.func() != func) return "wrong func";
    return Describe(reply->data);
}

}  // namespace orrelin_test
