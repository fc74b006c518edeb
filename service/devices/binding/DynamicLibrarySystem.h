// How the loader reaches shared libraries: dlopen/dlsym by default, a recorder in tests.
#pragma once

#include <string>

namespace devices {

class DynamicLibrarySystem {
public:
    virtual ~DynamicLibrarySystem() = default;
    // A handle, or nullptr when the file cannot be loaded. fileName has no directory, so the
    // normal search order applies (LD_LIBRARY_PATH, RUNPATH, the system folders).
    virtual void* Open(const std::string& fileName) = 0;
    virtual void* Symbol(void* module, const std::string& name) = 0;
    virtual void Close(void* module) = 0;
};

// The process's dlopen-based system.
DynamicLibrarySystem& SystemDynamicLibraries();

}  // namespace devices
