// CRegistryStore: our registry, one hive per file, with keys named by
// backslash paths (compared without regard to case, as Windows does) and text
// values (the default value has the empty name). A store opened for writing
// holds the hive's lock until its end, so writers in several processes take
// turns; readers need none, since a hive is replaced in one rename.
//
// Not done here: value types other than text, security, change notification,
// volatile keys. Hives: the current user's (HKEY_CURRENT_USER) and the
// machine's (HKEY_LOCAL_MACHINE); their files lie below $KIRAVO_REGISTRY_ROOT
// when that is set, else in ~/.config/Marlox/Registry/ and /etc/Marlox/Registry/.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::com {

enum class RegistryHive
{
    CurrentUser,
    LocalMachine,
};

std::string RegistryHiveFile(RegistryHive hive);

// The classes root inside each hive: HKEY_CURRENT_USER\Software\Classes and
// HKEY_LOCAL_MACHINE\Software\Classes.
inline constexpr char kClassesRoot[] = "Software\\Classes";

class CRegistryStore
{
public:
    CRegistryStore() = default;
    CRegistryStore(const CRegistryStore&) = delete;
    CRegistryStore& operator=(const CRegistryStore&) = delete;
    ~CRegistryStore();

    // Reads the hive file; a missing file is an empty hive. For writing, the
    // folder is made and the hive locked first. False when the file cannot be
    // locked or read, or is not a hive.
    bool Open(RegistryHive hive, bool forWriting);
    bool Open(const std::string& file, bool forWriting);
    // Writes the hive back (a new file renamed over the old one); false when
    // it cannot. Only for a store opened for writing.
    bool Save();

    bool KeyExists(const std::string& path) const;
    // Makes the key and every missing parent.
    void CreateKey(const std::string& path);
    // Removes the key, its values and every key below it; false when absent.
    bool DeleteTree(const std::string& path);
    // Makes the key when needed.
    void SetValue(const std::string& path, const std::string& name, const std::string& value);
    std::optional<std::string> GetValue(const std::string& path, const std::string& name) const;
    // Names of the keys directly below `path`, as written.
    std::vector<std::string> SubKeys(const std::string& path) const;

private:
    struct Key
    {
        std::string path;                                         // as first written
        std::map<std::string, std::pair<std::string, std::string>> values; // folded name -> (name, value)
    };

    bool Load();

    std::map<std::string, Key> m_keys; // folded path -> key
    std::string m_file;
    int m_lockFd = -1;
    bool m_writable = false;
};

} // namespace platform::com
