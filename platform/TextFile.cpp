// Text files in UTF-8 or UTF-16 with a byte-order mark, read as UTF-8.
#include "platform/TextFile.h"

#include "platform/BoundedFile.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

// Loads a size-limited file and turns it into UTF-8 according to its byte-order mark.
// ReadTextFileAsUtf8 picks the decoding from the first bytes: UTF-16 goes through Utf16ToUtf8,
// starting past the mark, while other content is passed on without a validity check.
std::string Utf16ToUtf8(const std::string& bytes, size_t start, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                // Skips the low surrogate; the loop step then skips the high one.
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

} // namespace

bool ReadTextFileAsUtf8(const std::string& path, std::string& text, size_t maxBytes)
{
    std::string bytes;
    if (ReadBoundedFile(path, maxBytes, bytes) != FileReadResult::kOk)
        return false;
    // The marks are written as char literals, so the comparison holds whether char is signed or
    // not.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        text = Utf16ToUtf8(bytes, 2, false);
    else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        text = Utf16ToUtf8(bytes, 2, true);
    else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = bytes.substr(3);
    else
        text = std::move(bytes);
    return true;
}

} // namespace platform
