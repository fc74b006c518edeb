// Finds, loads and binds one device library by its base name through its factory export.
#pragma once

#include <string>

#include "DeviceLibraries.h"
#include "platform/DynamicLibraries.h"

namespace devices {

class DeviceLibraryLoader {
public:
    // Stores the names and derives the debug name; nothing is loaded yet.
    DeviceLibraryLoader(
        std::string libraryName, std::string factoryName,
        platform::DynamicLibrarySystem& system = platform::SystemDynamicLibraries());
    DeviceLibraryLoader(const DeviceLibraryNames& names,
                        platform::DynamicLibrarySystem& system = platform::SystemDynamicLibraries())
        : DeviceLibraryLoader(names.library, names.factory, system) {}
    // Unloads the module if loaded.
    ~DeviceLibraryLoader();
    DeviceLibraryLoader(const DeviceLibraryLoader&) = delete;
    DeviceLibraryLoader& operator=(const DeviceLibraryLoader&) = delete;

    // Calls the factory with ppObject and returns its answer; false when the library or its
    // factory cannot be found or ppObject is null. The factory's contract:
    // extern "C" bool <factory>(Interface** ppObject).
    template <class Interface>
    bool Bind(Interface** ppObject) {
        using Factory = bool (*)(Interface**);
        void* factory = ResolveFactory();
        if (ppObject == nullptr || factory == nullptr) return false;
        return reinterpret_cast<Factory>(factory)(ppObject);
    }

    // Replaces the factory name and forgets the resolved factory; the module stays loaded.
    void SetFactoryName(std::string factoryName);
    // Unloads the module if loaded (also done by the destructor).
    void Destroy();

    const std::string& LibraryName() const { return m_libraryName; }
    const std::string& DebugLibraryName() const { return m_debugLibraryName; }
    const std::string& FactoryName() const { return m_factoryName; }
    bool IsLoaded() const { return m_module != nullptr; }

private:
    // The module wrapper: its current name and its handle once loaded.
    bool LoadModule();
    void* ResolveFactory();

    platform::DynamicLibrarySystem& m_system;
    std::string m_libraryName;
    std::string m_debugLibraryName;
    std::string m_factoryName;
    std::string m_moduleName;  // the library name until it fails to load, then the debug name
    bool m_bFirstBindDone = false;
    void* m_module = nullptr;
    void* m_factory = nullptr;
};

}  // namespace devices
