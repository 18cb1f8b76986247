// Profile-file parsing.
#include "platform/ProfileIni.h"
#include "platform/Utf8.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <strings.h>

namespace platform {
namespace {

std::string Utf16ToUtf8(const std::string& bytes, size_t start, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

bool ReadFileAsUtf8(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        text = Utf16ToUtf8(bytes, 2, false);
    else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        text = Utf16ToUtf8(bytes, 2, true);
    else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = bytes.substr(3);
    else
        text = std::move(bytes);
    return true;
}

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
    if (!ReadFileAsUtf8(path, text))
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
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = SameName(name, Trim(section));
            found = found || inSection;
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        Entry e{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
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
    ReadSection(path, section, entries);
    for (Entry& e : entries)
        keys.push_back(std::move(e.key));
    return keys;
}

} // namespace platform
