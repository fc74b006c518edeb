// Shared libraries loaded by name at run time, and the symbols they export.
#pragma once

#include <string>

namespace platform {

// The file a library of this base name is loaded from: "lib<name>.so".
std::string LibraryFileName(const std::string& baseName);

// How libraries are reached: the system's loader by default, a recorder in tests.
class DynamicLibrarySystem {
public:
    virtual ~DynamicLibrarySystem() = default;
    // A handle, or nullptr when the file cannot be loaded. fileName has no directory, so the
    // normal search order applies (LD_LIBRARY_PATH, RUNPATH, the system folders).
    virtual void* Open(const std::string& fileName) = 0;
    virtual void* Symbol(void* module, const std::string& name) = 0;
    virtual void Close(void* module) = 0;
};

// The process's own loader.
DynamicLibrarySystem& SystemDynamicLibraries();

}  // namespace platform
