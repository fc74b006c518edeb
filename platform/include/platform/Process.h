// The service's own process: its priority class, its id, its environment and the files it
// looks for.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Priority classes, with the values the service logs.
enum class PriorityClass : uint32_t {
    Idle = 0x40,
    BelowNormal = 0x4000,
    Normal = 0x20,
    AboveNormal = 0x8000,
    High = 0x80,
    Realtime = 0x100,
};

// Applies a priority class to the calling process (and the threads it starts later).
// Realtime is round-robin real-time scheduling; the others are nice levels.
// Returns false when the system refuses the change.
bool SetPriorityClass(PriorityClass priorityClass);

// The nice level a non-realtime class maps to.
int NiceLevelOf(PriorityClass priorityClass);

uint32_t CurrentProcessId();

bool FileExists(const std::string& path);

// Value of an environment variable; empty when unset.
std::string GetEnvironmentVariable(const char* name);

}  // namespace platform
