// Starting other programs, the way the suite's programs start each other: a
// program path and a command line that begins with one blank. On Linux the
// text after that blank reaches the new program as its one argument (none
// when it is empty), so the program reads back the same line by putting one
// blank before its first argument.
//
// Not done here: handle inheritance, start-up information, killing a process.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The started process, or -1 when it could not be started.
int64_t StartProcess(const std::string& program, const std::string& commandLine);

enum class ProcessWait
{
    kEnded,    // the process ended; *exitCode holds its code (128 + signal when killed)
    kRunning,  // still running after the time
    kFailed,   // not a child of this process, or already reaped
};
// Waits up to timeoutMs for a process that StartProcess made.
ProcessWait WaitForProcess(int64_t process, uint32_t timeoutMs, int* exitCode);

} // namespace platform
