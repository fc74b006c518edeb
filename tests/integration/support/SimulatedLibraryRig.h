// What integration tests need around the simulated device libraries: one library's journal and
// control folder, a library made unloadable, the service started with one library under test,
// and a request answered as a compact text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ServiceProcess.h"

namespace orrelin_test {

// One simulated library's journal and control file inside a folder of the test's.
class SimulatedLibraryRig {
public:
    // library: base name, for example "KVXIRController". The folder is created.
    SimulatedLibraryRig(std::string library, std::string folder);

    // Replaces the control file in one step (written beside and renamed over, so the library
    // notices the change at once).
    void Configure(const std::string& conf) const;
    // Points a service to be started at this journal and control folder.
    void AddTo(ServiceOptions& options) const;

    const std::string& Folder() const { return m_folder; }
    std::string JournalPath() const;
    std::vector<std::string> Lines() const;
    std::vector<std::string> LinesFrom(size_t from) const;
    // Journal lines written since the last call.
    std::vector<std::string> NewCalls();

private:
    std::string m_library;
    std::string m_folder;
    size_t m_seen = 0;
};

// A folder that, first on a service's library path, makes `library` unloadable (and its debug
// name too when asked): a file of that name that is not a shared object, as on a tablet where
// the library is broken. The folder is created.
std::string UnloadableLibraryFolder(const std::string& folder, const std::string& library,
                                    bool includingDebugName = true);

// The running service with one simulated library under test, its journal in a file of its own,
// its control written before the start (and rewritable while it runs), or the library made
// unloadable.
class SimulatedDeviceService {
public:
    enum class Library { Present, Unloadable };

    SimulatedDeviceService(const std::string& library, const std::string& conf = "",
                           Library presence = Library::Present);

    void SetControl(const std::string& conf) { m_rig.Configure(conf); }
    std::vector<std::string> JournalLines() const { return m_rig.Lines(); }
    std::vector<std::string> NewCalls() { return m_rig.NewCalls(); }
    ServiceProcess& Process() { return *m_service; }
    // The folder of the library's control file and command socket.
    const std::string& ControlFolder() const { return m_rig.Folder(); }

private:
    TempFolder m_dir;
    SimulatedLibraryRig m_rig;
    std::unique_ptr<ServiceProcess> m_service;
};

// A request in the given context: Describe() of the reply, "no reply" on time-out, "wrong func"
// when the reply names another function.
std::string CallService(zds::orrel::RpcHeader::Context context, zds::orrel::RpcData::Function func,
                        const std::vector<zds::orrel::Value>& args = {});

}  // namespace orrelin_test
