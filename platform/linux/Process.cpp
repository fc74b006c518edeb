#include "platform/Process.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

int NiceLevelOf(PriorityClass priorityClass) {
    switch (priorityClass) {
        case PriorityClass::Idle:
            return 19;
        case PriorityClass::BelowNormal:
            return 5;
        case PriorityClass::Normal:
            return 0;
        case PriorityClass::AboveNormal:
            return -5;
        case PriorityClass::High:
            return -10;
        case PriorityClass::Realtime:
            return -20;
    }
    return 0;
}

bool SetPriorityClass(PriorityClass priorityClass) {
    if (priorityClass == PriorityClass::Realtime) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        return sched_setscheduler(0, SCHED_RR, &param) == 0;
    }
    sched_param param{};
    if (sched_setscheduler(0, SCHED_OTHER, &param) != 0) return false;
    return setpriority(PRIO_PROCESS, 0, NiceLevelOf(priorityClass)) == 0;
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string GetEnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace platform
