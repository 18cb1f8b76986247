// CDownloadUrl: the updater's download URL split into what its request needs
// (host, port, request path) and the installer's local file name. Only plain
// HTTP is taken; a URL that could change the request line is refused.
#pragma once

#include <cstdint>
#include <string>

class CDownloadUrl
{
public:
    // Takes "http://host[:port]/path[?query][#fragment]" (the scheme
    // case-insensitive; without any "//" the host starts the text). Refused:
    // control characters and white space anywhere, another scheme, no "/"
    // after the host, a user part, a host outside A-Z a-z 0-9 . -, a port
    // that is not 1 to 65535 in decimal. "\" counts as "/".
    static bool Parse(const std::wstring& url, CDownloadUrl& out);

    // The file name for a URL: the last path segment without query, every
    // character outside A-Z a-z 0-9 . _ - made "_", at most its last 128
    // characters; "KRTemp.exe" when there is none or it is "." or "..".
    static std::wstring LocalFileName(const std::wstring& url);

    // The request target: the path and query, every byte that may not stand
    // there raw percent-encoded (UTF-8); "%" followed by two hex digits stays.
    // The fragment is dropped.
    const std::string& RequestPath() const { return m_requestPath; }
    const std::string& Host() const { return m_host; }
    uint16_t Port() const { return m_port; }

private:
    std::string m_host;
    uint16_t m_port = 80;
    std::string m_requestPath;
};
