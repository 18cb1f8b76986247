// SplitUpdateCommandLine.
#include "Update/UpdateCommandLine.h"

#include <cwctype>

namespace {

// Cuts the updater's command line at its first two semicolons and trims the three parts; with
// fewer than two semicolons the outputs stay untouched.
std::wstring Trim(const std::wstring& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && std::iswspace(text[start]))
        ++start;
    while (end > start && std::iswspace(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

} // namespace

bool SplitUpdateCommandLine(const std::wstring& line, std::wstring& url, std::wstring& clientPath,
                            std::wstring& launchUrl)
{
    if (line.empty()) {
        url.clear();
        clientPath.clear();
        launchUrl.clear();
        return true;
    }
    size_t first = line.find(L';');
    if (first == std::wstring::npos || first + 1 >= line.size())
        return false;
    size_t second = line.find(L';', first + 1);
    if (second == std::wstring::npos)
        return false;
    url = Trim(line.substr(0, first));
    clientPath = Trim(line.substr(first + 1, second - first - 1));
    // Later semicolons belong to this part: "a; b ;c;d" gives "a", "b" and "c;d".
    launchUrl = Trim(line.substr(second + 1));
    return true;
}
