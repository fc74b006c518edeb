#pragma once
// Device facts from sysfs and procfs. Every path is taken below a root folder ("/" on a real
// system) so that tests can build a fake tree.
#include <filesystem>
#include <string>
#include <vector>

#include "DeviceIdentity.h"

class LinuxDeviceFactsSource : public DeviceFactsSource {
public:
    explicit LinuxDeviceFactsSource(std::filesystem::path rootDir = "/");

    std::vector<NetworkAdapterFact> WiredAdapters() override;
    std::vector<NetworkAdapterFact> WirelessAdapters() override;
    std::vector<std::string> DiskSerialNumbers() override;
    std::string BiosName() override;
    std::string OsSerialNumber() override;
    std::string ProcessorName() override;
    std::string FirstMemoryModuleCapacity() override;
    std::string FirstDiskModel() override;

private:
    std::vector<NetworkAdapterFact> PhysicalAdapters(bool wireless) const;
    std::vector<std::filesystem::path> DiskDevices() const;
    std::filesystem::path Under(const char* relative) const { return m_rootDir / relative; }

    std::filesystem::path m_rootDir;
};

// The same source below another root folder.
std::unique_ptr<DeviceFactsSource> CreateSystemDeviceFactsSource(
    const std::filesystem::path& rootDir);
