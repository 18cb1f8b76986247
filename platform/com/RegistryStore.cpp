// CRegistryStore on a text file per hive: a header line, then one line per
// key ("K", tab, path) followed by its values ("V", tab, name, tab, value);
// '%', tab and line ends inside a field are written as %25, %09, %0A, %0D.
#include "platform/com/RegistryStore.h"

#include "platform/BoundedFile.h"
#include "platform/Folders.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace platform::com {
namespace {

// Load compares the first line with this exactly, so changing it makes existing hive files
// unreadable.
constexpr char kHeader[] = "KiravoRegistry 1";
// A hive holds a few classes' keys.
constexpr size_t kMaxHiveBytes = 16u << 20;

// Lowers ASCII letters only and leaves other bytes alone. The length never changes, which SubKeys
// relies on when it cuts the original spelling at an offset found in the folded one.
std::string Fold(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Without leading and trailing backslashes.
std::string Trimmed(const std::string& path)
{
    size_t b = path.find_first_not_of('\\');
    if (b == std::string::npos)
        return {};
    size_t e = path.find_last_not_of('\\');
    return path.substr(b, e - b + 1);
}

// Keeps tabs and line ends out of the fields, since Load splits on them. The percent sign is
// escaped too, so that a text "%09" is stored as "%2509" and comes back as it was, not as a tab.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\n': out += "%0A"; break;
        case '\r': out += "%0D"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Accepts just the four codes Escape writes, with capital hex digits; "%0a" or a cut-off "%2" is
// refused, and Load then rejects the file.
bool Unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        std::string hex = text.substr(i + 1, 2);
        if (hex == "25")
            out->push_back('%');
        else if (hex == "09")
            out->push_back('\t');
        else if (hex == "0A")
            out->push_back('\n');
        else if (hex == "0D")
            out->push_back('\r');
        else
            return false;
        i += 2;
    }
    return true;
}

// A relative XDG_CONFIG_HOME is ignored. The result ends in a slash, so callers append to it
// directly.
std::string ConfigRoot()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/";
}

std::string FolderOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

} // namespace

std::string RegistryHiveFile(RegistryHive hive)
{
    const char* name = hive == RegistryHive::CurrentUser ? "HKCU.reg" : "HKLM.reg";
    // When set, this folder holds both hives, the machine's as well.
    if (const char* root = std::getenv("KIRAVO_REGISTRY_ROOT"); root && *root) {
        std::string folder = root;
        if (folder.back() != '/')
            folder.push_back('/');
        return folder + name;
    }
    if (hive == RegistryHive::CurrentUser)
        return ConfigRoot() + "Marlox/Registry/" + name;
    return std::string("/etc/Marlox/Registry/") + name;
}

CRegistryStore::~CRegistryStore()
{
    if (m_lockFd >= 0)
        close(m_lockFd); // releases the lock
}

bool CRegistryStore::Open(RegistryHive hive, bool forWriting)
{
    return Open(RegistryHiveFile(hive), forWriting);
}

bool CRegistryStore::Open(const std::string& file, bool forWriting)
{
    // A store can be opened again: the previous lock is given up first and the keys are dropped,
    // including changes not saved.
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
    }
    m_keys.clear();
    m_file = file;
    m_writable = forWriting;
    // Writers replace the file in one rename, so a reader sees the old hive
    // or the new one and needs no lock; writers take turns on the lock file.
    if (!forWriting)
        return Load();
    if (!CreateDirectories(FolderOf(file))) {
        fprintf(stderr, "registry: cannot make the folder of %s\n", file.c_str());
        return false;
    }
    // The lock sits on a file of its own because Save replaces the hive file by rename; a lock on
    // the hive would stay with the old file while the next writer locked the new one.
    std::string lockFile = file + ".lock";
    m_lockFd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd < 0) {
        fprintf(stderr, "registry: cannot open %s\n", lockFile.c_str());
        return false;
    }
    // Waits until the other writer is done. The lock belongs to this descriptor, so a second
    // writing store on the same hive waits even within one process, and one thread must not hold
    // two.
    if (flock(m_lockFd, LOCK_EX) != 0) {
        fprintf(stderr, "registry: cannot lock %s\n", lockFile.c_str());
        return false;
    }
    // Read only after the lock is held; otherwise another writer's changes made in between would
    // be lost at Save.
    return Load();
}

bool CRegistryStore::Load()
{
    std::string bytes;
    FileReadResult read = ReadBoundedFile(m_file, kMaxHiveBytes, bytes);
    if (read == FileReadResult::kMissing)
        return true; // a hive never written is empty
    if (read != FileReadResult::kOk) {
        fprintf(stderr, "registry: %s is not a hive file that can be read\n", m_file.c_str());
        return false;
    }
    std::istringstream in(bytes);
    std::string line;
    if (!std::getline(in, line))
        return true; // an empty file is an empty hive
    if (line != kHeader) {
        fprintf(stderr, "registry: %s is not a hive\n", m_file.c_str());
        return false;
    }
    // The key that following "V" lines belong to. The pointer stays valid as keys are added, since
    // a std::map does not move its elements.
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            fields.push_back(field);
        // getline gives no field after a final tab, so an empty value would be lost: "V", tab,
        // "name", tab splits into two fields, and this adds the empty third.
        if (!line.empty() && line.back() == '\t')
            fields.emplace_back();
        std::string a, b;
        if (fields.size() == 2 && fields[0] == "K" && Unescape(fields[1], &a) && !Trimmed(a).empty()) {
            a = Trimmed(a);
            CreateKey(a);
            current = &m_keys[Fold(a)];
        } else if (fields.size() == 3 && fields[0] == "V" && current && Unescape(fields[1], &a) &&
                   Unescape(fields[2], &b)) {
            current->values[Fold(a)] = {a, b};
        } else {
            fprintf(stderr, "registry: %s has a bad line\n", m_file.c_str());
            // A hive is taken whole or not at all, so no caller works on the part before the bad
            // line.
            m_keys.clear();
            return false;
        }
    }
    return true;
}

bool CRegistryStore::Save()
{
    if (!m_writable || m_lockFd < 0)
        return false;
    // Placed beside the hive so that both are on one file system, which rename needs to swap them
    // in one step.
    std::string temp = m_file + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            fprintf(stderr, "registry: cannot write %s\n", temp.c_str());
            return false;
        }
        out << kHeader << '\n';
        // In folded order a parent sorts before its children, so on reading back each key gets its
        // own spelling before a child's path could supply another.
        for (const auto& [folded, key] : m_keys) {
            out << "K\t" << Escape(key.path) << '\n';
            for (const auto& [name, entry] : key.values)
                out << "V\t" << Escape(entry.first) << '\t' << Escape(entry.second) << '\n';
        }
        // Flushed before the check, so that a full disk shows up here and the old hive is kept.
        out.flush();
        if (!out) {
            fprintf(stderr, "registry: cannot write %s\n", temp.c_str());
            unlink(temp.c_str());
            return false;
        }
    }
    if (rename(temp.c_str(), m_file.c_str()) != 0) {
        fprintf(stderr, "registry: cannot replace %s\n", m_file.c_str());
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CRegistryStore::KeyExists(const std::string& path) const
{
    return m_keys.count(Fold(Trimmed(path))) != 0;
}

// Walks the path from the top: "A\B\C" makes "A", "A\B" and "A\B\C", each where absent. Existing
// keys keep their values and the spelling they were first given. An empty path makes nothing.
void CRegistryStore::CreateKey(const std::string& path)
{
    std::string p = Trimmed(path);
    size_t pos = 0;
    while (!p.empty()) {
        size_t next = p.find('\\', pos);
        std::string part = p.substr(0, next);
        std::string folded = Fold(part);
        if (!part.empty() && m_keys.count(folded) == 0)
            m_keys[folded].path = part;
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
}

bool CRegistryStore::DeleteTree(const std::string& path)
{
    std::string folded = Fold(Trimmed(path));
    auto it = m_keys.find(folded);
    if (folded.empty() || it == m_keys.end())
        return false;
    m_keys.erase(it);
    // The closing backslash keeps siblings out: deleting "a\b" must not take "a\bc".
    std::string prefix = folded + "\\";
    // Searched anew, since the subtree need not follow the key directly: "a\b-x" sorts between
    // "a\b" and "a\b\c", because '-' comes before the backslash.
    it = m_keys.lower_bound(prefix);
    while (it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0)
        it = m_keys.erase(it);
    return true;
}

void CRegistryStore::SetValue(const std::string& path, const std::string& name, const std::string& value)
{
    // Needed before the lookup below, which by itself would add a key with no path recorded and no
    // parents.
    CreateKey(path);
    // A value whose name differs only in case is replaced, and takes the new spelling.
    m_keys[Fold(Trimmed(path))].values[Fold(name)] = {name, value};
}

std::optional<std::string> CRegistryStore::GetValue(const std::string& path, const std::string& name) const
{
    auto key = m_keys.find(Fold(Trimmed(path)));
    if (key == m_keys.end())
        return std::nullopt;
    auto value = key->second.values.find(Fold(name));
    if (value == key->second.values.end())
        return std::nullopt;
    return value->second.second;
}

// An empty path lists the top keys. A path that does not exist gives an empty list, just like a
// key without children.
std::vector<std::string> CRegistryStore::SubKeys(const std::string& path) const
{
    std::string folded = Fold(Trimmed(path));
    std::string prefix = folded.empty() ? std::string() : folded + "\\";
    std::vector<std::string> out;
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        // A further backslash means a deeper key. For "Software" the prefix has 9 characters, so
        // "Software\Classes" yields "Classes" and "Software\Classes\CLSID" is passed over.
        if (it->first.find('\\', prefix.size()) == std::string::npos)
            out.push_back(it->second.path.substr(prefix.size()));
    }
    return out;
}

} // namespace platform::com
