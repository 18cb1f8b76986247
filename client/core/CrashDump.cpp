// CrashDumpFilter: writes the crash report and one log line, signal-safely.
#include "client/core/CrashDump.h"

#include "client/core/AppFolders.h"
#include "client/core/LogFile.h"
#include "client/core/TextHelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gathers what a crash handler needs while the process is still healthy, then uses it inside the
// signal. InstallCrashDumpFilter fills the three globals below and registers the filter last, so
// the filter finds them set. CrashDumpFilter only reads them and builds its texts in stack
// buffers, because allocating or locking in a signal handler can deadlock.
char g_dumpFolder[1024];
char g_version[64];
CLogFile* g_log = nullptr;

void AppendNumber(char* out, size_t cap, unsigned value)
{
    char digits[16];
    int n = 0;
    // Digits come out lowest first and are copied backwards: 105 is stored as 5, 0, 1 and appended
    // as "105". The do-while gives 0 its one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < 15);
    size_t len = strlen(out);
    while (n > 0 && len + 1 < cap)
        out[len++] = digits[--n];
    out[len] = '\0';
}

} // namespace

long CrashDumpFilter(const platform::CrashInfo* info)
{
    // An existing folder only makes mkdir fail, which is fine; any other failure shows up in open
    // below.
    mkdir(g_dumpFolder, 0755);
    char name[64];
    platform::FormatSafeTime(name, sizeof name, "%m-%d %H-%M-%S.dmp", platform::SignalSafeLocalTime());
    char path[sizeof g_dumpFolder + sizeof name];
    path[0] = '\0';
    strncat(path, g_dumpFolder, sizeof path - 1);
    strncat(path, name, sizeof path - strlen(path) - 1);

    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        platform::CrashInfo empty;
        int err = platform::WriteCrashReport(fd, info ? *info : empty, "KiravoM", g_version);
        if (g_log) {
            if (err == 0) {
                g_log->WriteLineSignalSafe("Infor : 写入dump文件成功");
            } else {
                char line[96] = "Error : 写入dump文件失败，错误码为";
                AppendNumber(line, sizeof line, static_cast<unsigned>(err));
                g_log->WriteLineSignalSafe(line);
            }
        }
        close(fd);
    } else if (g_log) {
        // Saved before the calls below can change errno.
        unsigned err = static_cast<unsigned>(errno);
        char line[sizeof path + 128] = "Error : 创建dump文件失败，路径为";
        strncat(line, path, sizeof line - strlen(line) - 1);
        strncat(line, ",错误码为", sizeof line - strlen(line) - 1);
        AppendNumber(line, sizeof line, err);
        g_log->WriteLineSignalSafe(line);
    }
    return 1;
}

bool InstallCrashDumpFilter()
{
    std::string folder = WideToUtf8String(GetDataFolder() + L"Dump/");
    snprintf(g_dumpFolder, sizeof g_dumpFolder, "%s", folder.c_str());
    snprintf(g_version, sizeof g_version, "%s", WideToUtf8String(GetFileVersionString()).c_str());
    // Fetching the instance here constructs the log now, so the filter never has to.
    g_log = &CLogFile::GetInstance();
    return platform::InstallCrashFilter(&CrashDumpFilter);
}
