// Fuzzes the reader of the installer's signed statement and its check: any
// text, parsed, checked against the built-in key and streamed through.
#include "Update/InstallerSignature.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    CInstallerSignature signature;
    if (!signature.Parse(text)) {
        if (signature.IsSignedByBuiltInKey() || signature.Begin())
            __builtin_trap(); // nothing from a refused text
        return 0;
    }
    if (size > CInstallerSignature::kMaxBytes || signature.GetLength() == 0)
        __builtin_trap();
    signature.IsSignedByBuiltInKey();
    if (signature.Begin()) {
        signature.Add(data, size);
        signature.Matches();
    }
    CInstallerSignature::Version version{};
    CInstallerSignature::ParseVersion(text, version);
    return 0;
}
