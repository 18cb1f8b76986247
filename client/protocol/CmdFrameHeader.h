// The 24-byte header in front of every command-channel frame and every
// gateway, server-list and probe datagram, and the command type numbers.
//
// Wire layout, little-endian, packed:
//   0 u16 command type        2 u16 marker (0xFFFF)     4 u16 payload length
//   6 u16 result              8 u16 message id         10 u8  fragment number (1..count)
//  11 u8  fragment count     12 u32 sender user id     16 u16 sender's registration node id
//  18 u32 destination (room or user id)                22 u16 reserved (0)
#pragma once

#include <cstddef>
#include <cstdint>

enum CommandType : uint16_t
{
    eType_Gateway_Request = 800,
    eType_ServerList_Request = 801,
    eType_Probe_Echo = 802,
    eType_JoinRoom_Request = 803,
    eType_RoomUsers_Request = 804,
    eType_UserOnline_Notify = 805,
    eType_UserOffline_Notify = 806,
    eType_ChatUnshown_Notify = 807,
    eType_Chat_Notify = 808,
    eType_ApplySpeak_Notify = 809,
    eType_ChangeRole_Notify = 810,
    eType_ClassState_Notify = 811,
    eType_Mute_Notify = 812,
    eType_Question_Notify = 813,
    eType_AnswerStat_Notify = 815,
    eType_CountDwon_Notify = 816,
    eType_LoginElsewhere_Notify = 817,
    eType_Paint_Notify = 818,
    eType_PaintList_Request = 819,
    eType_LiveWB_Notify = 820,
    eType_LiveDoc_Notify = 821,
    eType_LiveCamera_Notify = 822,
    eType_LiveScreenShare_Notify = 823,
    eType_KickOff_Notify = 824,
    eType_DocInfo_Notify = 825,
    eType_DocList_Request = 826,
    eType_SwapScreen_Notify = 827,
    eType_LivingState_Notify = 828,
    eType_Reserved_Notify = 829,
    eType_DocConvert_Notify = 830,
};

struct CmdFrameHeader
{
    uint16_t m_type = 0;
    uint16_t m_marker = 0xFFFF;
    uint16_t m_length = 0;
    uint16_t m_result = 0;
    uint16_t m_messageId = 0;
    uint8_t m_fragmentNo = 1;
    uint8_t m_fragmentCount = 1;
    uint32_t m_senderId = 0;
    uint16_t m_senderNode = 0;
    uint32_t m_destination = 0;
    uint16_t m_reserved = 0;

    static constexpr size_t kSize = 24;

    // The result field read as the signed 16-bit code the servers send
    // (refusals such as -1993 travel as 0xF837).
    int16_t SignedResult() const { return static_cast<int16_t>(m_result); }

    // Writes the 24 bytes.
    void Encode(uint8_t* out) const;
    // Reads the 24 bytes; false when fewer arrived.
    static bool Decode(const uint8_t* in, size_t available, CmdFrameHeader& out);
};

// One frame on the command channel: a header and at most this many payload bytes.
constexpr size_t kMaxFramePayload = 1376;
constexpr size_t kMaxFrameSize = CmdFrameHeader::kSize + kMaxFramePayload; // 1400
// The fragment count is one byte.
constexpr size_t kMaxFragments = 255;
constexpr size_t kMaxCommandPayload = kMaxFragments * kMaxFramePayload; // 350,880

// The number of frames a payload of this length is cut into (an empty payload
// is one frame); 0 when it cannot be framed at all.
size_t FragmentCountFor(size_t payloadLength);

// Reads one frame from a byte stream through readExact (true when exactly n
// bytes were read). The payload goes to payload[kMaxFramePayload].
enum class FrameReadResult
{
    kFrame,
    kClosed,   // the stream failed or ended
    kTooLong,  // the header names more than kMaxFramePayload bytes: a protocol error
};
template <class ReadExact>
FrameReadResult ReadCommandFrame(ReadExact&& readExact, CmdFrameHeader& header, uint8_t* payload)
{
    uint8_t head[CmdFrameHeader::kSize];
    if (!readExact(head, sizeof(head)))
        return FrameReadResult::kClosed;
    CmdFrameHeader::Decode(head, sizeof(head), header);
    if (header.m_length > kMaxFramePayload)
        return FrameReadResult::kTooLong;
    if (header.m_length && !readExact(payload, header.m_length))
        return FrameReadResult::kClosed;
    return FrameReadResult::kFrame;
}
