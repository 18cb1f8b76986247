// The relay's own reading of the datagrams it routes. A media datagram starts
// with a 16-byte header, little-endian:
//   0  u16  0x534B ('K', 'S')      2  u8  version 1
//   3  u8   kind: 1 hello, 2 video, 3 audio, 4 leave
//   4  u32  room id                8  u32 sender user id
//   12 u8   sender's AV role       13 3 bytes, not read
//   16 ...  the RTP packet (video and audio only)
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

// False for anything but a well-formed media header (media with a body,
// hello and leave without), a sender of 0 included.
inline bool ReadRelayHeader(const uint8_t* data, size_t size, RelayHeader* out)
{
    if (size < kRelayHeaderSize || size > kRelayMaxDatagram || data[0] != 'K' || data[1] != 'S' || data[2] != 1)
        return false;
    uint8_t kind = data[3];
    bool media = kind == kRelayVideo || kind == kRelayAudio;
    if (!media && kind != kRelayHello && kind != kRelayLeave)
        return false;
    if (media != (size > kRelayHeaderSize))
        return false;
    out->kind = kind;
    out->roomId = RelayGet32(data + 4);
    out->senderId = RelayGet32(data + 8);
    return out->senderId != 0;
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
