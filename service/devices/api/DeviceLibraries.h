// The names that bind the seven device libraries: the base name the library file is found by
// and the factory it exports. The service binds by them and the simulated libraries answer to
// them, so both always agree.
#pragma once

struct DeviceLibraryNames {
    const char* library;  // base name, without folder, prefix or extension
    const char* factory;  // the factory export the service binds first
};

inline constexpr DeviceLibraryNames kPlatformLibrary{"KVXPlatformLib",
                                                     "bGetPlatformLibOsLevelNoHw"};
// The platform library's second factory: the hardware-level object that replaces the
// operating-system-level one on the platform's background connection thread.
inline constexpr const char* kPlatformHardwareFactory = "bGetPlatformLib";
inline constexpr DeviceLibraryNames kIOControllerLibrary{"KVXIOController", "bGetIOController"};
inline constexpr DeviceLibraryNames kAudioControllerLibrary{"KVXAudioController",
                                                            "bGetAudioController"};
inline constexpr DeviceLibraryNames kEyegazeLibrary{"KVXEyegazeLib", "bGetEyegazeObject"};
inline constexpr DeviceLibraryNames kHeadPointerLibrary{"KVXHeadPointer", "bGetKVXHeadPointerObj"};
inline constexpr DeviceLibraryNames kComputerAccessLibrary{"KVXComputerAccess",
                                                           "bGetComputerAccess"};
inline constexpr DeviceLibraryNames kIRControllerLibrary{"KVXIRController", "bGetIRController"};
