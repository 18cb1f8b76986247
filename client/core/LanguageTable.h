// Display texts by integer id, read from one language file (UTF-8, or UTF-16
// with a byte-order mark): "<id>=<text>" per line.
#pragma once

#include <map>
#include <string>

class CLanguageTable
{
public:
    // Folder that holds the language files; the program's "Language/" by default.
    explicit CLanguageTable(std::wstring folder = DefaultFolder());

    // Fills the table from the file of the current type. A file that cannot be
    // opened leaves the texts as they are.
    void Load();

    // Empty when the table has no text for the id.
    std::wstring GetText(int id) const;

    // "<count> <word>": the singular id's word for one (for none too in
    // French), the plural id's otherwise; the plural's when the singular is
    // missing.
    std::wstring GetCountText(int count, int singularId, int pluralId) const;

    int GetType() const { return m_type; }
    void SetType(int type) { m_type = type; }
    size_t GetCount() const { return m_texts.size(); }

    // 1 "English", 2 "Japanese", 3 "Korean", 4 "German", 5 "French", any
    // other value "SimpleChinese".
    static const wchar_t* FileNameOfType(int type);
    // The locale of the same language ("en", "zh_CN", ...).
    static const char* LocaleOfType(int type);
    static std::wstring DefaultFolder();

private:
    std::wstring m_folder;
    int m_type = 0;
    std::map<int, std::wstring> m_texts;
};
