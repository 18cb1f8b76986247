// Codec of the command frame header.
#include "client/protocol/CmdFrameHeader.h"

#include "client/protocol/ByteReader.h"

// Converts the frame header to and from its 24 wire bytes and works out how many frames a payload
// needs; Encode writes at fixed offsets, whereas Decode depends on reading the fields in exactly
// that order.
void CmdFrameHeader::Encode(uint8_t* out) const
{
    PutU16(out + 0, m_type);
    PutU16(out + 2, m_marker);
    PutU16(out + 4, m_length);
    PutU16(out + 6, m_result);
    PutU16(out + 8, m_messageId);
    out[10] = m_fragmentNo;
    out[11] = m_fragmentCount;
    PutU32(out + 12, m_senderId);
    PutU16(out + 16, m_senderNode);
    PutU32(out + 18, m_destination);
    PutU16(out + 22, m_reserved);
}

// Ok is tested once, after the last read, so out is unusable on false. The length field is not
// compared with available; callers do that.
bool CmdFrameHeader::Decode(const uint8_t* in, size_t available, CmdFrameHeader& out)
{
    ByteReader reader(in, available);
    out.m_type = reader.U16();
    out.m_marker = reader.U16();
    out.m_length = reader.U16();
    out.m_result = reader.U16();
    out.m_messageId = reader.U16();
    out.m_fragmentNo = reader.U8();
    out.m_fragmentCount = reader.U8();
    out.m_senderId = reader.U32();
    out.m_senderNode = reader.U16();
    out.m_destination = reader.U32();
    out.m_reserved = reader.U16();
    return reader.Ok();
}

size_t FragmentCountFor(size_t payloadLength)
{
    if (payloadLength > kMaxCommandPayload)
        return 0;
    size_t count = payloadLength / kMaxFramePayload;
    // 1376 bytes give 1, 1377 give 2, and 0 gives 1.
    if (payloadLength % kMaxFramePayload != 0 || payloadLength == 0)
        ++count;
    return count;
}
