// A shared library that links its own copy of the media log, as Lensio and
// Tunvex do; two builds of it show that their log states stay apart.
#include "media/common/MediaLog.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT bool Probe_Open()
{
    return OpenMediaLog(KIRAVO_PROBE_NAME);
}

PROBE_EXPORT int Probe_Write(const char* text)
{
    return WriteMediaLog("%s", text);
}

PROBE_EXPORT void Probe_Close()
{
    CloseMediaLog();
}
