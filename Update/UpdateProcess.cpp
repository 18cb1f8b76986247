// StartProcess and StartProcessAndWait over the platform's process start;
// StartProgramFile on fork and fexecve.
#include "Update/UpdateProcess.h"

#include "client/core/TextHelpers.h"
#include "platform/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

bool StartProcess(const std::wstring& commandLine, const std::wstring& program)
{
    return platform::StartProcess(WideToUtf8String(program), WideToUtf8String(commandLine)) > 0;
}

bool WaitForProgram(int64_t process, const std::atomic<bool>* stop)
{
    if (process <= 0)
        return false;
    for (;;) {
        int exitCode = -1;
        platform::ProcessWait wait = platform::WaitForProcess(process, 100, &exitCode);
        if (wait == platform::ProcessWait::kEnded)
            return exitCode == 0;
        if (wait == platform::ProcessWait::kFailed || (stop && stop->load()))
            return false;
    }
}

bool StartProcessAndWait(const std::wstring& commandLine, const std::wstring& program,
                         const std::atomic<bool>* stop)
{
    return WaitForProgram(platform::StartProcess(WideToUtf8String(program), WideToUtf8String(commandLine)), stop);
}

int ReopenReadOnly(int fd)
{
    return open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int64_t StartProgramFile(int fd, const std::wstring& commandLine, std::initializer_list<int> keep, int* error)
{
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::string line = WideToUtf8String(commandLine);
    std::string argument = (!line.empty() && line[0] == ' ') ? line.substr(1) : line;
    std::string name = "/proc/self/fd/" + std::to_string(fd); // what the program sees as its name
    char* argv[3] = {name.data(), argument.empty() ? nullptr : argument.data(), nullptr};
    std::vector<int> inherit(keep);
    inherit.push_back(fd); // a script's interpreter opens it by its /dev/fd name

    // The child reports a failed exec through this pipe; it closes unseen on success.
    int report[2];
    if (fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
        if (error)
            *error = fd < 0 ? EBADF : errno;
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        for (int keepFd : inherit)
            fcntl(keepFd, F_SETFD, 0);
        fexecve(fd, argv, environ);
        int failure = errno;
        ssize_t ignored = write(report[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        if (error)
            *error = errno;
        close(report[0]);
        return -1;
    }
    int failure = 0;
    ssize_t got;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (error)
            *error = failure;
        return -1;
    }
    return pid;
}
