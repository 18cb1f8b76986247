// ReadUpdateReply through the protocol's bounds-checked reader.
#include "Update/UpdateReply.h"

#include "client/core/TextHelpers.h"
#include "client/protocol/ByteReader.h"
#include "client/protocol/CmdFrameHeader.h"

namespace {

constexpr uint16_t kResultUpdate = 0xF830;
constexpr uint16_t kResultUpdate2 = 0xF831;
constexpr size_t kMinReply = 32;

} // namespace

// Assigns url only at the end, once all the checks have passed, so a refused reply leaves the
// caller's string as it was.
bool ReadUpdateReply(const uint8_t* data, size_t size, std::wstring& url)
{
    if (!data || size < kMinReply)
        return false;
    CmdFrameHeader header;
    if (!CmdFrameHeader::Decode(data, size, header))
        return false;
    if (header.m_result != kResultUpdate && header.m_result != kResultUpdate2)
        return false;
    ByteReader reader(data, size);
    reader.Seek(24);
    // The read position moves from 24 to 26 here. A 32-byte reply has 6 bytes left for the text,
    // so a length of 6 passes and 7 is refused below.
    uint16_t length = reader.U16();
    const uint8_t* text = reader.Take(length);
    if (!reader.Ok() || (length && !text))
        return false; // the length names more bytes than arrived
    url = length ? Utf8ToWideString(std::string(reinterpret_cast<const char*>(text), length)) : std::wstring();
    return true;
}
