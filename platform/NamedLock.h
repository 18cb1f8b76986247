// A named lock that lives as long as the process: the stand-in for a named
// mutex used as a single-instance guard. It is an exclusive flock on a file,
// so the system releases it when the process ends, also on a crash.
#pragma once

#include <string>

namespace platform {

enum class NamedLockResult
{
    kAcquired,     // this process holds it now
    kHeldElsewhere, // another process holds it
    kFailed,       // the lock file could not be opened
};

// The lock is never released by the process itself; the descriptor is kept
// open, closed on exec, so programs started later do not inherit it.
NamedLockResult AcquireProcessLock(const std::string& lockFilePath);

} // namespace platform
