// The removable drives (USB sticks and memory cards) that are mounted: mounted file systems
// whose block device is removable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Where the mount table and the block devices' facts are read: "/proc/self/mounts" and "/sys"
// on a real system; tests give a mount table and a sysfs tree of their own.
struct RemovableDriveSources {
    std::filesystem::path mountTable = "/proc/self/mounts";
    std::filesystem::path sysfsRoot = "/sys";
};

// The sources named by ORRELIN_MOUNT_TABLE and ORRELIN_SYSFS_ROOT when set, else the system's.
RemovableDriveSources SystemRemovableDriveSources();

// The mount points of mounted file systems whose block device (or, for a partition, the disk
// holding it) has "1" in <sysfs>/block/<disk>/removable and whose mount point can be read,
// in the order of the mount table, each once, at most `limit`.
std::vector<std::string> RemovableDriveRoots(const RemovableDriveSources& sources, size_t limit);

}  // namespace platform
