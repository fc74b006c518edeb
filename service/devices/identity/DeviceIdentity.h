#pragma once
// Device identity routine of the generic platform object: a 6-byte identity taken from a
// network adapter address, a disk serial number hash or a composite hash of machine facts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DeviceIdentityRecord {
    int32_t method = 0;
    uint8_t identity[6] = {};
};

enum DeviceIdentityMethod : int32_t {
    eIdNone = 0,
    eIdWiredAdapter = 2,
    eIdWirelessAdapter = 3,
    eIdDiskSerial = 4,
    eIdComposite = 5
};

struct NetworkAdapterFact {
    std::string name;
    std::string macAddress;
    bool wireless;
};

// Where the facts come from: the Linux implementation reads sysfs/procfs; tests inject their own.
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

std::unique_ptr<DeviceFactsSource> CreateSystemDeviceFactsSource();  // Linux sysfs/procfs

DeviceIdentityRecord IdentifyDevice(DeviceIdentityMethod method,
                                    DeviceFactsSource& facts);  // one method
// Methods in the order wireless, wired, disk, composite; the first that yields an identity.
DeviceIdentityRecord IdentifyDeviceFirstFound(DeviceFactsSource& facts);
