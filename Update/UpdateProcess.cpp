// StartProcess and StartProcessAndWait over the platform's process start.
#include "Update/UpdateProcess.h"

#include "client/core/TextHelpers.h"
#include "platform/Process.h"

bool StartProcess(const std::wstring& commandLine, const std::wstring& program)
{
    return platform::StartProcess(WideToUtf8String(program), WideToUtf8String(commandLine)) > 0;
}

bool StartProcessAndWait(const std::wstring& commandLine, const std::wstring& program,
                         const std::atomic<bool>* stop)
{
    int64_t process = platform::StartProcess(WideToUtf8String(program), WideToUtf8String(commandLine));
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
