// The updater's process starts: its temporary copy, the installer and the
// client. The command line begins with one blank (platform/Process.h).
#pragma once

#include <atomic>
#include <string>

// Starts the program without waiting; false when it could not be started
// (also for an empty program path).
bool StartProcess(const std::wstring& commandLine, const std::wstring& program);

// Starts the program and waits for its end, asking `stop` every 100 ms. True
// only when it started and ended with exit code 0; false when it could not
// start, failed, or the wait was stopped (the program then goes on running).
bool StartProcessAndWait(const std::wstring& commandLine, const std::wstring& program,
                         const std::atomic<bool>* stop = nullptr);
