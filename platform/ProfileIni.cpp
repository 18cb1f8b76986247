// Profile-file parsing.
#include "platform/ProfileIni.h"
#include "platform/TextFile.h"

#include <sstream>
#include <strings.h>

namespace platform {
namespace {

// Looks up keys in an INI file by parsing the whole text on each call, with nothing cached. Both
// public functions go through ReadSection, which collects the entries of the first matching
// section in file order. One then returns the value of the first entry whose key matches, the
// other hands out the key names. Names are trimmed before they are compared.
std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

struct Entry
{
    std::string key;
    std::string value;
};

// Entries of the first section with the name; false when there is none.
bool ReadSection(const std::string& path, const std::string& section, std::vector<Entry>& entries)
{
    std::string text;
    if (!ReadTextFileAsUtf8(path, text))
        return false;
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    bool found = false;
    while (std::getline(lines, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t[0] == '[') {
            if (inSection)
                break; // only the first section of a name counts
            size_t close = t.find(']');
            // For "[ Main ]" close is 7, so six characters from position 1 give " Main ", trimmed
            // to "Main". Without a closing bracket the rest of the line is the name.
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = SameName(name, Trim(section));
            found = found || inSection;
            continue;
        }
        if (!inSection)
            continue;
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        Entry e{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
        // The size test keeps a lone quote, being both front and back, from counting as a pair.
        // Blanks inside the quotes survive because trimming came first.
        if (e.value.size() >= 2 && (e.value.front() == '"' || e.value.front() == '\'') &&
            e.value.back() == e.value.front())
            e.value = e.value.substr(1, e.value.size() - 2);
        entries.push_back(std::move(e));
    }
    return found;
}

} // namespace

std::optional<std::string> ReadProfileString(const std::string& path, const std::string& section,
                                             const std::string& key)
{
    std::vector<Entry> entries;
    if (!ReadSection(path, section, entries))
        return std::nullopt;
    for (const Entry& e : entries) {
        if (SameName(e.key, Trim(key)))
            return e.value;
    }
    return std::nullopt;
}

std::vector<std::string> ReadProfileSectionKeys(const std::string& path, const std::string& section)
{
    std::vector<Entry> entries;
    std::vector<std::string> keys;
    // A missing file or section leaves entries empty, so the result needs no check.
    ReadSection(path, section, entries);
    for (Entry& e : entries)
        keys.push_back(std::move(e.key));
    return keys;
}

} // namespace platform
