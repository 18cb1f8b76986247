// The client's log "Log/log.txt" under the data folder: one line per call,
// "%m/%d %H:%M:%S : " local time then the UTF-8 message, flushed at once.
// A log over 3 MiB is copied to "log_bak.txt" and emptied when it is opened;
// the log is locked (flock) by its one writer before anything is emptied.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <sys/types.h>

class CLogFile
{
public:
    static CLogFile& GetInstance();

    // Opens (or creates) the log at this path; the folder must exist.
    explicit CLogFile(const std::wstring& path);
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Wide printf-style format in the suite's rules (see FormatWide).
    void Write(const wchar_t* format, ...);
    void WriteLine(const std::wstring& message);

    // For a fatal-signal handler: writes a line with plain system calls, no
    // lock and no allocation. The message is UTF-8.
    void WriteLineSignalSafe(const char* message);

    bool IsOpen() const { return m_file != nullptr; }
    const std::wstring& GetPath() const { return m_path; }

    static constexpr long kRotateAbove = 0x2FFFFF; // bytes

    // Seam for tests: the call that empties the log after its backup, made
    // while the log's lock is held.
    using TruncateFn = int (*)(int fd, off_t length);
    static TruncateFn s_truncate;

private:
    void Open();

    std::mutex m_lock;
    FILE* m_file = nullptr;
    int m_fd = -1;
    std::wstring m_path;
};

// Default folder of the log: the data folder + "Log/".
std::wstring GetLogFolder();
