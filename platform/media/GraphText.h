// Text at the media layer's edges: device names are UTF-8 inside and wide
// (UTF-32 wchar_t) where the media libraries meet their callers.
#pragma once

#include "platform/Utf8.h"

#include <cstdint>
#include <string>

namespace platform::media {

// Malformed bytes become U+FFFD; nothing is dropped silently.
inline std::wstring Utf8ToWideText(const std::string& text)
{
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<uint8_t>(text[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + static_cast<size_t>(k) >= text.size()) {
                ok = false;
                break;
            }
            auto c = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

inline std::string WideToUtf8Text(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        platform::AppendUtf8(out, static_cast<uint32_t>(*text));
    return out;
}

} // namespace platform::media
