// The updater's process starts: its temporary copy, the installer and the
// client. The command line begins with one blank (platform/Process.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// Starts the program without waiting; false when it could not be started
// (also for an empty program path).
bool StartProcess(const std::wstring& commandLine, const std::wstring& program);

// Starts the program and waits for its end, asking `stop` every 100 ms. True
// only when it started and ended with exit code 0; false when it could not
// start, failed, or the wait was stopped (the program then goes on running).
bool StartProcessAndWait(const std::wstring& commandLine, const std::wstring& program,
                         const std::atomic<bool>* stop = nullptr);

// Starts the program held open by `fd` (the very file that was written and
// checked, whatever its name now stands for). The descriptors in `keep` stay
// open in the new program. Returns the process, or -1 with the reason in
// *error (an errno value) when it could not be started.
int64_t StartProgramFile(int fd, const std::wstring& commandLine, std::initializer_list<int> keep = {},
                         int* error = nullptr);

// The file open for writing on `fd`, opened again read only through its
// descriptor (a file open for writing cannot be started); -1 on failure.
int ReopenReadOnly(int fd);

// Writes all `size` bytes to `fd`; false on a failed or empty write.
bool WriteAll(int fd, const void* data, size_t size);

// Waits for a started process as StartProcessAndWait does.
bool WaitForProgram(int64_t process, const std::atomic<bool>* stop = nullptr);
