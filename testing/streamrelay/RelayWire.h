// The relay's own reading of the datagrams it routes. A media datagram starts
// with a 16-byte header, little-endian:
//   0  u16  0x534B ('K', 'S')      2  u8  version 1
//   3  u8   kind: 1 hello, 2 video, 3 audio, 4 leave, 5 feedback
//   4  u32  room id                8  u32 sender user id
//   12 u8   sender's AV role       13 3 bytes, not read
//   16 ...  the RTP packet (video and audio), or an RTCP feedback packet
//           (feedback): big-endian, byte 0 version 2 and format 1, byte 1
//           type 205 (generic NACK, 16 bytes: lost sequence number at 12,
//           mask of the 16 after it at 14) or 206 (picture loss, 12 bytes),
//           the stream's SSRC at 8.
// The RTP packet's sequence number is at 2 and its SSRC at 8, big-endian.
// A stream probe is a 24-byte command header of type 802 (little-endian, at
// offset 0) with its payload, at least 40 bytes; its echo carries counter A
// at 28, counter B at 32 and a 16-bit value at 36.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streamrelay {

constexpr size_t kRelayHeaderSize = 16;
constexpr size_t kRelayMaxDatagram = 1500;

enum : uint8_t
{
    kRelayHello = 1,
    kRelayVideo = 2,
    kRelayAudio = 3,
    kRelayLeave = 4,
    kRelayFeedback = 5,
};

struct RelayHeader
{
    uint8_t kind = 0;
    uint32_t roomId = 0;
    uint32_t senderId = 0;
};

inline uint32_t RelayGet32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void RelayPut32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// False for anything but a well-formed media header (media and feedback with a body,
// hello and leave without), a sender of 0 included.
inline bool ReadRelayHeader(const uint8_t* data, size_t size, RelayHeader* out)
{
    if (size < kRelayHeaderSize || size > kRelayMaxDatagram || data[0] != 'K' || data[1] != 'S' || data[2] != 1)
        return false;
    uint8_t kind = data[3];
    bool media = kind == kRelayVideo || kind == kRelayAudio || kind == kRelayFeedback;
    if (!media && kind != kRelayHello && kind != kRelayLeave)
        return false;
    if (media != (size > kRelayHeaderSize))
        return false;
    out->kind = kind;
    out->roomId = RelayGet32(data + 4);
    out->senderId = RelayGet32(data + 8);
    return out->senderId != 0;
}

inline uint32_t RelayGet32Big(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The SSRC and sequence number of the RTP packet in a media body; false when
// it is no RTP packet.
inline bool ReadRelayRtp(const uint8_t* body, size_t size, uint32_t* ssrc, uint16_t* seqnum)
{
    if (size < 12 || (body[0] & 0xC0) != 0x80)
        return false;
    *seqnum = static_cast<uint16_t>((body[2] << 8) | body[3]);
    *ssrc = RelayGet32Big(body + 8);
    return true;
}

struct RelayFeedback
{
    bool keyFrame = false; // picture loss; else a NACK
    uint32_t mediaSsrc = 0;
    uint16_t seqnum = 0;   // NACK: the first lost packet
    uint16_t mask = 0;     // NACK: bit i set, seqnum + 1 + i lost too
};

// A feedback body: one generic NACK or picture loss indication, nothing else.
inline bool ReadRelayFeedback(const uint8_t* body, size_t size, RelayFeedback* out)
{
    if (size < 12 || (body[0] & 0xC0) != 0x80 || (body[0] & 0x1F) != 1 || body[2] != 0)
        return false;
    bool keyFrame = body[1] == 206;
    if (!keyFrame && body[1] != 205)
        return false;
    size_t expected = keyFrame ? 12 : 16;
    if (size != expected || body[3] != expected / 4 - 1)
        return false;
    out->keyFrame = keyFrame;
    out->mediaSsrc = RelayGet32Big(body + 8);
    out->seqnum = keyFrame ? 0 : static_cast<uint16_t>((body[12] << 8) | body[13]);
    out->mask = keyFrame ? 0 : static_cast<uint16_t>((body[14] << 8) | body[15]);
    return true;
}

// A stream probe (command type 802) of at least 40 bytes.
inline bool IsRelayProbe(const uint8_t* data, size_t size)
{
    return size >= 40 && size <= kRelayMaxDatagram && (data[0] | (data[1] << 8)) == 802;
}

// Turns a probe into its echo in place.
inline void MakeProbeEcho(uint8_t* data)
{
    RelayPut32(data + 28, 100);
    RelayPut32(data + 32, 50);
    data[36] = 7;
    data[37] = 0;
}

} // namespace streamrelay
