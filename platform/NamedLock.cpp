// Single-instance lock on flock(2).
#include "platform/NamedLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

NamedLockResult AcquireProcessLock(const std::string& lockFilePath)
{
    int fd = open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return NamedLockResult::kFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return NamedLockResult::kAcquired; // fd stays open for the life of the process
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? NamedLockResult::kHeldElsewhere : NamedLockResult::kFailed;
}

} // namespace platform
