// The test peer's own reading and writing of the wire: frame header, payload
// fields, wire strings and the joining of fragments, written from the layouts
// alone and sharing no code with the client's codecs, so that a layout mistake
// in either shows up as a failing test instead of passing on both sides.
// Integers are little-endian; a wire string is a u16 byte count and that many
// UTF-8 bytes, which the peer keeps as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace testpeer::wire {

// Command types the peer reads or writes.
enum Type : uint16_t
{
    kGateway = 800,
    kServerList = 801,
    kProbe = 802,
    kJoinRoom = 803,
    kRoomUsers = 804,
    kUserOnline = 805,
    kUserOffline = 806,
    kChangeRole = 810,
    kClassState = 811,
    kMute = 812,
    kLoginElsewhere = 817,
    kPaint = 818,
    kPaintList = 819,
    kLiveWB = 820,
    kLiveDoc = 821,
    kLiveCamera = 822,
    kLiveScreenShare = 823,
    kKickOff = 824,
    kDocList = 826,
    kSwapScreen = 827,
    kLivingState = 828,
    kDocConvert = 830,
};

constexpr size_t kHeaderSize = 24;
constexpr size_t kMaxFragment = 1376; // payload bytes of one frame
constexpr size_t kMaxFragments = 255;

// Frame header, 24 bytes:
//   0 u16 type          2 u16 marker 0xFFFF    4 u16 payload length of this frame
//   6 u16 result        8 u16 message id      10 u8 fragment number (from 1)
//  11 u8 fragment count 12 u32 sender user id 16 u16 sender's registration node
//  18 u32 destination   22 u16 reserved 0
struct Header
{
    uint16_t type = 0;
    uint16_t length = 0;
    uint16_t result = 0;
    uint16_t messageId = 0;
    uint8_t number = 1;
    uint8_t count = 1;
    uint32_t sender = 0;
    uint16_t node = 0;
    uint32_t destination = 0;
};
void AppendHeader(std::vector<uint8_t>& out, const Header& h);
// Reads the first 24 bytes of in.
Header ReadHeader(const uint8_t* in);

// Appends little-endian fields.
class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void Bytes(const void* data, size_t n);
    // A wire string of these UTF-8 bytes.
    void String(const std::string& utf8);

private:
    std::vector<uint8_t>& m_out;
};

// Reads little-endian fields; a read past the end yields zeros and fails for good.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    // The next n bytes, or null when fewer remain.
    const uint8_t* Take(size_t n);
    // A wire string's bytes.
    std::string String();
    size_t Remaining() const { return m_size - m_pos; }
    bool Ok() const { return m_ok; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

inline uint16_t Get16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }
inline void Put16(uint8_t* out, uint16_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The frames (header and payload each) of one command: fragments of at most
// 1376 bytes numbered 1..count; an empty payload is one frame. Empty when the
// payload needs more than 255 fragments. h.length, number and count are set here.
std::vector<std::vector<uint8_t>> Frames(Header h, const uint8_t* payload, size_t length);

// Joins the fragments of commands by {message id, type, sender}.
class Joiner
{
public:
    // True when this fragment completed its command: whole then holds the
    // payload in fragment order.
    bool Add(const Header& h, const uint8_t* payload, std::vector<uint8_t>& whole);

private:
    std::map<std::tuple<uint16_t, uint16_t, uint32_t>, std::map<uint8_t, std::vector<uint8_t>>> m_parts;
};

} // namespace testpeer::wire
