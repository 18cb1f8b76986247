// Fuzzes the updater's download URL: splitting, encoding and the local file
// name, on the bytes read as UTF-8 and as raw wide characters.
#include "Update/DownloadUrl.h"
#include "client/core/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(const std::wstring& url)
{
    CDownloadUrl parsed;
    if (CDownloadUrl::Parse(url, parsed)) {
        // Nothing that could end the request line or add to it.
        const std::string& path = parsed.RequestPath();
        if (path.empty() || path[0] != '/' || parsed.Port() == 0 || parsed.Host().empty())
            __builtin_trap();
        for (char c : path + parsed.Host()) {
            unsigned char b = static_cast<unsigned char>(c);
            if (b <= 0x20 || b >= 0x7F)
                __builtin_trap();
        }
    }
    std::wstring name = CDownloadUrl::LocalFileName(url);
    if (name.empty() || name.size() > 128 || name == L"." || name == L"..")
        __builtin_trap();
    for (wchar_t c : name) {
        bool safe = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
                    c == L'_' || c == L'-';
        if (!safe)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Check(Utf8ToWideString(std::string(reinterpret_cast<const char*>(data), size)));
    std::wstring wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    Check(wide);
    return 0;
}
