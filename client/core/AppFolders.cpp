// Folder caches, file version and time formatting.
#include "client/core/AppFolders.h"

#include "client/core/TextHelpers.h"
#include "platform/Folders.h"
#include "platform/Version.h"

#include <ctime>
#include <cwchar>

// Supplies the program's folders, file version and local times as wide strings, converting the
// platform layer's UTF-8 paths. Each folder getter builds a static string on its first call and
// then returns a reference to that same string, which stays valid while the program runs.
const std::wstring& GetExeFolder()
{
    static const std::wstring folder = Utf8ToWideString(platform::ProgramFolder());
    return folder;
}

const std::wstring& GetDataFolder()
{
    static const std::wstring folder = [] {
        std::string path = platform::CommonAppDataFolder() + "Marlox/Kiravo/";
        platform::CreateDirectories(path);
        return Utf8ToWideString(path);
    }();
    return folder;
}

std::wstring GetFileVersionString()
{
    uint16_t parts[4];
    if (!platform::GetProgramFileVersion(parts))
        return {};
    return FormatWide(L"%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
}

std::wstring FormatTime64(const wchar_t* format, int64_t time)
{
    if (!format)
        return {};
    time_t t = static_cast<time_t>(time);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return {};
    wchar_t buf[128];
    // wcsftime returns 0 both when the text and its terminator do not fit in 128 characters and
    // when the format yields no text.
    size_t n = wcsftime(buf, 128, format, &local);
    if (n == 0)
        return {};
    return std::wstring(buf, n);
}

int64_t GetTime64Now()
{
    return static_cast<int64_t>(time(nullptr));
}
