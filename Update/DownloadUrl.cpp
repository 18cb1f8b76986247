// CDownloadUrl: splitting, checking and encoding of the download URL.
#include "Update/DownloadUrl.h"

#include "client/core/TextHelpers.h"

#include <cwctype>

namespace {

// Turns the text of a download URL into a host, a port and a percent-encoded request target, and
// separately derives a local file name from such a text. Parse works on a copy and checks in a
// fixed order: characters, scheme, port, host; then it encodes path and query apart and writes its
// result as the last step. LocalFileName does not go through Parse: it also takes text that Parse
// refuses and answers with a fixed name where Parse would fail. Nothing is kept between calls.
constexpr size_t kMaxUrlChars = 4096;
constexpr size_t kMaxNameChars = 128;

bool IsSafeNameChar(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
           c == L'_' || c == L'-';
}

// C0 and C1 controls, DEL and every kind of white space: none of them may
// reach the request line.
bool IsRefusedChar(wchar_t c)
{
    return c < 0x21 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || std::iswspace(static_cast<wint_t>(c)) ||
           c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters that may stand raw in a path (RFC 3986 pchar and "/"), plus "?"
// inside the query.
bool IsRawPathChar(char c, bool query)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
        return true;
    case '?':
        return query;
    default:
        return false;
    }
}

// Works on UTF-8 bytes, not characters, so one character outside ASCII gives several escapes:
// U+00E9 is the bytes C3 A9 and becomes "%C3%A9".
std::string Encode(const std::string& text, bool query)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escape already in the text must not be encoded twice: "%20" stays as it is, while the
        // "%" of "%zz", or of a "%2" that ends the text, becomes "%25".
        if (IsRawPathChar(c, query) ||
            (c == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]))) {
            out.push_back(c);
            continue;
        }
        // A plain char may be signed; shifting a negative value would index outside kHex.
        unsigned char b = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return i == a.size() && !b[i];
}

} // namespace

// On false, out is untouched, so a caller never sees a host from one URL with the path of another.
bool CDownloadUrl::Parse(const std::wstring& text, CDownloadUrl& out)
{
    if (text.empty() || text.size() > kMaxUrlChars)
        return false;
    std::wstring url = text;
    for (wchar_t& c : url) {
        if (IsRefusedChar(c))
            return false;
        // Done before the searches below, so "http:\\host\a.exe" is split just like its form with
        // slashes.
        if (c == L'\\')
            c = L'/';
    }

    size_t hostStart = 0;
    size_t slashes = url.find(L"//");
    if (slashes != std::wstring::npos) {
        // Only "http://": "https://" or "ftp://" would be fetched as plain HTTP.
        if (!EqualsNoCase(url.substr(0, slashes), L"http:"))
            return false;
        hostStart = slashes + 2;
    }
    size_t slash = url.find(L'/', hostStart);
    if (slash == std::wstring::npos)
        return false;
    std::wstring authority = url.substr(hostStart, slash - hostStart);

    std::wstring host = authority;
    uint32_t port = 80;
    size_t colon = authority.find(L':');
    if (colon != std::wstring::npos) {
        host = authority.substr(0, colon);
        std::wstring digits = authority.substr(colon + 1);
        // Five digits reach at most 99999, so the sum below cannot overflow and the range check
        // after it sees the true value. Leading zeros are allowed: "00080" is port 80.
        if (digits.empty() || digits.size() > 5)
            return false;
        port = 0;
        for (wchar_t c : digits) {
            if (c < L'0' || c > L'9')
                return false;
            port = port * 10 + static_cast<uint32_t>(c - L'0');
        }
        if (port < 1 || port > 65535)
            return false;
    }
    if (host.empty())
        return false;
    // This also turns away a user part, since "@" is not in the set. In "user:pw@host" the colon
    // comes first and the port digits fail already.
    for (wchar_t c : host) {
        bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
                  c == L'-';
        if (!ok)
            return false;
    }

    // Without a "#", find gives npos; npos - slash is still longer than the rest, and substr cuts
    // it to the end of the text.
    std::string target = WideToUtf8String(url.substr(slash, url.find(L'#', slash) - slash));
    size_t query = target.find('?');
    // Split at the first "?" before encoding: that one must stay raw as the separator. Later ones
    // belong to the query and stay raw there too.
    std::string path = Encode(target.substr(0, query), false);
    if (query != std::string::npos)
        path += "?" + Encode(target.substr(query + 1), true);

    out.m_host = WideToUtf8String(host);
    out.m_port = static_cast<uint16_t>(port);
    out.m_requestPath = path;
    return true;
}

std::wstring CDownloadUrl::LocalFileName(const std::wstring& url)
{
    std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos)
        return L"KRTemp.exe";
    std::wstring name = path.substr(slash + 1);
    // Escapes are not decoded: "%2F" becomes "_2F" and can never turn into a separator.
    for (wchar_t& c : name) {
        if (!IsSafeNameChar(c))
            c = L'_';
    }
    if (name.size() > kMaxNameChars)
        name.erase(0, name.size() - kMaxNameChars); // keep the end, where the extension is
    // Tested after the replacing and trimming, on the name that will really be used. A URL ending
    // in "/" arrives here empty.
    if (name.empty() || name == L"." || name == L"..")
        return L"KRTemp.exe";
    return name;
}
