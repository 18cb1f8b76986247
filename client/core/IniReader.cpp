// CIniReader over the platform's profile reader.
#include "client/core/IniReader.h"

#include "client/core/TextHelpers.h"
#include "platform/ProfileIni.h"

// Answers each query by passing path, section and key as UTF-8 to the platform's profile reader.
// GetInt goes through GetString, so it shares the length limit and changes m_lastCount too.
std::wstring CIniReader::GetString(const std::wstring& section, const std::wstring& key)
{
    auto value = platform::ReadProfileString(WideToUtf8String(m_path), WideToUtf8String(section),
                                             WideToUtf8String(key));
    std::wstring text = value ? Utf8ToWideString(*value) : std::wstring();
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    // Counted after the cut; a missing key gives 0, just like an empty value.
    m_lastCount = static_cast<unsigned>(text.size());
    return text;
}

int CIniReader::GetInt(const std::wstring& section, const std::wstring& key)
{
    std::wstring text = GetString(section, key);
    return text.empty() ? -1 : WToI(text);
}

bool CIniReader::HasSection(const std::wstring& section)
{
    return !platform::ReadProfileSectionKeys(WideToUtf8String(m_path), WideToUtf8String(section)).empty();
}
