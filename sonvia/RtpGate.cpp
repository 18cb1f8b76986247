// What a receive chain lets through to its graph: RTP, VP8 and Opus read
// within the bytes that came.
#include "sonvia/RtpGate.h"

namespace sonvia {

namespace {

constexpr uint8_t kVp8PayloadType = 96;
constexpr uint8_t kOpusPayloadType = 97;
// Sequence numbers this far ahead of the highest one seen still belong to the
// stream (a burst of losses); this far behind, to late packets.
constexpr uint16_t kMaxDropout = 3000;
constexpr uint16_t kMaxMisorder = 100;
// Packets in a row that make an unknown stream the current one.
constexpr int kProbation = 4;
constexpr size_t kMaxOpusFrame = 1275;

uint16_t Read16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Read32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// An Opus frame length (1 or 2 bytes); false when the bytes run out.
bool ReadOpusLength(const uint8_t*& p, const uint8_t* end, size_t* length)
{
    if (p >= end)
        return false;
    if (*p < 252) {
        *length = *p++;
        return true;
    }
    if (end - p < 2)
        return false;
    *length = static_cast<size_t>(p[1]) * 4 + p[0];
    p += 2;
    return true;
}

// Frame duration of a TOC byte's configuration in units of 2.5 ms: SILK
// (0-11) 10, 20, 40, 60 ms; hybrid (12-15) 10, 20 ms; CELT (16-31) 2.5, 5,
// 10, 20 ms.
int OpusFrameUnits(uint8_t toc)
{
    static constexpr int kSilk[] = {4, 8, 16, 24};
    int config = toc >> 3;
    if (config < 12)
        return kSilk[config & 3];
    if (config < 16)
        return (config & 1) ? 8 : 4;
    return 1 << (config & 3);
}

} // namespace

bool ReadRtp(const uint8_t* packet, size_t size, RtpView* view)
{
    if (!packet || size < 12 || (packet[0] >> 6) != 2)
        return false;
    const uint8_t* p = packet + 12;
    const uint8_t* end = packet + size;
    size_t csrcBytes = static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (static_cast<size_t>(end - p) < csrcBytes)
        return false;
    p += csrcBytes;
    if (packet[0] & 0x10) {
        if (end - p < 4)
            return false;
        size_t words = Read16(p + 2);
        p += 4;
        if (static_cast<size_t>(end - p) < words * 4)
            return false;
        p += words * 4;
    }
    if (packet[0] & 0x20) {
        size_t padding = end[-1];
        if (padding == 0 || static_cast<size_t>(end - p) < padding)
            return false;
        end -= padding;
    }
    if (p >= end)
        return false; // nothing to depayload
    view->marker = packet[1] & 0x80;
    view->payloadType = packet[1] & 0x7F;
    view->sequence = Read16(packet + 2);
    view->timestamp = Read32(packet + 4);
    view->ssrc = Read32(packet + 8);
    view->payload = p;
    view->payloadSize = static_cast<size_t>(end - p);
    return true;
}

// VP8 payload descriptor (RFC 7741, 4.2):
//   0  X(1) R(1) N(1) S(1) R(1) PID(3)
//   with X: I(1) L(1) T(1) K(1) RSV(4), then with I a picture id of 7 bits
//   (1 byte) or 15 bits (2 bytes, M set), with L TL0PICIDX (1), with T or K
//   TID/Y/KEYIDX (1).
// At the start of partition 0 the frame header: a 3-byte tag (bit 0 inverse
// key frame, bits 1-3 version, bit 4 shown, bits 5-23 size of the first
// partition), and in a key frame the start code 9d 01 2a and the 14-bit
// width and height (2 bits of scaling above each).
bool CheckVp8Payload(const uint8_t* payload, size_t size, bool* keyFrameStart)
{
    *keyFrameStart = false;
    if (!payload || size == 0)
        return false;
    uint8_t first = payload[0];
    bool start = first & 0x10;
    int partition = first & 0x07;
    size_t at = 1;
    if (first & 0x80) {
        if (at >= size)
            return false;
        uint8_t x = payload[at++];
        if (x & 0x80) {
            if (at >= size)
                return false;
            at += (payload[at] & 0x80) ? 2 : 1;
        }
        if (x & 0x40)
            ++at;
        if (x & 0x30)
            ++at;
    }
    if (at >= size)
        return false;
    const uint8_t* p = payload + at;
    const uint8_t* end = payload + size;
    if (!start || partition != 0)
        return true;
    if (end - p < 3)
        return false;
    bool key = !(p[0] & 0x01);
    int version = (p[0] >> 1) & 0x07;
    if (version > 3)
        return false;
    if (!key)
        return true;
    if (end - p < 10 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A)
        return false;
    int width = (p[6] | (p[7] << 8)) & 0x3FFF;
    int height = (p[8] | (p[9] << 8)) & 0x3FFF;
    if (width == 0 || height == 0 || width > kMaxVideoSide || height > kMaxVideoSide)
        return false;
    *keyFrameStart = true;
    return true;
}

// Opus packet framing (RFC 6716, 3.4): a TOC byte, whose low two bits say
// one frame (0), two equal frames (1), two frames with the first's length
// (2), or a count byte (3: VBR, padding, M frames) with padding lengths and,
// for VBR, M-1 frame lengths; no frame above 1275 bytes, no packet above
// 120 ms.
bool CheckOpusPacket(const uint8_t* packet, size_t size)
{
    if (!packet || size < 1)
        return false;
    const uint8_t* p = packet + 1;
    const uint8_t* end = packet + size;
    uint8_t toc = packet[0];
    switch (toc & 0x03) {
    case 0:
        return size - 1 <= kMaxOpusFrame;
    case 1:
        return (size - 1) % 2 == 0 && (size - 1) / 2 <= kMaxOpusFrame;
    case 2: {
        size_t length = 0;
        if (!ReadOpusLength(p, end, &length) || static_cast<size_t>(end - p) < length)
            return false;
        return length <= kMaxOpusFrame && static_cast<size_t>(end - p) - length <= kMaxOpusFrame;
    }
    default:
        break;
    }
    if (p >= end)
        return false;
    uint8_t count = *p++;
    bool vbr = count & 0x80;
    bool padded = count & 0x40;
    int frames = count & 0x3F;
    if (frames == 0 || frames * OpusFrameUnits(toc) > 48) // 120 ms
        return false;
    if (padded) {
        size_t padding = 0;
        for (;;) {
            if (p >= end)
                return false;
            uint8_t b = *p++;
            padding += b == 255 ? 254 : b;
            if (b != 255)
                break;
        }
        if (static_cast<size_t>(end - p) < padding)
            return false;
        end -= padding;
    }
    if (!vbr) {
        size_t rest = static_cast<size_t>(end - p);
        return rest % static_cast<size_t>(frames) == 0 && rest / static_cast<size_t>(frames) <= kMaxOpusFrame;
    }
    size_t total = 0;
    for (int i = 0; i < frames - 1; ++i) {
        size_t length = 0;
        if (!ReadOpusLength(p, end, &length) || length > kMaxOpusFrame)
            return false;
        total += length;
    }
    if (static_cast<size_t>(end - p) < total)
        return false;
    return static_cast<size_t>(end - p) - total <= kMaxOpusFrame;
}

bool CRtpGate::Admit(const uint8_t* packet, size_t size)
{
    RtpView rtp;
    bool ok = ReadRtp(packet, size, &rtp) &&
              rtp.payloadType == (m_media == RtpMedia::kVp8 ? kVp8PayloadType : kOpusPayloadType);
    bool keyFrameStart = false;
    if (ok) {
        ok = m_media == RtpMedia::kVp8 ? CheckVp8Payload(rtp.payload, rtp.payloadSize, &keyFrameStart)
                                       : CheckOpusPacket(rtp.payload, rtp.payloadSize);
    }
    if (ok)
        ok = InSequence(rtp);
    // The decoder can do nothing with pictures that refer to a key frame it
    // never had.
    if (ok && m_media == RtpMedia::kVp8) {
        if (keyFrameStart)
            m_keyFrameSeen = true;
        ok = m_keyFrameSeen;
    }
    if (!ok)
        ++m_refused;
    return ok;
}

bool CRtpGate::InSequence(const RtpView& rtp)
{
    if (!m_started) {
        m_started = true;
        m_ssrc = rtp.ssrc;
        m_highest = rtp.sequence;
        return true;
    }
    if (rtp.ssrc == m_ssrc) {
        uint16_t ahead = static_cast<uint16_t>(rtp.sequence - m_highest);
        if (ahead < kMaxDropout) {
            m_highest = rtp.sequence;
            m_candidateRun = 0;
            return true;
        }
        if (ahead > 0xFFFF - kMaxMisorder)
            return true; // late or repeated: the jitter buffer sorts it out
    }
    if (m_candidateRun > 0 && rtp.ssrc == m_candidateSsrc &&
        rtp.sequence == static_cast<uint16_t>(m_candidateSequence + 1)) {
        ++m_candidateRun;
    } else {
        m_candidateSsrc = rtp.ssrc;
        m_candidateRun = 1;
    }
    m_candidateSequence = rtp.sequence;
    if (m_candidateRun < kProbation)
        return false;
    // A new stream: its pictures need a key frame of their own.
    m_ssrc = rtp.ssrc;
    m_highest = rtp.sequence;
    m_candidateRun = 0;
    m_keyFrameSeen = false;
    return true;
}

} // namespace sonvia
