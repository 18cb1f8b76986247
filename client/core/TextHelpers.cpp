// UTF-8/wide conversions, formatting and font faces.
#include "client/core/TextHelpers.h"

#include "platform/Fonts.h"
#include "platform/Utf8.h"

#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>

using platform::AppendUtf8;

namespace {

// Decodes strictly; false on any invalid sequence.
bool DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out)
{
    out.clear();
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        uint32_t c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        int extra;
        uint32_t min;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            c &= 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            c &= 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            c &= 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (cc & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        out.push_back(static_cast<wchar_t>(c));
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// Rewrites a format in the suite's rules into the C library's wide rules.
std::wstring TranslateFormat(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out.push_back(*p);
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%') {
            out.push_back(L'%');
            continue;
        }
        while (*p && wcschr(L"-+ #0123456789.*", *p))
            out.push_back(*p++);
        enum { kNone, kShort, kLong } width = kNone;
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            out += L"ll";
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (p[0] == L'I') {
            out += L"z";
            ++p;
        } else if (p[0] == L'h' && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C')) {
            width = kShort;
            ++p;
        } else if ((p[0] == L'l' || p[0] == L'w') && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C')) {
            width = kLong;
            ++p;
        } else {
            while (*p && wcschr(L"hlLqjzt", *p))
                out.push_back(*p++);
        }
        if (!*p)
            break;
        wchar_t conv = *p;
        if (conv == L's' || conv == L'c' || conv == L'S' || conv == L'C') {
            bool wide = width == kLong || (width == kNone && (conv == L's' || conv == L'c'));
            if (wide)
                out.push_back(L'l');
            out.push_back(static_cast<wchar_t>(std::towlower(conv)));
        } else {
            out.push_back(conv);
        }
    }
    return out;
}

locale_t Utf8Locale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

} // namespace

void WideToUtf8(const wchar_t* text, std::string& out)
{
    out.clear();
    if (!text)
        return;
    for (const wchar_t* p = text; *p; ++p)
        AppendUtf8(out, static_cast<uint32_t>(*p));
}

std::string WideToUtf8String(const wchar_t* text)
{
    std::string out;
    WideToUtf8(text, out);
    return out;
}

std::string WideToUtf8String(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\0')
            break;
        AppendUtf8(out, static_cast<uint32_t>(c));
    }
    return out;
}

std::wstring Utf8ToWideString(const char* text)
{
    if (!text)
        return {};
    return Utf8ToWideString(std::string(text));
}

std::wstring Utf8ToWideString(const std::string& text)
{
    std::wstring out;
    size_t n = text.find('\0');
    if (n == std::string::npos)
        n = text.size();
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), n, out))
        out.clear();
    return out;
}

void Utf8ToWide(const std::string& text, WideBufferHolder& holder)
{
    FreeWideBuffer(holder);
    std::wstring wide = Utf8ToWideString(text);
    holder.buffer = new wchar_t[wide.size() + 1];
    wmemcpy(holder.buffer, wide.c_str(), wide.size() + 1);
}

void FreeWideBuffer(WideBufferHolder& holder)
{
    delete[] holder.buffer;
    holder.buffer = nullptr;
}

std::wstring FormatWideV(const wchar_t* format, va_list args)
{
    if (!format)
        return {};
    std::wstring fmt = TranslateFormat(format);
    locale_t previous = uselocale(Utf8Locale());
    std::wstring out;
    for (size_t cap = 256; cap <= (1u << 24); cap *= 2) {
        out.assign(cap, L'\0');
        va_list copy;
        va_copy(copy, args);
        int n = vswprintf(out.data(), cap, fmt.c_str(), copy);
        va_end(copy);
        if (n >= 0) {
            out.resize(static_cast<size_t>(n));
            uselocale(previous);
            return out;
        }
    }
    uselocale(previous);
    return {};
}

std::wstring FormatWide(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring out = FormatWideV(format, args);
    va_end(args);
    return out;
}

int WToI(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void EnumFontFaceNames(std::vector<std::wstring>& faces)
{
    for (const std::string& family : platform::EnumerateFontFamilies()) {
        std::wstring name = Utf8ToWideString(family);
        if (name.empty())
            continue;
        bool known = false;
        for (const std::wstring& face : faces) {
            if (wcscasecmp(face.c_str(), name.c_str()) == 0) {
                known = true;
                break;
            }
        }
        if (!known)
            faces.push_back(std::move(name));
    }
}
