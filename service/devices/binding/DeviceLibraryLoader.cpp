#include "DeviceLibraryLoader.h"

#include <dlfcn.h>

#include "WideText.h"

namespace devices {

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

DynamicLibrarySystem& SystemDynamicLibraries() {
    static DlopenLibraries libraries;
    return libraries;
}

std::string LibraryFileName(const std::u16string& libraryName) {
    return "lib" + Utf16ToUtf8(libraryName) + ".so";
}

DeviceLibraryLoader::DeviceLibraryLoader(std::u16string libraryName, std::u16string factoryName,
                                         DynamicLibrarySystem& system)
    : m_system(system),
      m_libraryName(std::move(libraryName)),
      m_debugLibraryName(m_libraryName + u"d"),
      m_factoryName(std::move(factoryName)),
      m_moduleName(m_libraryName) {}

DeviceLibraryLoader::~DeviceLibraryLoader() {
    Destroy();
}

bool DeviceLibraryLoader::LoadModule() {
    if (m_module == nullptr) m_module = m_system.Open(LibraryFileName(m_moduleName));
    return m_module != nullptr;
}

void* DeviceLibraryLoader::ResolveFactory() {
    if (!m_bFirstBindDone) {
        m_bFirstBindDone = true;
        // The debug name is tried when the factory is looked up below.
        if (!LoadModule()) m_moduleName = m_debugLibraryName;
    }
    if (m_factory == nullptr && LoadModule()) {
        m_factory = m_system.Symbol(m_module, Utf16ToUtf8(m_factoryName));
    }
    return m_factory;
}

void DeviceLibraryLoader::SetFactoryName(std::u16string factoryName) {
    m_factoryName = std::move(factoryName);
    m_factory = nullptr;
}

void DeviceLibraryLoader::Destroy() {
    m_factory = nullptr;
    if (m_module != nullptr) {
        m_system.Close(m_module);
        m_module = nullptr;
    }
}

}  // namespace devices
