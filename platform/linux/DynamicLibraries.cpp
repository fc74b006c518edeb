#include "platform/DynamicLibraries.h"

#include <dlfcn.h>

namespace platform {
namespace {

class DlopenLibraries final : public DynamicLibrarySystem {
public:
    void* Open(const std::string& fileName) override {
        return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    void* Symbol(void* module, const std::string& name) override {
        return dlsym(module, name.c_str());
    }
    void Close(void* module) override { dlclose(module); }
};

}  // namespace

std::string LibraryFileName(const std::string& baseName) {
    return "lib" + baseName + ".so";
}

DynamicLibrarySystem& SystemDynamicLibraries() {
    static DlopenLibraries libraries;
    return libraries;
}

}  // namespace platform
