// Reads "KiravoM.ini" with the profile rules: sections and keys without
// regard to case, texts of at most 254 characters, a missing integer is -1.
#pragma once

#include <string>

class CIniReader
{
public:
    explicit CIniReader(std::wstring path) : m_path(std::move(path)) {}

    // Empty when the key is missing.
    std::wstring GetString(const std::wstring& section, const std::wstring& key);
    // -1 for an empty or missing value, else the leading number of the text.
    int GetInt(const std::wstring& section, const std::wstring& key);
    bool HasSection(const std::wstring& section);

    unsigned GetLastCount() const { return m_lastCount; }

    static constexpr unsigned kMaxText = 254;

private:
    std::wstring m_path;
    unsigned m_lastCount = 0;
};
