// Sonvia's datagram header: written for every packet, read with one bounds check.
#include "sonvia/StreamPacket.h"

namespace sonvia {

namespace {

uint16_t Get16(const uint8_t* p)
{
    // Low byte first whatever the host's own order: the bytes 0x4B, 0x53 give 0x534B.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p)
{
    // Widened before the shift: a top byte of 0x80 or more would not fit a signed int once moved
    // up by 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    // 0x11223344 goes out as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void WriteStreamHeader(uint8_t* out, const StreamHeader& header)
{
    Put16(out, kStreamMagic);
    out[2] = kStreamVersion;
    out[3] = static_cast<uint8_t>(header.kind);
    Put32(out + 4, header.roomId);
    Put32(out + 8, header.senderId);
    out[12] = header.avRole;
    // The unused bytes are written too, since the caller's buffer may hold leftovers from the
    // stack.
    out[13] = 0;
    Put16(out + 14, 0);
}

bool ReadStreamPacket(const uint8_t* data, size_t size, StreamHeader* header, const uint8_t** body, size_t* bodySize)
{
    // The one length check: every read below lies inside the fixed header.
    if (!data || size < kStreamHeaderSize || size > kMaxStreamDatagram)
        return false;
    if (Get16(data) != kStreamMagic || data[2] != kStreamVersion)
        return false;
    uint8_t kind = data[3];
    // The kind is compared as a plain number, so an unknown value is refused before the cast to
    // StreamKind.
    bool media = kind == static_cast<uint8_t>(StreamKind::kVideo) || kind == static_cast<uint8_t>(StreamKind::kAudio) ||
                 kind == static_cast<uint8_t>(StreamKind::kFeedback);
    bool control = kind == static_cast<uint8_t>(StreamKind::kHello) || kind == static_cast<uint8_t>(StreamKind::kLeave);
    if (!media && !control)
        return false;
    size_t rest = size - kStreamHeaderSize;
    // A media kind needs a body and a control kind must have none: 16 bytes pass as a hello but
    // not as video, 17 the other way round.
    if (media ? rest == 0 : rest != 0)
        return false;
    StreamHeader h;
    h.kind = static_cast<StreamKind>(kind);
    h.roomId = Get32(data + 4);
    h.senderId = Get32(data + 8);
    h.avRole = data[12];
    if (h.senderId == 0)
        return false;
    // The outputs are touched after the last check, so a refused datagram leaves them as they
    // were. A caller may pass null for those it does not want.
    if (header)
        *header = h;
    if (body)
        *body = rest ? data + kStreamHeaderSize : nullptr;
    if (bodySize)
        *bodySize = rest;
    return true;
}

} // namespace sonvia
