// CLanguageTable: language file reader.
#include "client/core/LanguageTable.h"

#include "client/core/AppFolders.h"
#include "client/core/TextHelpers.h"
#include "platform/TextFile.h"

#include <sstream>
#include <string>

namespace {

// Loads "<id>=<text>" lines into a map and looks display texts up by id. The constructor loads at
// once with type 0, the SimpleChinese file; after SetType the old texts stay until Load is called
// again. A lookup that finds nothing returns an empty string, which GetCountText uses to fall back
// from the singular to the plural word and then to the bare number.
std::wstring TrimBlanks(const std::wstring& s)
{
    const wchar_t* blanks = L" \t\r\n\v\f";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::wstring::npos)
        return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

} // namespace

CLanguageTable::CLanguageTable(std::wstring folder) : m_folder(std::move(folder))
{
    Load();
}

std::wstring CLanguageTable::DefaultFolder()
{
    return GetExeFolder() + L"Language/";
}

const wchar_t* CLanguageTable::FileNameOfType(int type)
{
    switch (type) {
    case 1: return L"English";
    case 2: return L"Japanese";
    case 3: return L"Korean";
    case 4: return L"German";
    case 5: return L"French";
    default: return L"SimpleChinese";
    }
}

// Uses the same numbering as FileNameOfType; a language added to one needs the same number in the
// other.
const char* CLanguageTable::LocaleOfType(int type)
{
    switch (type) {
    case 1: return "en";
    case 2: return "ja";
    case 3: return "ko";
    case 4: return "de";
    case 5: return "fr";
    default: return "zh_CN";
    }
}

void CLanguageTable::Load()
{
    // UTF-8, or UTF-16 with a byte-order mark (as Windows editors save it).
    std::string content;
    if (!platform::ReadTextFileAsUtf8(WideToUtf8String(m_folder + FileNameOfType(m_type)), content))
        return;
    m_texts.clear();
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) { // whole lines, however long
        // Only the first "=" splits the line, so "12=a=b" gives id 12 the text "a=b". Lines
        // without one are skipped.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::wstring id = TrimBlanks(Utf8ToWideString(line.substr(0, eq)));
        std::wstring text = TrimBlanks(Utf8ToWideString(line.substr(eq + 1)));
        // A later line with the same id replaces the earlier text.
        m_texts[WToI(id)] = std::move(text);
    }
}

std::wstring CLanguageTable::GetText(int id) const
{
    auto it = m_texts.find(id);
    return it == m_texts.end() ? std::wstring() : it->second;
}

std::wstring CLanguageTable::GetCountText(int count, int singularId, int pluralId) const
{
    constexpr int kFrench = 5;
    const bool singular = count == 1 || (m_type == kFrench && count == 0);
    // Empty for a plural count as well as for a missing singular text, so one check below sends
    // both to the plural.
    std::wstring word = singular ? GetText(singularId) : std::wstring();
    if (word.empty())
        word = GetText(pluralId);
    return word.empty() ? std::to_wstring(count) : std::to_wstring(count) + L" " + word;
}
