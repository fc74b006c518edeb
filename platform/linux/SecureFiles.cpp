#include "platform/SecureFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "FileDescriptors.h"

namespace platform {

bool WritePrivateFile(const std::string& path, std::string_view bytes) {
    // O_NONBLOCK: opening a FIFO planted under the file name for writing would otherwise wait
    // for a reader; without one it fails like any refused creation.
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0600);
    if (descriptor < 0) return false;
    const bool written = fd::WriteAll(descriptor, bytes.data(), bytes.size());
    const bool flushed = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return written && flushed;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxSize) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> result;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<uint64_t>(info.st_size) <= maxSize) {
        std::string data(static_cast<std::size_t>(info.st_size), '\0');
        if (fd::ReadAll(descriptor, data.data(), data.size())) result = std::move(data);
    }
    ::close(descriptor);
    return result;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: link refuses an existing target as well.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

PathState InspectPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? PathState::Folder : PathState::OtherFile;
    }
    switch (errno) {
        case ENOENT:
            return PathState::Missing;
        case ENAMETOOLONG:
        case EINVAL:
            return PathState::InvalidName;
        default:
            return PathState::Unknown;
    }
}

bool CreatePrivateFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0;
}

}  // namespace platform
