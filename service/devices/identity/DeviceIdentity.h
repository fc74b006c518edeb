#pragma once
// Device identity routine of the generic platform object: a 6-byte identity taken from a
// network adapter address, a disk serial number hash or a composite hash of machine facts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceFacts.h"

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

// The machine facts the routine reads (platform/DeviceFacts.h).
using platform::DeviceFactsSource;
using platform::NetworkAdapterFact;

DeviceIdentityRecord IdentifyDevice(DeviceIdentityMethod method,
                                    DeviceFactsSource& facts);  // one method
// Methods in the order wireless, wired, disk, composite; the first that yields an identity.
DeviceIdentityRecord IdentifyDeviceFirstFound(DeviceFactsSource& facts);
