// Launch URL writer and reader.
#include "client/core/LaunchUrl.h"

#include "client/core/TextHelpers.h"

#include <cwctype>

namespace {

// Writes the launch URL and reads it back into checked fields. FormatLaunchUrl percent-encodes the
// two text values, and ParseLaunchUrlText cuts the line at "&" before it decodes anything;
// decoding first would turn an encoded "&" in a name into a field separator. Parsed values collect
// in a local record that is moved to the caller only after every check has passed.
constexpr wchar_t kScheme[] = L"kiravop://";

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// A decimal number of at most 32 bits and nothing else. Older writers put
// ids of 2^31 and above out as signed numbers, so "-N" down to -2^31 is read
// as the same 32 bits (2^32 - N).
bool ParseU32(const std::wstring& text, uint32_t& out)
{
    bool negative = !text.empty() && text[0] == L'-';
    std::wstring digits = negative ? text.substr(1) : text;
    // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing. Leading zeros
    // count towards the ten.
    if (digits.empty() || digits.size() > 10)
        return false;
    uint64_t v = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (v > (negative ? 0x80000000ull : 0xFFFFFFFFull))
        return false;
    // "-1" gives 2^32 - 1 = 4294967295. The mask matters for "-0", where the subtraction leaves
    // 2^32 and the result must be 0.
    out = static_cast<uint32_t>(negative ? (0x100000000ull - v) & 0xFFFFFFFFull : v);
    return true;
}

// Lowercases a copy one character for one, so the position found also holds in the original text.
// The needle must already be lowercase.
size_t FindNoCase(const std::wstring& text, const wchar_t* lowerNeedle)
{
    std::wstring lower(text);
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    return lower.find(lowerNeedle);
}

} // namespace

std::wstring PercentEncode(const std::wstring& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::wstring out;
    // Taken as unsigned char so that bytes above 0x7F stay positive and both halves index kHex
    // within 0 to 15: "é" is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char c : WideToUtf8String(value)) {
        if (IsUnreserved(c)) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            out.push_back(L'%');
            out.push_back(static_cast<wchar_t>(kHex[c >> 4]));
            out.push_back(static_cast<wchar_t>(kHex[c & 0xF]));
        }
    }
    return out;
}

std::wstring PercentDecode(const std::wstring& value)
{
    if (value.find(L'%') == std::wstring::npos)
        return value;
    // Bytes are collected first and converted together at the end, since one character may be
    // spread over several escapes: "%C3%A9" is a single "é".
    std::string bytes;
    std::string original = WideToUtf8String(value);
    for (size_t i = 0; i < value.size(); ++i) {
        // Both digits must exist and be hexadecimal; otherwise the "%" is copied as an ordinary
        // character, as for "%4" at the end of the text.
        if (value[i] == L'%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
            HexValue(value[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(HexValue(value[i + 1]) << 4 | HexValue(value[i + 2])));
            i += 2;
        } else {
            wchar_t one[2] = {value[i], 0};
            bytes += WideToUtf8String(one);
        }
    }
    std::wstring decoded = Utf8ToWideString(bytes);
    if (decoded.empty() && !bytes.empty()) // "%00" first: nothing would be left
        return value;
    return decoded;
}

std::wstring FormatLaunchUrl(const std::wstring& roomId, const std::wstring& userName, uint32_t userId,
                             int roleType)
{
    return FormatWide(L" Kiravop://roomid=%s&username=%s&userid=%u&roletype=%d", PercentEncode(roomId).c_str(),
                      PercentEncode(userName).c_str(), static_cast<unsigned>(userId), roleType);
}

LaunchUrlResult ParseLaunchUrlText(const std::wstring& commandLine, LaunchUrlFields& fields)
{
    if (commandLine.empty())
        return kLaunchUrlEmpty;
    std::wstring line = commandLine;
    size_t scheme = FindNoCase(line, kScheme);
    // Drops the scheme and whatever stands before it, such as the leading space that
    // FormatLaunchUrl writes. The -1 leaves out the terminator that sizeof counts. Without a
    // scheme the whole line is searched.
    if (scheme != std::wstring::npos)
        line = line.substr(scheme + (sizeof kScheme / sizeof(wchar_t) - 1));

    // Each key is searched behind the previous field; each value ends at the next "&".
    auto field = [&line](const wchar_t* key, size_t from, std::wstring& value, size_t& next) {
        size_t at = line.find(key, from);
        if (at == std::wstring::npos)
            return false;
        size_t start = at + wcslen(key);
        size_t amp = line.find(L'&', start);
        if (amp == std::wstring::npos)
            return false;
        value = line.substr(start, amp - start);
        next = amp + 1;
        return true;
    };

    LaunchUrlFields parsed;
    std::wstring room, name, user;
    size_t next = 0;
    // The order of the calls matters: each one moves next behind the value it read, and the
    // following search starts there.
    if (!field(L"roomid=", 0, room, next) || !field(L"username=", next, name, next) ||
        !field(L"userid=", next, user, next))
        return kLaunchUrlBad;
    // The role is the last field and has no "&" behind it, so it cannot be read with the lambda,
    // which requires one. The 9 below is the length of "roletype=".
    size_t roleAt = line.find(L"roletype=", next);
    if (roleAt == std::wstring::npos)
        return kLaunchUrlBad;
    std::wstring roleText = line.substr(roleAt + 9);
    // A raw "&" here means a value carried extra fields: refuse rather than guess.
    if (roleText.empty() || roleText.find(L'&') != std::wstring::npos)
        return kLaunchUrlBad;
    if (!ParseU32(PercentDecode(room), parsed.m_roomId) || !ParseU32(PercentDecode(user), parsed.m_userId))
        return kLaunchUrlBad;
    parsed.m_userName = PercentDecode(name);
    // Any other number is refused, 3 included.
    switch (WToI(roleText)) {
    case 1: parsed.m_role = 128; break;
    case 2: parsed.m_role = 3; break;
    case 4: parsed.m_role = 1; break;
    default: return kLaunchUrlBad;
    }
    fields = std::move(parsed);
    return kLaunchUrlOk;
}
