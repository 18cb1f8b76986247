// Paths, names and the write seam of the transfer engines.
#include "client/filetrans/FileTransPaths.h"

#include "client/core/TextHelpers.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds names and paths for transfers, and sends file calls through a replaceable table. Wide
// paths become UTF-8 just before a system call. WriteAllAt goes through g_fileTransOps, while
// OpenFileToSend and the two path checks call the system directly. This wrapper gives the variadic
// open the fixed signature the table needs.
int SystemOpen(const char* path, int flags, mode_t mode)
{
    return open(path, flags | O_CLOEXEC, mode);
}

} // namespace

FileTransFileOps SystemFileTransOps()
{
    return FileTransFileOps{&SystemOpen, &close, &pread, &pwrite, &ftruncate, &fstat, &stat, &rename, &unlink};
}

FileTransFileOps g_fileTransOps = SystemFileTransOps();

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == L'/')
        return folder + name;
    return folder + L'/' + name;
}

std::wstring FileIdText(int64_t fileId)
{
    return std::to_wstring(fileId);
}

std::string PathToUtf8(const std::wstring& path)
{
    return WideToUtf8String(path);
}

std::string CutUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text is longer than maxBytes here, so text[cut] exists. With "aé" (3 bytes) and a limit of
    // 2, text[2] is a continuation byte, so cut drops to 1 and "a" remains.
    size_t cut = maxBytes;
    // Step back over continuation bytes so the cut lands on a character start.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::string FileNameForDescriptor(const std::wstring& path)
{
    size_t slash = path.rfind(L'/');
    std::wstring base = (slash != std::wstring::npos && slash != 0) ? path.substr(slash + 1) : path;
    std::string name = WideToUtf8String(base);
    constexpr size_t kMax = 63;
    if (name.size() <= kMax)
        return name;
    size_t dot = name.rfind('.');
    // The extension length counts the dot. At 63 bytes or more it leaves no room for a stem, so
    // the name is cut plainly. Otherwise a 70-byte name ending in ".txt" keeps up to 59 stem bytes
    // plus 4.
    if (dot == std::string::npos || name.size() - dot >= kMax)
        return CutUtf8(name, kMax);
    std::string ext = name.substr(dot);
    return CutUtf8(name.substr(0, dot), kMax - ext.size()) + ext;
}

bool OpenFileToSend(const std::wstring& path, int& fd, int64_t& size)
{
    fd = open(PathToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = st.st_size;
    return true;
}

bool IsRegularFileW(const std::wstring& path)
{
    struct stat st {};
    return stat(PathToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectoryW(const std::wstring& path)
{
    std::wstring trimmed = path;
    // Stops at one character so that the root "/" survives.
    while (trimmed.size() > 1 && trimmed.back() == L'/')
        trimmed.pop_back();
    struct stat st {};
    return !trimmed.empty() && stat(PathToUtf8(trimmed).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAllAt(int fd, const void* buf, size_t len, int64_t offset)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = g_fileTransOps.m_pwrite(fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 with bytes still to write counts as failure, otherwise the loop could spin
        // forever. A short write just moves on to the rest.
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}
