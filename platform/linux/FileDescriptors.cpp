#include "FileDescriptors.h"

#include <unistd.h>

#include <cerrno>

namespace platform::fd {
namespace {

template <class Call>
bool MoveAll(std::size_t size, Call call) {
    std::size_t moved = 0;
    while (moved < size) {
        const ssize_t n = call(moved);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        moved += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteAll(int descriptor, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    return MoveAll(
        size, [&](std::size_t done) { return ::write(descriptor, bytes + done, size - done); });
}

bool ReadAll(int descriptor, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    return MoveAll(size,
                   [&](std::size_t done) { return ::read(descriptor, bytes + done, size - done); });
}

}  // namespace platform::fd
