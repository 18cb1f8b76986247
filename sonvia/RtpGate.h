// The check in front of a receive chain: only RTP packets its depayloader and
// decoder can take reach the graph. A packet is refused when its RTP header
// does not hold within the bytes that came, when its payload type is not the
// chain's, when its sequence number is far from the stream's (until a new
// stream has shown itself with a few packets in a row), when its VP8 payload
// descriptor or key-frame header is malformed or names a picture beyond the
// encoder's bound, when a VP8 picture comes before any key frame, or when its
// Opus packet breaks the framing rules.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonvia {

// The largest picture side the encoder makes, and so the largest a join asks
// for or a received key frame may name.
inline constexpr int kMaxVideoSide = 4096;

enum class RtpMedia { kVp8, kOpus };

// One RTP packet as read: offsets into the bytes that came.
struct RtpView
{
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};

// RTP header (RFC 3550), bounds-checked:
//   0  1  V(2) P(1) X(1) CC(4)
//   1  1  M(1) PT(7)
//   2  2  sequence number
//   4  4  timestamp
//   8  4  SSRC
//  12  4*CC  contributing sources
//  then, with X: 2 profile, 2 length in 32-bit words, the words
//  payload; with P the last byte counts the padding (itself included).
bool ReadRtp(const uint8_t* packet, size_t size, RtpView* view);

// A VP8 payload (RFC 7741) that vp8dec can take. keyFrameStart is set when
// the packet starts a key frame.
bool CheckVp8Payload(const uint8_t* payload, size_t size, bool* keyFrameStart);

// An Opus packet that keeps the framing rules of RFC 6716, 3.4.
bool CheckOpusPacket(const uint8_t* packet, size_t size);

class CRtpGate
{
public:
    explicit CRtpGate(RtpMedia media) : m_media(media) {}

    // True when the packet may go on to the graph.
    bool Admit(const uint8_t* packet, size_t size);

    uint64_t Refused() const { return m_refused; }

private:
    bool InSequence(const RtpView& rtp);

    RtpMedia m_media;
    bool m_started = false;
    uint32_t m_ssrc = 0;
    uint16_t m_highest = 0;
    // A stream that does not fit the current one: taken over once it has
    // sent a few packets in a row (a sender whose coder started again).
    uint32_t m_candidateSsrc = 0;
    uint16_t m_candidateSequence = 0;
    int m_candidateRun = 0;
    bool m_keyFrameSeen = false;
    uint64_t m_refused = 0;
};

} // namespace sonvia
