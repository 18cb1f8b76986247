// Reads the version resource linked into the running program, if any.
#include "platform/Version.h"

namespace platform {

bool GetProgramFileVersion(uint16_t parts[4])
{
    if (!KiravoGetVersionResource)
        return false;
    const KiravoVersionResource* res = KiravoGetVersionResource();
    if (!res)
        return false;
    for (int i = 0; i < 4; ++i)
        parts[i] = res->parts[i];
    return true;
}

} // namespace platform
