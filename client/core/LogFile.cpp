// CLogFile: the client's text log.
#include "client/core/LogFile.h"

#include "client/core/AppFolders.h"
#include "client/core/TextHelpers.h"
#include "platform/CrashHandler.h"
#include "platform/Folders.h"

#include <cstdarg>
#include <ctime>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Keeps one text log that a single process writes at a time. GetInstance creates the log on first
// use, and the constructor opens and locks the file, first moving an oversized log's content to a
// backup. WriteLine serves normal code under a mutex, while WriteLineSignalSafe avoids both the
// mutex and stdio and writes straight to the descriptor in m_fd. If the file could not be opened
// or locked, both return without writing.
constexpr char kTimeFormat[] = "%m/%d %H:%M:%S : ";

// Only the first opener may write; another process that opens the same log
// (a second instance before it finds the first) gets no log at all.
FILE* OpenLocked(const std::string& path, const char* mode)
{
    FILE* f = fopen(path.c_str(), mode);
    if (!f)
        return nullptr;
    // LOCK_NB makes a second opener fail at once instead of waiting. The lock lasts as long as the
    // descriptor is open, so m_file is kept open until the destructor.
    if (flock(fileno(f), LOCK_EX | LOCK_NB) != 0) {
        fclose(f);
        return nullptr;
    }
    return f;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

} // namespace

CLogFile::TruncateFn CLogFile::s_truncate = &ftruncate;

std::wstring GetLogFolder()
{
    return GetDataFolder() + L"Log/";
}

CLogFile& CLogFile::GetInstance()
{
    static CLogFile log([] {
        std::wstring folder = GetLogFolder();
        // Must come before the constructor runs, since fopen creates a missing file but no
        // folders.
        platform::CreateDirectories(WideToUtf8String(folder));
        return folder + L"log.txt";
    }());
    return log;
}

CLogFile::CLogFile(const std::wstring& path) : m_path(path)
{
    Open();
}

CLogFile::~CLogFile()
{
    std::lock_guard guard(m_lock);
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
    m_fd = -1;
}

void CLogFile::Open()
{
    if (m_file)
        return;
    std::string path = WideToUtf8String(m_path);
    m_file = OpenLocked(path, "a");
    if (!m_file)
        return;
    // The starting position of a stream opened with "a" is not the same everywhere, so seek to the
    // end before ftell measures the size.
    fseek(m_file, 0, SEEK_END);
    if (ftell(m_file) > kRotateAbove) {
        std::string backup = path;
        size_t at = backup.rfind("log.txt");
        // The 7 is the length of "log.txt", so "Log/log.txt" is backed up as "Log/log_bak.txt"; a
        // path without that name just gets ".bak".
        backup = at == std::string::npos ? backup + ".bak" : backup.replace(at, 7, "log_bak.txt");
        unlink(backup.c_str());
        CopyFile(path, backup);
        // Emptied through the descriptor that holds the lock, never by a fresh
        // open: between a close and a reopen another process could take the
        // log, and its lines would be cut.
        s_truncate(fileno(m_file), 0);
    }
    // Set last, so WriteLineSignalSafe stays silent until the file is open and any rotation is
    // done.
    m_fd = fileno(m_file);
}

void CLogFile::Write(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring message = FormatWideV(format, args);
    va_end(args);
    WriteLine(message);
}

void CLogFile::WriteLine(const std::wstring& message)
{
    std::string line;
    {
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        char prefix[64];
        size_t n = strftime(prefix, sizeof prefix, kTimeFormat, &local);
        line.assign(prefix, n);
    }
    line += WideToUtf8String(message);
    line += '\n';

    std::lock_guard guard(m_lock);
    if (!m_file)
        return;
    fseek(m_file, 0, SEEK_END);
    fwrite(line.data(), 1, line.size(), m_file);
    // Flushed after each line so that a crash loses nothing in the stdio buffer and lines written
    // through the descriptor keep their order.
    fflush(m_file);
}

void CLogFile::WriteLineSignalSafe(const char* message)
{
    int fd = m_fd;
    if (fd < 0 || !message)
        return;
    char prefix[64];
    size_t n = platform::FormatSafeTime(prefix, sizeof prefix, kTimeFormat, platform::SignalSafeLocalTime());
    size_t len = 0;
    while (message[len])
        ++len;
    // Written in three parts, so no buffer limits the message length; append mode puts each part
    // at the end of the file.
    ssize_t ignored = write(fd, prefix, n);
    ignored = write(fd, message, len);
    ignored = write(fd, "\n", 1);
    (void)ignored;
}
