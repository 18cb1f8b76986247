// The feedback a receiver sends back about one video stream, as RTCP packets
// (RFC 4585): a generic NACK for one lost packet, a picture loss indication
// for a key frame. The stream node answers a NACK from the packets it keeps
// and passes a picture loss indication on to the stream's sender.
//
// Layout, big-endian:
//   offset size  meaning
//   0      1     version 2 (top two bits), format in the low five: 1 NACK, 1 PLI
//   1      1     packet type: 205 transport feedback (NACK), 206 payload feedback (PLI)
//   2      2     length in 32-bit words, less one: 3 for NACK, 2 for PLI
//   4      4     SSRC of the packet's sender (the receiver)
//   8      4     SSRC of the stream the feedback is about
//   12     2     NACK only: sequence number of the lost packet
//   14     2     NACK only: bit mask of the 16 packets after it also lost, 0
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonvia {

constexpr size_t kNackSize = 16;
constexpr size_t kPliSize = 12;

struct RtcpFeedback
{
    bool keyFrame = false; // a picture loss indication; else a NACK
    uint32_t senderSsrc = 0;
    uint32_t mediaSsrc = 0;
    uint16_t seqnum = 0;   // NACK only
};

// Writes the packet into out (kNackSize or kPliSize bytes); its size.
size_t WriteRtcpFeedback(uint8_t* out, const RtcpFeedback& feedback);

// Reads one NACK or picture loss indication; false for anything else, a
// short packet, or one whose length field disagrees with its size.
bool ReadRtcpFeedback(const uint8_t* data, size_t size, RtcpFeedback* out);

// The SSRC of an RTP packet (at least 12 bytes, version 2); 0 otherwise.
uint32_t RtpSsrc(const uint8_t* packet, size_t size);

} // namespace sonvia
