#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

namespace platform {

namespace {

// Names are one path component of /dev/shm: not empty, no '/', within NAME_MAX.
bool ValidName(const std::string& name) {
    return !name.empty() && name.size() < NAME_MAX && name.find('/') == std::string::npos &&
           name != "." && name != "..";
}

std::string ObjectName(const std::string& name) {
    return "/" + name;
}

uint8_t* MapWhole(int fd, size_t size) {
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : static_cast<uint8_t*>(address);
}

// Size of the open object, or -1.
off_t ObjectSize(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_size : -1;
}

long Futex(uint32_t* word, int operation, uint32_t value, const timespec* timeout) {
    // Not FUTEX_PRIVATE_FLAG: the word is shared with other processes.
    return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

constexpr size_t kEventSize = sizeof(uint32_t);

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size) {
    if (!ValidName(name) || size == 0) return nullptr;
    const int fd = shm_open(ObjectName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    const off_t current = ObjectSize(fd);
    uint8_t* pData = nullptr;
    if (current >= 0 &&
        (static_cast<size_t>(current) >= size || ftruncate(fd, static_cast<off_t>(size)) == 0)) {
        pData = MapWhole(fd, size);
    }
    close(fd);
    if (pData == nullptr) return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(name, pData, size, true));
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t size) {
    if (!ValidName(name) || size == 0) return nullptr;
    const int fd = shm_open(ObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const off_t current = ObjectSize(fd);
    uint8_t* pData =
        (current >= 0 && static_cast<size_t>(current) >= size) ? MapWhole(fd, size) : nullptr;
    close(fd);
    if (pData == nullptr) return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(name, pData, size, false));
}

SharedMemory::~SharedMemory() {
    munmap(m_pData, m_size);
    if (m_bOwner) shm_unlink(ObjectName(m_name).c_str());
}

std::unique_ptr<SharedEvent> SharedEvent::Create(const std::string& name) {
    auto section = SharedMemory::Create(name, kEventSize);
    if (!section) return nullptr;
    return std::unique_ptr<SharedEvent>(new SharedEvent(std::move(section)));
}

std::unique_ptr<SharedEvent> SharedEvent::Open(const std::string& name) {
    auto section = SharedMemory::Open(name, kEventSize);
    if (!section) return nullptr;
    return std::unique_ptr<SharedEvent>(new SharedEvent(std::move(section)));
}

uint32_t* SharedEvent::Word() const {
    return reinterpret_cast<uint32_t*>(m_section->Data());
}

void SharedEvent::Set() {
    std::atomic_ref<uint32_t>(*Word()).store(1);
    Futex(Word(), FUTEX_WAKE, INT_MAX, nullptr);
}

void SharedEvent::Reset() {
    std::atomic_ref<uint32_t>(*Word()).store(0);
}

bool SharedEvent::IsSet() const {
    return std::atomic_ref<uint32_t>(*Word()).load() != 0;
}

bool SharedEvent::WaitSet(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!IsSet()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
        // Returns at once when the word is no longer 0 (EAGAIN), on a wake or the time-out.
        Futex(Word(), FUTEX_WAIT, 0, &wait);
    }
    return true;
}

}  // namespace platform
