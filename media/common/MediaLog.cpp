// The media libraries' log writer: open with trim and banner, locked writes.
#include "media/common/MediaLog.h"

#include "platform/Folders.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

constexpr long kTrimAbove = 2048;     // bytes: a longer old log starts afresh
constexpr size_t kFormatBuffer = 1024; // at most 1,023 characters a line

// One per library: every symbol of this module is hidden in the shared objects.
std::mutex g_lock;
FILE* g_file = nullptr;

bool IsPlainName(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\' || (p == name && *p == '.'))
            return false;
    }
    return true;
}

void WriteBanner(const char* name)
{
    // Build time then build date ("hh:mm:ss", "Mmm dd yyyy"), as the compiler gives them.
    fprintf(g_file, "--%s buildtime = %s: %s\r\n", name, __TIME__, __DATE__);
}

} // namespace

std::string MediaLogPath(const char* libraryName)
{
    return platform::CommonAppDataFolder() + "Marlox/Kiravo/Log/" + (libraryName ? libraryName : "") + ".log";
}

bool OpenMediaLog(const char* libraryName)
{
    if (!IsPlainName(libraryName))
        return false;
    std::lock_guard guard(g_lock);
    if (g_file) {
        WriteBanner(libraryName);
        return true;
    }
    std::string path = MediaLogPath(libraryName);
    platform::CreateDirectories(path.substr(0, path.rfind('/')));
    if (FILE* old = fopen(path.c_str(), "a")) {
        fseek(old, 0, SEEK_END);
        long size = ftell(old);
        fclose(old);
        if (size > kTrimAbove)
            unlink(path.c_str());
    }
    g_file = fopen(path.c_str(), "a");
    if (!g_file)
        return false;
    WriteBanner(libraryName);
    return true;
}

void CloseMediaLog()
{
    std::lock_guard guard(g_lock);
    if (g_file)
        fclose(g_file);
    g_file = nullptr;
}

bool IsMediaLogOpen()
{
    std::lock_guard guard(g_lock);
    return g_file != nullptr;
}

int WriteMediaLog(const char* format, ...)
{
    if (!format)
        return 0;
    char text[kFormatBuffer];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    size_t length = strlen(text);
    std::lock_guard guard(g_lock);
    if (!g_file)
        return 0;
    return static_cast<int>(fwrite(text, 1, length, g_file));
}
