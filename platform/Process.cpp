// Process start and wait on posix_spawn and waitpid.
#include "platform/Process.h"

#include "platform/Sync.h"

#include <algorithm>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

// Starts child programs with posix_spawn and polls for their end with waitpid. StartProcess hands
// back the child's pid as a plain integer, which WaitForProcess takes. A wait that reports the end
// has also reaped the child, so the same number must not be waited on again.
extern char** environ;

namespace platform {

int64_t StartProcess(const std::string& program, const std::string& commandLine)
{
    if (program.empty())
        return -1;
    std::string path = program;
    // Drops one leading blank and splits nothing: " -x y" reaches the program as the single
    // argument "-x y".
    std::string argument = (!commandLine.empty() && commandLine[0] == ' ') ? commandLine.substr(1) : commandLine;
    char* argv[3] = {path.data(), argument.empty() ? nullptr : argument.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn reports a missing or non-executable program as its result.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

ProcessWait WaitForProcess(int64_t process, uint32_t timeoutMs, int* exitCode)
{
    if (process <= 0)
        return ProcessWait::kFailed;
    uint32_t start = GetTickCount();
    for (;;) {
        int status = 0;
        pid_t got = waitpid(static_cast<pid_t>(process), &status, WNOHANG);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ProcessWait::kFailed;
        if (got > 0) {
            if (exitCode)
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return ProcessWait::kEnded;
        }
        // Unsigned subtraction stays right when the tick count wraps: start 0xFFFFFFF0 and now
        // 0x10 give 32 ms.
        uint32_t waited = GetTickCount() - start;
        // Tested after waitpid, so a timeout of 0 still polls once.
        if (waited >= timeoutMs)
            return ProcessWait::kRunning;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(10, timeoutMs - waited)));
    }
}

} // namespace platform
