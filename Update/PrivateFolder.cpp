// CPrivateFolder on mkdtemp, openat and flock.
#include "Update/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder that only this user can enter, reached without a link.
bool IsOwnPrivateFolder(int dir)
{
    struct stat st{};
    // The mask includes the setuid, setgid and sticky bits, so mode 02700 fails as well. Asking
    // the descriptor and not a path ties the answer to the very folder that is used afterwards.
    return fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

// Removes the entries of an open folder (files and links, never what a link
// names), then the folder itself by its name in `parent`.
void RemoveFolder(int dir, int parent, const std::string& name)
{
    // closedir closes the descriptor that fdopendir took over, so the listing gets a duplicate and
    // `dir` stays usable for unlinkat, with its lock still held.
    int list = dup(dir);
    DIR* d = list >= 0 ? fdopendir(list) : nullptr;
    if (!d && list >= 0)
        close(list);
    // Names are gathered first so that deleting does not disturb the running readdir.
    std::vector<std::string> names;
    if (d) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    for (const std::string& entry : names)
        unlinkat(dir, entry.c_str(), 0);
    // Works only on an empty folder: a subfolder is not removed by the loop above, and then this
    // folder stays too.
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

std::string NameOf(const std::string& folder)
{
    // Trailing slashes go first: "/tmp/x/" gives "x" here and "/tmp/" in ParentOf.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentOf(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    // Device and inode together identify a folder, so two spellings of one path count as equal.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

CPrivateFolder::~CPrivateFolder()
{
    if (m_dir < 0)
        return;
    // After HandOn only this process's descriptor is closed. The started program inherited another
    // one for the same lock, so the folder stays locked for it.
    if (!m_handedOn) {
        int parent = open(ParentOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0) {
            RemoveFolder(m_dir, parent, NameOf(m_path));
            close(parent);
        }
    }
    close(m_dir);
}

std::unique_ptr<CPrivateFolder> CPrivateFolder::Create(const std::string& tempFolder, std::string* why)
{
    auto fail = [why](const char* what) {
        // Reads errno, so nothing between the failed call and `fail` may change it.
        if (why)
            *why = std::string(what) + ": " + std::strerror(errno);
        return nullptr;
    };
    // mkdtemp replaces the six X in place; from then on `pattern` is the real path.
    std::string pattern = tempFolder + kPrefix + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        return fail("cannot make a folder in the temporary folder");
    int dir = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return fail("cannot open the new folder");
    fchmod(dir, 0700); // whatever the umask made of it
    if (!IsOwnPrivateFolder(dir) || flock(dir, LOCK_EX | LOCK_NB) != 0) {
        // Set by hand because IsOwnPrivateFolder can refuse without any call having failed, which
        // would leave an unrelated errno for the message.
        errno = EPERM;
        close(dir);
        return fail("the new folder is not private");
    }
    // From here the object owns `dir`, and its destructor removes the folder.
    return std::unique_ptr<CPrivateFolder>(new CPrivateFolder(pattern + "/", dir));
}

std::unique_ptr<CPrivateFolder> CPrivateFolder::Adopt(const std::string& folder, const std::string& tempFolder)
{
    if (NameOf(folder).rfind(kPrefix, 0) != 0 || !SameFile(ParentOf(folder), tempFolder))
        return nullptr;
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return nullptr;
    // No flock here: this is a separate open of the folder, so a lock request through it would
    // collide with the lock the process inherited.
    if (!IsOwnPrivateFolder(dir)) {
        close(dir);
        return nullptr;
    }
    std::string path = folder;
    // back() needs a non-empty string; the prefix test above has ensured that.
    if (path.back() != '/')
        path.push_back('/');
    return std::unique_ptr<CPrivateFolder>(new CPrivateFolder(path, dir));
}

void CPrivateFolder::RemoveStale(const std::string& tempFolder)
{
    int parent = open(tempFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    std::vector<std::string> candidates;
    int list = dup(parent);
    if (DIR* d = list >= 0 ? fdopendir(list) : nullptr) {
        while (dirent* e = readdir(d)) {
            if (std::strncmp(e->d_name, kPrefix, std::strlen(kPrefix)) == 0)
                candidates.emplace_back(e->d_name);
        }
        closedir(d);
    } else if (list >= 0) {
        close(list);
    }
    for (const std::string& name : candidates) {
        // Opened relative to `parent`, the same folder that was listed and that RemoveFolder
        // deletes from.
        int dir = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            continue;
        // Another user's folder, a folder of some other kind, or one a run
        // still uses, stays.
        if (IsOwnPrivateFolder(dir) && flock(dir, LOCK_EX | LOCK_NB) == 0)
            RemoveFolder(dir, parent, name);
        // Also gives up the lock if it was taken above.
        close(dir);
    }
    close(parent);
}

int CPrivateFolder::CreateFile(const std::string& name) const
{
    // The name must be a single path component, so that the file lands directly in this folder.
    if (m_dir < 0 || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return -1;
    // O_EXCL makes an existing name fail instead of being reused. The caller owns the returned
    // descriptor and closes it.
    return openat(m_dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}
