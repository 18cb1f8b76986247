// The datagram Sonvia exchanges with a stream node: a 16-byte header of ours
// that names the room and the sender, followed (for media) by one RTP packet.
// The node routes by the header alone; it never looks into the RTP packet.
//
// Layout, little-endian:
//   offset size  meaning
//   0      2     magic 0x534B (the bytes 'K', 'S')
//   2      1     version, 1
//   3      1     kind: 1 hello (join and keep-alive, no body), 2 video RTP
//                (VP8, payload type 96), 3 audio RTP (Opus, payload type 97),
//                4 leave (no body), 5 feedback (one RTCP NACK or picture
//                loss indication about a video stream, see RtcpFeedback.h)
//   4      4     room id
//   8      4     sender user id (never 0)
//   12     1     sender's AV role: 2 teacher, 3 speaker, 4 audience
//   13     1     flags, 0
//   14     2     reserved, 0
//   16     ...   the RTP packet (kinds 2 and 3) or the RTCP packet (kind 5),
//                at most kMaxStreamBody bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonvia {

constexpr uint16_t kStreamMagic = 0x534B;
constexpr uint8_t kStreamVersion = 1;
constexpr size_t kStreamHeaderSize = 16;
// The RTP packetisers are kept below this, so a datagram fits one Ethernet frame.
constexpr size_t kMaxStreamBody = 1400;
constexpr size_t kMaxStreamDatagram = kStreamHeaderSize + kMaxStreamBody;

enum class StreamKind : uint8_t
{
    kHello = 1,
    kVideo = 2,
    kAudio = 3,
    kLeave = 4,
    kFeedback = 5,
};

struct StreamHeader
{
    StreamKind kind = StreamKind::kHello;
    uint32_t roomId = 0;
    uint32_t senderId = 0;
    uint8_t avRole = 0;
};

// Writes the header into out (kStreamHeaderSize bytes).
void WriteStreamHeader(uint8_t* out, const StreamHeader& header);

// Reads one datagram: false when it is too short or too long, carries another
// magic, version or kind, names sender 0, or a media or feedback kind has no body (or
// hello/leave has one). On success body points into data.
bool ReadStreamPacket(const uint8_t* data, size_t size, StreamHeader* header, const uint8_t** body, size_t* bodySize);

} // namespace sonvia
