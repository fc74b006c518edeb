// Named shared memory and a named "ready" flag, for handing pictures to viewers in other
// processes. A section is a POSIX shared memory object ("/dev/shm/<name>"); the ready flag is
// a 32-bit word (0 clear, 1 set) at the start of a small section of its own, set by the writer
// and cleared by the reader (a manual-reset event). Objects are created with mode 0600, so only
// processes of the same user see them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
public:
    // Creates the section, or opens it when it exists, with at least `size` bytes. The creator
    // removes the name when it closes the section. Null on failure (also for a name with '/').
    static std::unique_ptr<SharedMemory> Create(const std::string& name, size_t size);
    // Opens an existing section of at least `size` bytes. Null when there is none.
    static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t size);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    uint8_t* Data() const { return m_pData; }
    size_t Size() const { return m_size; }

private:
    SharedMemory(std::string name, uint8_t* pData, size_t size, bool bOwner)
        : m_name(std::move(name)), m_pData(pData), m_size(size), m_bOwner(bOwner) {}

    std::string m_name;
    uint8_t* m_pData;
    size_t m_size;
    bool m_bOwner;
};

// A manual-reset event between processes: set stays set until a reader clears it.
class SharedEvent {
public:
    // Creates the flag (clear), or opens it in the state it has when it exists.
    static std::unique_ptr<SharedEvent> Create(const std::string& name);
    static std::unique_ptr<SharedEvent> Open(const std::string& name);

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the flag is set or `timeout` has passed; true when set.
    bool WaitSet(std::chrono::milliseconds timeout) const;

private:
    explicit SharedEvent(std::unique_ptr<SharedMemory> section) : m_section(std::move(section)) {}
    uint32_t* Word() const;

    std::unique_ptr<SharedMemory> m_section;
};

}  // namespace platform
