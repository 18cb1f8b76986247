// RTCP feedback packets, written and read with one bounds check each.
#include "sonvia/RtcpFeedback.h"

namespace sonvia {

namespace {

constexpr uint8_t kTransportFeedback = 205;
constexpr uint8_t kPayloadFeedback = 206;
constexpr uint8_t kFormatOne = 1; // generic NACK, and picture loss indication

uint32_t Get32(const uint8_t* p)
{
    // The first byte is widened before the shift: it would otherwise promote to a signed int, and
    // a value of 0x80 or more shifted by 24 would not fit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

} // namespace

// No buffer size is passed, so the caller must provide 16 bytes for a NACK or 12 for a key-frame
// request; a buffer of kNackSize fits either.
size_t WriteRtcpFeedback(uint8_t* out, const RtcpFeedback& feedback)
{
    size_t size = feedback.keyFrame ? kPliSize : kNackSize;
    out[0] = 0x80 | kFormatOne;
    out[1] = feedback.keyFrame ? kPayloadFeedback : kTransportFeedback;
    out[2] = 0;
    // 16 bytes give 16 / 4 - 1 = 3, 12 bytes give 2; the high length byte is therefore 0.
    out[3] = static_cast<uint8_t>(size / 4 - 1);
    Put32(out + 4, feedback.senderSsrc);
    Put32(out + 8, feedback.mediaSsrc);
    if (!feedback.keyFrame) {
        out[12] = static_cast<uint8_t>(feedback.seqnum >> 8);
        out[13] = static_cast<uint8_t>(feedback.seqnum);
        out[14] = out[15] = 0;
    }
    return size;
}

bool ReadRtcpFeedback(const uint8_t* data, size_t size, RtcpFeedback* out)
{
    // Twelve bytes cover both SSRCs; bytes 12 and 13 are read only once the exact NACK size is
    // confirmed below.
    if (!data || size < kPliSize || (data[0] & 0xC0) != 0x80 || (data[0] & 0x1F) != kFormatOne)
        return false;
    bool keyFrame = data[1] == kPayloadFeedback;
    if (!keyFrame && data[1] != kTransportFeedback)
        return false;
    size_t expected = keyFrame ? kPliSize : kNackSize;
    if (size != expected || data[2] != 0 || data[3] != expected / 4 - 1)
        return false;
    RtcpFeedback f;
    f.keyFrame = keyFrame;
    f.senderSsrc = Get32(data + 4);
    f.mediaSsrc = Get32(data + 8);
    if (!keyFrame)
        f.seqnum = static_cast<uint16_t>((data[12] << 8) | data[13]);
    // A null out merely validates; after a refusal *out is untouched.
    if (out)
        *out = f;
    return true;
}

uint32_t RtpSsrc(const uint8_t* packet, size_t size)
{
    if (!packet || size < 12 || (packet[0] & 0xC0) != 0x80)
        return 0;
    return Get32(packet + 8);
}

} // namespace sonvia
