// GUID texts, UTF-16 conversions, BSTR allocation and variants.
#include "platform/com/ComBase.h"

#include "platform/Utf8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::com {
namespace {

// Converts GUIDs and Unicode text between their forms and manages BSTR memory, also for variants.
// A BSTR is one malloc block with its byte count in front of the characters; allocation, length
// and freeing all step over the same four bytes, so a plain character pointer must not be passed
// to SysFreeString or SysStringLen. The text decoders replace malformed input with U+FFFD and
// carry on, whereas GuidFromString rejects it.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at text[pos]; false on anything else.
bool ReadHex(const std::string& text, size_t pos, int digits, uint64_t* value)
{
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        // No bounds check here: GuidFromString has already required 38 characters, so each
        // position read exists.
        int d = HexDigit(text[pos + static_cast<size_t>(i)]);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

} // namespace

std::string GuidToString(const GUID& g)
{
    // The text takes 38 characters and a NUL, which fits in 40.
    char buf[40];
    snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

bool GuidFromString(const std::string& text, GUID* guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (!guid || text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    // Parsed into a local, so *guid stays untouched when a later group fails.
    GUID g;
    uint64_t v = 0;
    if (!ReadHex(text, 1, 8, &v))
        return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(text, 10, 4, &v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    // Where each byte's digit pair starts; the step from 22 to 25 passes the hyphen at 24.
    static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, &v))
            return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *guid = g;
    return true;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(out, cp); // a lone surrogate becomes U+FFFD
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= text.size();
            // Keeps the payload bits of the lead byte. For len 3 the mask is 0xFF >> 4 = 0x0F, so
            // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
            uint32_t v = b & (0xFFu >> (len + 1));
            for (size_t k = 1; ok && k < len; ++k) {
                auto c = static_cast<unsigned char>(text[i + k]);
                ok = (c & 0xC0) == 0x80;
                v = (v << 6) | (c & 0x3Fu);
            }
            // Smallest value each length may carry, which rejects overlong forms: C0 80 decodes to
            // 0, below 0x80.
            static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            // On failure only one byte is consumed, so a valid character after a broken lead byte
            // is still read: E2 41 gives U+FFFD and then "A".
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000))
                cp = v;
            else
                len = 1;
        }
        if (cp >= 0x10000) {
            // For 0x1F600 this leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits
            // 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

} // namespace platform::com

// A BSTR points just past a 32-bit byte count; the text ends in a NUL that the
// count leaves out.
BSTR SysAllocStringLen(LPCOLESTR text, uint32_t length)
{
    // Bounds the length so that the byte count, with prefix and terminator added, stays within 32
    // bits.
    if (length > (UINT32_MAX - 8) / sizeof(OLECHAR))
        return nullptr;
    size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(malloc(bytes));
    if (!block)
        return nullptr;
    // Counts bytes, not characters: "abc" stores 6, in a block of 4 + 8 = 12 bytes.
    uint32_t count = length * static_cast<uint32_t>(sizeof(OLECHAR));
    memcpy(block, &count, sizeof count);
    auto* str = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text)
        memcpy(str, text, static_cast<size_t>(length) * sizeof(OLECHAR));
    else
        memset(str, 0, static_cast<size_t>(length) * sizeof(OLECHAR));
    str[length] = 0;
    return str;
}

BSTR SysAllocString(LPCOLESTR text)
{
    if (!text)
        return nullptr;
    uint32_t n = 0;
    // Stops at the first NUL; text with embedded NULs has to go through SysAllocStringLen with its
    // length.
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text)
{
    if (text)
        free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t count = 0;
    memcpy(&count, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof count);
    return count / static_cast<uint32_t>(sizeof(OLECHAR));
}

HRESULT VariantClear(VARIANT* var)
{
    if (!var)
        return E_INVALIDARG;
    if (var->vt == VT_BSTR)
        SysFreeString(var->bstrVal);
    // Emptying the type keeps a second call from freeing the same text again.
    var->vt = VT_EMPTY;
    var->lVal = 0;
    return S_OK;
}
