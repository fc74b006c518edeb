#include "platform/RemovableDrives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Process.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The mount table escapes blanks and backslashes in octal (\040).
std::string Unescape(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool ReadsOne(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    return static_cast<bool>(in >> value) && value == "1";
}

// The removable flag of the disk that holds block device `name` (a disk or a partition).
bool IsRemovableBlockDevice(const fs::path& sysfsRoot, const std::string& name) {
    const fs::path block = sysfsRoot / "block";
    std::error_code error;
    if (fs::exists(block / name / "removable", error)) return ReadsOne(block / name / "removable");
    for (const fs::directory_entry& disk : fs::directory_iterator(block, error)) {
        if (fs::exists(disk.path() / name, error)) return ReadsOne(disk.path() / "removable");
    }
    return false;
}

}  // namespace

RemovableDriveSources SystemRemovableDriveSources() {
    RemovableDriveSources sources;
    const std::string table = GetEnvironmentVariable("ORRELIN_MOUNT_TABLE");
    const std::string sysfs = GetEnvironmentVariable("ORRELIN_SYSFS_ROOT");
    if (!table.empty()) sources.mountTable = table;
    if (!sysfs.empty()) sources.sysfsRoot = sysfs;
    return sources;
}

std::vector<std::string> RemovableDriveRoots(const RemovableDriveSources& sources, size_t limit) {
    std::vector<std::string> roots;
    std::ifstream table(sources.mountTable);
    std::string line;
    while (roots.size() < limit && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        if (!(fields >> device >> mountPoint)) continue;
        if (device.rfind("/dev/", 0) != 0) continue;
        mountPoint = Unescape(mountPoint);
        const std::string name = fs::path(Unescape(device)).filename().string();
        if (std::find(roots.begin(), roots.end(), mountPoint) != roots.end()) continue;
        if (!IsRemovableBlockDevice(sources.sysfsRoot, name)) continue;
        // The volume can be read.
        struct statvfs volume {};
        if (::statvfs(mountPoint.c_str(), &volume) != 0) continue;
        roots.push_back(mountPoint);
    }
    return roots;
}

}  // namespace platform
