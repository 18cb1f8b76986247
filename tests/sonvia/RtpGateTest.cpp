// What a receive chain lets through: RTP headers, VP8 descriptors and key
// frames, Opus framing, and the stream's sequence, each as a table.
#include "sonvia/RtpGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Puts a 12-byte RTP header before rest, with sequence and SSRC in network order (2000 becomes
// 0x07 0xD0) and a timestamp of 0. The first byte holds the version, the padding and extension
// bits and the source count, but nothing here adds what they announce: the caller puts sources,
// extension or padding into rest.
Bytes Rtp(uint8_t first, uint8_t payloadType, uint16_t sequence, uint32_t ssrc, const Bytes& rest)
{
    Bytes p = {first, payloadType, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, 0, 0, 0,
        static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
        static_cast<uint8_t>(ssrc)};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// A VP8 key frame start of the given size, then a few bytes.
Bytes KeyFrame(int width, int height)
{
    // One descriptor byte marking a partition's start, a three-byte frame tag whose clear lowest
    // bit means key frame, the start code 9D 01 2A, then the sizes with the low byte first: 320
    // becomes 0x40 0x01.
    return {0x10, 0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 1, 2, 3};
}

TEST(RtpGateTest, HeadersAreReadWithinTheBytesThatCame)
{
    const struct
    {
        const char* what;
        // In the rows, 0x82 announces two sources, so 8 bytes go before the payload byte 7, while
        // 0x8F announces 15, which need 60 bytes. The extension length counts 32-bit words after
        // its own 4 bytes: 1 takes 4 bytes, 9 would take 36. With 0xA0 the last byte counts the
        // padding including itself, so {7, 0, 2} leaves the payload 7 and {0, 2} leaves none.
        Bytes packet;
        bool ok;
    } cases[] = {
        {"plain", Rtp(0x80, 96, 1, 1, {7}), true},
        {"no payload", Rtp(0x80, 96, 1, 1, {}), false},
        {"version 1", Rtp(0x40, 96, 1, 1, {7}), false},
        {"two sources", Rtp(0x82, 96, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 7}), true},
        {"sources beyond the end", Rtp(0x8F, 96, 1, 1, {7, 7, 7}), false},
        {"extension", Rtp(0x90, 96, 1, 1, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 7}), true},
        {"extension beyond the end", Rtp(0x90, 96, 1, 1, {0xBE, 0xDE, 0, 9, 7}), false},
        {"padding", Rtp(0xA0, 96, 1, 1, {7, 0, 2}), true},
        {"padding of 0", Rtp(0xA0, 96, 1, 1, {7, 0}), false},
        {"padding beyond the payload", Rtp(0xA0, 96, 1, 1, {7, 9}), false},
        {"padding is all", Rtp(0xA0, 96, 1, 1, {0, 2}), false},
    };
    for (const auto& c : cases) {
        sonvia::RtpView view;
        EXPECT_EQ(sonvia::ReadRtp(c.packet.data(), c.packet.size(), &view), c.ok) << c.what;
    }
}

TEST(RtpGateTest, Vp8PayloadsAndKeyFrames)
{
    const struct
    {
        const char* what;
        // In 0x5B the lowest bit marks an inter frame and the next three give version 5. The
        // continuation's descriptor 0x00 has no start bit, so its following bytes are no frame
        // header. In the last row 0x90 announces an extension byte, 0x80 a picture id and the top
        // bit of 0x81 its second byte, so the frame begins at 0x51.
        Bytes payload;
        bool ok;
        bool key;
    } cases[] = {
        {"key frame 320x240", KeyFrame(320, 240), true, true},
        {"key frame 4096x4096", KeyFrame(4096, 4096), true, true},
        {"key frame 12000x12000", KeyFrame(12000, 12000), false, false},
        {"key frame 0x240", KeyFrame(0, 240), false, false},
        {"key frame without start code", {0x10, 0x50, 0x42, 0x00, 0x9D, 0x01, 0x2B, 0x40, 1, 0xF0, 0}, false, false},
        {"key frame cut short", {0x10, 0x50, 0x42, 0x00, 0x9D}, false, false},
        {"inter frame", {0x10, 0x51, 0x42, 0x00, 9}, true, false},
        {"inter frame of version 5", {0x10, 0x5B, 0x42, 0x00, 9}, false, false},
        {"continuation", {0x00, 1, 2, 3}, true, false},
        {"descriptor only", {0x10}, false, false},
        {"extended descriptor cut", {0x90, 0x80}, false, false},
        {"picture id of 15 bits", {0x90, 0x80, 0x81, 0x02, 0x51, 0x42, 0x00, 9}, true, false},
    };
    for (const auto& c : cases) {
        // Reset for each row, so a refused key frame must also leave it false and no row inherits
        // the last result.
        bool key = false;
        EXPECT_EQ(sonvia::CheckVp8Payload(c.payload.data(), c.payload.size(), &key), c.ok) << c.what;
        EXPECT_EQ(key, c.key) << c.what;
    }
}

TEST(RtpGateTest, OpusFraming)
{
    // TOC 0xF8: CELT 20 ms, one frame; 0xF9 two equal; 0xFA two with a
    // length; 0xFB a count byte.
    const struct
    {
        const char* what;
        // A packet may hold at most 120 ms: seven 20 ms frames make 140 and are refused, two of 60
        // ms just fit. In the count byte the low six bits are the frame count, 0x80 means VBR and
        // 0x40 padding. So 0x82, 1 gives a first frame of one byte and leaves two for the second,
        // and 0x41, 2 gives one frame, 7, before two padding bytes.
        Bytes packet;
        bool ok;
    } cases[] = {
        {"empty", {}, false},
        {"one frame", {0xF8, 1, 2, 3}, true},
        {"one frame of 1276 bytes", Bytes(1277, 0xF8), false},
        {"two equal frames", {0xF9, 1, 2, 3, 4}, true},
        {"two frames of odd total", {0xF9, 1, 2, 3}, false},
        {"two frames, first of 2", {0xFA, 2, 1, 1, 9}, true},
        {"two frames, first beyond the end", {0xFA, 9, 1, 1}, false},
        {"count: three CBR frames", {0xFB, 0x03, 1, 2, 3, 4, 5, 6}, true},
        {"count: no frames", {0xFB, 0x00}, false},
        {"count: 7 frames of 20 ms", {0xFB, 0x07, 1, 1, 1, 1, 1, 1, 1}, false},
        {"count: CBR not divisible", {0xFB, 0x02, 1, 2, 3}, false},
        {"count: VBR", {0xFB, 0x82, 1, 9, 9, 9}, true},
        {"count: VBR length beyond", {0xFB, 0x82, 9, 9}, false},
        {"count: padding", {0xFB, 0x41, 2, 7, 0, 0}, true},
        {"count: padding beyond", {0xFB, 0x41, 9, 7}, false},
        {"count: SILK 60 ms twice", {0x1B, 0x02, 1, 1}, true},
        {"count: SILK 60 ms thrice", {0x1B, 0x03, 1, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sonvia::CheckOpusPacket(c.packet.data(), c.packet.size()), c.ok) << c.what;
}

// The stream's order as the gate sees it, packet by packet.
TEST(RtpGateTest, SequenceAndKeyFrameOrder)
{
    // One gate takes all the steps, so each result depends on the rows before it and their order
    // matters.
    sonvia::CRtpGate video(sonvia::RtpMedia::kVp8);
    const Bytes inter = {0x10, 0x51, 0x42, 0x00, 9};
    const struct
    {
        const char* what;
        // Against the numbers already admitted, 90 is 12 behind 102 and 2000 is 1898 ahead, and
        // both pass; 40000 is 38000 past 2000 and does not.
        uint16_t sequence;
        // The key frame at 7 comes before the new source is taken at its fourth packet in a row,
        // so it does not count and pictures wait for the one at 11.
        uint32_t ssrc;
        Bytes payload;
        bool admitted;
    } steps[] = {
        {"a picture before any key frame", 100, 5, inter, false},
        {"the key frame", 101, 5, KeyFrame(320, 240), true},
        {"the next picture", 102, 5, inter, true},
        {"a late one", 90, 5, inter, true},
        {"a burst of losses later", 2000, 5, inter, true},
        {"a wild number", 40000, 5, inter, false},
        {"another stream, 1", 7, 6, KeyFrame(320, 240), false},
        {"another stream, 2", 8, 6, inter, false},
        {"another stream, 3", 9, 6, inter, false},
        {"another stream, 4: taken, but it needs its key frame", 10, 6, inter, false},
        {"its key frame", 11, 6, KeyFrame(320, 240), true},
        {"the old stream again", 2001, 5, inter, false},
    };
    for (const auto& s : steps) {
        Bytes packet = Rtp(0x80, 96, s.sequence, s.ssrc, s.payload);
        EXPECT_EQ(video.Admit(packet.data(), packet.size()), s.admitted) << s.what;
    }
    sonvia::CRtpGate audio(sonvia::RtpMedia::kOpus);
    Bytes opus = Rtp(0x80, 97, 1, 9, {0xF8, 1, 2});
    EXPECT_TRUE(audio.Admit(opus.data(), opus.size()));
    // Source and framing match the packet just admitted and the sequence follows it, so only
    // payload type 96 in place of 97 can cause the refusal.
    Bytes wrongType = Rtp(0x80, 96, 2, 9, {0xF8, 1, 2});
    EXPECT_FALSE(audio.Admit(wrongType.data(), wrongType.size()));
}

} // namespace
