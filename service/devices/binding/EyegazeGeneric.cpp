#include "EyegazeGeneric.h"

namespace devices {

void* EyegazeGeneric::GetData() {
    // Shared by every generic object; nobody is expected to write to it.
    alignas(16) static unsigned char s_data[kDataSize] = {};
    return s_data;
}

}  // namespace devices
