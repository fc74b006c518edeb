// Starts the real service as a child process and talks to it the way clients do.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "TempFolder.h"
#include "Values.h"
#include "orrelin.pb.h"

namespace orrelin_test {

using namespace std::chrono_literals;

// The service's TCP ports are fixed: whoever starts it (or binds its ports) holds this lock,
// so test runs in parallel processes take turns instead of failing on "address in use".
class ServicePortsLock {
public:
    ServicePortsLock();
    ~ServicePortsLock();
    ServicePortsLock(const ServicePortsLock&) = delete;
    ServicePortsLock& operator=(const ServicePortsLock&) = delete;

private:
    int m_fd = -1;
};

struct ServiceOptions {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
    bool withSimulatedLibraries = true;      // put the build's lib folder on LD_LIBRARY_PATH
    std::vector<std::string> extraLibraryPaths;  // searched before the build's lib folder
    // Runs once the service's ports are this test's, right before the service is started.
    std::function<void()> beforeStart;
    // When set, the service's standard error goes to this file instead of the test's.
    std::string standardErrorFile;
    // When set, only the output lines it accepts are kept (a long run need not keep every
    // "Handling request" line).
    std::function<bool(const std::string& line)> keepLine;
};

class ServiceProcess {
public:
    // Starts the service with TEMP set to a private folder (unless options.env names one).
    explicit ServiceProcess(ServiceOptions options = {});
    ~ServiceProcess();  // stops the service with SIGTERM if it still runs

    // Waits until the nine workers and three proxies have said they are ready.
    bool WaitUntilReady(std::chrono::milliseconds timeout = 5s);
    // Waits until a line equal to `line` has been printed (`count` times).
    bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout = 5s,
                     int count = 1);
    std::vector<std::string> Lines() const;
    // Lines printed from index `from` on.
    std::vector<std::string> LinesSince(size_t from) const;
    size_t LineCount() const;

    // Sends a signal and waits for the exit code (-1 when it did not end in time).
    int Stop(int signalNumber, std::chrono::milliseconds timeout = 5s);
    bool Running();
    pid_t pid() const { return m_pid; }
    const std::string& temp() const { return m_temp.path(); }

private:
    void ReadOutput(int fd);

    ServicePortsLock m_ports;
    TempFolder m_temp;
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::function<bool(const std::string& line)> m_keepLine;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

struct Reply {
    zds::orrel::RpcHeader header;
    zds::orrel::RpcData data;
};

// A REQ client of the request port, with a receive time-out so a test never hangs.
class RpcClient {
public:
    explicit RpcClient(const std::string& endpoint = "tcp://127.0.0.1:7060",
                       std::chrono::milliseconds timeout = 3s);
    // Sends the frames as they are; returns the reply frames, or nothing on time-out.
    std::optional<std::vector<std::string>> SendFrames(const std::vector<std::string>& frames);
    std::optional<Reply> Call(const zds::orrel::RpcHeader& header,
                              const zds::orrel::RpcData& request);
    // A request with context and func and the given arguments.
    std::optional<Reply> Call(zds::orrel::RpcHeader::Context context,
                              zds::orrel::RpcData::Function func,
                              const std::vector<zds::orrel::Value>& args = {});

private:
    zmq::context_t m_context;
    zmq::socket_t m_socket;
};

// A SUB client of an event port, subscribed to everything.
class EventSubscriber {
public:
    explicit EventSubscriber(int port);
    std::optional<std::string> Receive(std::chrono::milliseconds timeout);

private:
    zmq::context_t m_context;
    zmq::socket_t m_socket;
};

}  // namespace orrelin_test
