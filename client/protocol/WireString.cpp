// Wire strings: u16 byte count and UTF-8 bytes.
#include "client/protocol/WireString.h"

#include "client/core/TextHelpers.h"

namespace {

// Text travels as UTF-8 behind a little-endian byte count and is converted back on reading. The
// writer and the size calculation share one truncation helper, so both arrive at the same length.
// 65535 is the largest count two bytes can hold.
constexpr size_t kMaxWireBytes = 0xFFFF;

} // namespace

std::string Utf8Truncated(const std::wstring& text, size_t maxBytes)
{
    std::string utf8 = WideToUtf8String(text);
    if (utf8.size() <= maxBytes)
        return utf8;
    // With maxBytes 4 and two three-byte characters, utf8[4] is a continuation byte, so cut falls
    // to 3 and one whole character stays.
    size_t cut = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    utf8.resize(cut);
    return utf8;
}

size_t WriteWireString(std::vector<uint8_t>& out, const std::wstring& text)
{
    std::string utf8 = text.empty() ? std::string() : Utf8Truncated(text, kMaxWireBytes);
    size_t count = utf8.size();
    out.push_back(static_cast<uint8_t>(count));
    out.push_back(static_cast<uint8_t>(count >> 8));
    out.insert(out.end(), utf8.begin(), utf8.end());
    return count + 2;
}

size_t ReadWireString(const uint8_t* src, size_t available, std::wstring& out)
{
    out.clear();
    if (!src || available < 2)
        return 0;
    size_t count = static_cast<size_t>(src[0]) | (static_cast<size_t>(src[1]) << 8);
    // available is at least 2 here, so the subtraction cannot wrap.
    if (count > available - 2)
        return 0;
    if (count > 0)
        out = Utf8ToWideString(std::string(reinterpret_cast<const char*>(src + 2), count));
    return count + 2;
}

size_t WireStringSize(const std::wstring& text)
{
    return 2 + (text.empty() ? 0 : Utf8Truncated(text, kMaxWireBytes).size());
}
