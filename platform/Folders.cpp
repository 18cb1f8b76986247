// Program and data folders on Linux.
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Finds the program and data folders and creates or checks paths, asking the system afresh on each
// call. The data folder comes from the first usable source in a fixed order, and this helper gives
// it exactly one added '/' when none is there.
std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

} // namespace

std::string ProgramFolder()
{
    std::string buf(4096, '\0');
    // readlink adds no terminator; the returned length sets the size.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "./";
    buf.resize(static_cast<size_t>(n));
    size_t slash = buf.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return buf.substr(0, slash + 1);
}

std::string CommonAppDataFolder()
{
    if (const char* root = std::getenv("KIRAVO_DATA_ROOT"); root && *root)
        return WithSlash(root);
    // A relative value is ignored and the home folder is used instead.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
        return WithSlash(xdg);
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/tmp";
    }
    return WithSlash(std::string(home) + "/.local/share");
}

bool CreateDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Takes one more component each round: "/a/b/" makes "/a", then "/a/b", and stops at the
        // trailing slash.
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        if (!partial.empty() && partial != "/" && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        pos = next;
        if (pos != std::string::npos && pos + 1 >= path.size())
            break;
    }
    // EEXIST is also reported for a plain file, so the final check insists on a folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace platform
