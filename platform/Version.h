// File version of the running program. A program that links a version
// resource (kiravo_add_version_resource) has one; anything else has none.
#pragma once

#include <cstdint>

extern "C" {
struct KiravoVersionResource
{
    uint16_t parts[4]; // major, minor, patch, build
};

// Defined only by programs that carry a version resource.
const KiravoVersionResource* KiravoGetVersionResource() __attribute__((weak));
}

namespace platform {

// Fills the four words of the program's file version; false when it has none.
bool GetProgramFileVersion(uint16_t parts[4]);

} // namespace platform
