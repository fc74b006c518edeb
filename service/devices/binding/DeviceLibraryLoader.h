// Finds, loads and binds one device library by its base name through its factory export.
#pragma once

#include <string>

#include "DynamicLibrarySystem.h"

namespace devices {

// File names tried for a library base name: "lib<name>.so", then the debug name
// "lib<name>d.so".
std::string LibraryFileName(const std::u16string& libraryName);

class DeviceLibraryLoader {
public:
    // Stores the names and derives the debug name; nothing is loaded yet.
    DeviceLibraryLoader(std::u16string libraryName, std::u16string factoryName,
                        DynamicLibrarySystem& system = SystemDynamicLibraries());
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
    void SetFactoryName(std::u16string factoryName);
    // Unloads the module if loaded (also done by the destructor).
    void Destroy();

    const std::u16string& LibraryName() const { return m_libraryName; }
    const std::u16string& DebugLibraryName() const { return m_debugLibraryName; }
    const std::u16string& FactoryName() const { return m_factoryName; }
    bool IsLoaded() const { return m_module != nullptr; }

private:
    // The module wrapper: its current name and its handle once loaded.
    bool LoadModule();
    void* ResolveFactory();

    DynamicLibrarySystem& m_system;
    std::u16string m_libraryName;
    std::u16string m_debugLibraryName;
    std::u16string m_factoryName;
    std::u16string m_moduleName;  // the library name until it fails to load, then the debug name
    bool m_bFirstBindDone = false;
    void* m_module = nullptr;
    void* m_factory = nullptr;
};

}  // namespace devices
