/*
 * Loads a device library on demand through the DynamicLibrarySystem and caches the module handle
 * and the factory symbol. On the first resolve, a library name that will not load is replaced by
 * the debug name for every later attempt. SetFactoryName drops only the cached symbol, while
 * Destroy also closes the module.
 */
#include "DeviceLibraryLoader.h"

namespace devices {

// The debug name is the library name plus "d", so "lib" becomes "libd".
DeviceLibraryLoader::DeviceLibraryLoader(std::string libraryName, std::string factoryName,
                                         platform::DynamicLibrarySystem& system)
    : m_system(system),
      m_libraryName(std::move(libraryName)),
      m_debugLibraryName(m_libraryName + "d"),
      m_factoryName(std::move(factoryName)),
      m_moduleName(m_libraryName) {}

DeviceLibraryLoader::~DeviceLibraryLoader() {
    Destroy();
}

bool DeviceLibraryLoader::LoadModule() {
    // An already loaded handle is reused, and a failed open is tried again on the next call.
    if (m_module == nullptr) m_module = m_system.Open(platform::LibraryFileName(m_moduleName));
    return m_module != nullptr;
}

void* DeviceLibraryLoader::ResolveFactory() {
    if (!m_bFirstBindDone) {
        m_bFirstBindDone = true;
        // The debug name is tried when the factory is looked up below.
        if (!LoadModule()) m_moduleName = m_debugLibraryName;
    }
    if (m_factory == nullptr && LoadModule()) {
        // A missing symbol leaves m_factory null, so the lookup is repeated on the next resolve.
        m_factory = m_system.Symbol(m_module, m_factoryName);
    }
    return m_factory;
}

void DeviceLibraryLoader::SetFactoryName(std::string factoryName) {
    m_factoryName = std::move(factoryName);
    m_factory = nullptr;
}

void DeviceLibraryLoader::Destroy() {
    // Cleared before closing, since the symbol points into the module.
    m_factory = nullptr;
    if (m_module != nullptr) {
        m_system.Close(m_module);
        m_module = nullptr;
    }
}

}  // namespace devices
