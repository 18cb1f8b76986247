// CPrivateFolder: a folder of one updater run inside the shared temporary
// folder, made by mkdtemp (mode 0700) and checked to be this user's before
// anything goes in. Every file in it is created new (O_EXCL, mode 0600). The
// folder is locked (flock) while a run uses it, so a later start removes only
// folders that no run uses any more.
#pragma once

#include <memory>
#include <string>

class CPrivateFolder
{
public:
    // Names of the folders: this prefix and six characters of mkdtemp.
    static constexpr const char* kPrefix = "Kiravo-Update.";

    // Removes the folder with what it holds, unless it was handed on.
    ~CPrivateFolder();
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    // A new locked folder in tempFolder (ending in '/'); null and `why` set
    // when it cannot be made or is not private.
    static std::unique_ptr<CPrivateFolder> Create(const std::string& tempFolder, std::string* why = nullptr);
    // The folder a copy of the updater runs from, when it is one of ours: a
    // folder with the prefix right inside tempFolder, owned by this user, mode
    // 0700, no link. Its lock came with the copy's start.
    static std::unique_ptr<CPrivateFolder> Adopt(const std::string& folder, const std::string& tempFolder);
    // Removes every folder with the prefix in tempFolder that is this user's,
    // mode 0700 and not locked: what runs that ended early left behind.
    static void RemoveStale(const std::string& tempFolder);

    // A new file in the folder, opened for reading and writing (close-on-exec,
    // never through a link); -1 when the name exists or cannot be made.
    int CreateFile(const std::string& name) const;
    // The folder, ending in '/'.
    const std::string& Path() const { return m_path; }
    // The descriptor that holds the lock, for a program that takes the folder on.
    int LockDescriptor() const { return m_dir; }
    // The folder stays on disk: the program it was handed to removes it.
    void HandOn() { m_handedOn = true; }

private:
    CPrivateFolder(std::string path, int dir) : m_path(std::move(path)), m_dir(dir) {}

    std::string m_path;
    int m_dir = -1;
    bool m_handedOn = false;
};
