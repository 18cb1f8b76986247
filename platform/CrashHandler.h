// Fatal-signal handling: the stand-in for an unhandled-exception filter and a
// minidump writer. The filter runs on the faulting thread inside a signal
// handler, so everything it calls must be async-signal-safe; the helpers
// below are.
//
// Not done here: a Windows minidump. A crash report is a text file with the
// signal, the faulting address and instruction, the program version, a
// backtrace of the faulting thread and the process's memory map, which is
// what a reader needs to find the fault with addr2line or gdb.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct CrashInfo
{
    int signal = 0;
    int code = 0;              // si_code
    const void* address = nullptr; // si_addr: the faulting address
    const void* pc = nullptr;  // faulting instruction, when the context tells it
    void* context = nullptr;   // the ucontext_t of the handler
};

// Called once for the first fatal signal of the process; its result is
// ignored and the process then ends with the signal's default action.
using CrashFilter = long (*)(const CrashInfo* info);

// Installs the filter for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGSYS,
// on an alternate stack for the calling thread; every other thread brings its
// own (platform/SignalStack.h), or a stack overflow there ends the process
// without a report. Also takes the local time
// offset used by SignalSafeLocalTime. Null passes the handlers back to the system.
bool InstallCrashFilter(CrashFilter filter);

// Local broken-down time now, from the UTC offset taken at install time.
struct SafeTime
{
    int year, month, day, hour, minute, second; // month 1..12
};
SafeTime SignalSafeLocalTime();

// Formats the time with the conversions %Y %m %d %H %M %S and %%, and copies
// other characters; always terminates the buffer. Returns the length.
size_t FormatSafeTime(char* out, size_t cap, const char* format, const SafeTime& t);

// Writes the crash report to the open descriptor; 0 or an errno value.
int WriteCrashReport(int fd, const CrashInfo& info, const char* programName, const char* version);

} // namespace platform
