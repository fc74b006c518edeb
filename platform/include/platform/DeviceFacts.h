// Facts about the machine that identify it: network adapters, disks, firmware, operating
// system, processor and memory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct NetworkAdapterFact {
    std::string name;
    std::string macAddress;
    bool wireless;
};

// Where the facts come from: the system's own source below, or a test's.
class DeviceFactsSource {
public:
    virtual ~DeviceFactsSource() = default;
    virtual std::vector<NetworkAdapterFact> WiredAdapters() = 0;     // the "wired" query
    virtual std::vector<NetworkAdapterFact> WirelessAdapters() = 0;  // the "wireless" query
    virtual std::vector<std::string> DiskSerialNumbers() = 0;        // up to 6 drives, in order
    virtual std::string BiosName() = 0;
    virtual std::string OsSerialNumber() = 0;
    virtual std::string ProcessorName() = 0;
    virtual std::string FirstMemoryModuleCapacity() = 0;
    virtual std::string FirstDiskModel() = 0;
};

// The system's facts. On Linux they are read from sysfs, procfs and /etc below rootDir ("/"
// on a real system), so that tests can build a fake tree; docs/device-identity.md lists the
// mapping.
std::unique_ptr<DeviceFactsSource> CreateSystemDeviceFactsSource(
    const std::filesystem::path& rootDir = "/");

}  // namespace platform
