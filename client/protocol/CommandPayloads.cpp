// Payload encoders of the commands the client sends.
#include "client/protocol/CommandPayloads.h"

#include "client/core/TextHelpers.h"
#include "client/protocol/ByteReader.h"
#include "client/protocol/CmdFrameHeader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void PutRoomState(ByteWriter& w, uint32_t roomId, uint16_t maxAud, uint16_t maxAtt, uint16_t maxHost, uint8_t state,
                  int64_t startTime, uint16_t duration, uint16_t mode)
{
    w.U32(roomId);
    w.U16(maxAud);
    w.U16(maxAtt);
    w.U16(maxHost);
    w.U8(state);
    w.U64(static_cast<uint64_t>(startTime));
    w.U16(duration);
    w.U16(mode);
}

// A datagram header: fragment 1 of 1, every id 0.
void PutDatagramHeader(std::vector<uint8_t>& out, uint16_t type, uint16_t length)
{
    CmdFrameHeader header;
    header.m_type = type;
    header.m_length = length;
    out.resize(CmdFrameHeader::kSize);
    header.Encode(out.data());
}

} // namespace

int64_t StartTimeFromText(const std::wstring& text)
{
    std::string narrow = WideToUtf8String(text);
    if (narrow.size() < 14 || !std::all_of(narrow.begin(), narrow.begin() + 14, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    auto number = [&](size_t at, size_t n) { return std::atoi(narrow.substr(at, n).c_str()); };
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(4, 2) - 1;
    tm.tm_mday = number(6, 2);
    tm.tm_hour = number(8, 2);
    tm.tm_min = number(10, 2);
    tm.tm_sec = number(12, 2);
    tm.tm_isdst = -1;
    if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return 0;
    std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// Join record:
//   0 room state block (23): room id, maxAud, maxAtt, maxHost, state 1, start time, duration, mode 0xFFFF
//  23 u32 own user id   27 u16 registration node id   29 u8 role   30 u8 sex   31 u8 1
//  32 wire string nickname, then wire string user name
std::vector<uint8_t> BuildJoinRecord(const RoomInfoRecord& room, const ParticipantRecord& self, uint16_t regNodeId)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    PutRoomState(w, room.m_roomId, room.m_maxAud, room.m_maxAtt, room.m_maxHost, 1, StartTimeFromText(room.m_startTime),
                 static_cast<uint16_t>(std::atoi(WideToUtf8String(room.m_duration).c_str())), 0xFFFF);
    w.U32(self.m_userId);
    w.U16(regNodeId);
    w.U8(self.m_role);
    w.U8(static_cast<uint8_t>(self.m_sex));
    w.U8(1);
    w.WireString(self.m_nickName);
    w.WireString(self.m_userName);
    return out;
}

// Chat record: 0 bold, 1 underline, 2 italic, 3 size (low 8 bits), 4 u32 colour,
// 8 wire string face, then wire string text.
std::vector<uint8_t> BuildChatRecord(const ChatFontRecord& font, const std::wstring& text)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(font.m_bold);
    w.U8(font.m_underline);
    w.U8(font.m_italic);
    w.U8(static_cast<uint8_t>(font.m_size));
    w.U32(font.m_colour);
    w.WireString(font.m_face);
    w.WireString(text);
    return out;
}

std::vector<uint8_t> BuildClassState(uint32_t roomId, uint8_t state, uint16_t mode)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    PutRoomState(w, roomId, 0, 0, 0, state, 0, 0, mode);
    return out;
}

// Role change: 0 u32 room id, 4 u8 role.
std::vector<uint8_t> BuildRoleChange(uint32_t roomId, uint8_t role)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U32(roomId);
    w.U8(role);
    return out;
}

std::vector<std::vector<uint8_t>> SplitPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points)
{
    std::vector<std::vector<uint8_t>> commands;
    size_t next = 0;
    do {
        size_t n = std::min(kMaxStrokePoints, points.size() - next);
        std::vector<uint8_t> out(head24, head24 + kStrokeHeadSize);
        ByteWriter w(out);
        for (size_t i = 0; i < n; ++i) {
            w.U16(points[next + i].x);
            w.U16(points[next + i].y);
        }
        next += n;
        commands.push_back(std::move(out));
    } while (next < points.size());
    return commands;
}

// Gateway request: header {800, length 9}, then u16 a, b, c, d of the version and a byte 1.
std::vector<uint8_t> BuildGatewayRequest(const std::wstring& version)
{
    std::wstring compact;
    for (wchar_t c : version)
        if (c != L' ' && c != L'\t')
            compact += c;
    uint16_t parts[4] = {};
    size_t start = 0;
    for (int i = 0; i < 4 && start <= compact.size(); ++i) {
        size_t dot = i < 3 ? compact.find(L'.', start) : std::wstring::npos;
        std::wstring piece = compact.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
        parts[i] = static_cast<uint16_t>(WToI(piece));
        if (dot == std::wstring::npos)
            break;
        start = dot + 1;
    }
    std::vector<uint8_t> out;
    PutDatagramHeader(out, eType_Gateway_Request, 9);
    ByteWriter w(out);
    for (uint16_t p : parts)
        w.U16(p);
    w.U8(1);
    return out;
}

// Server-list request: header {801, length 6}, then u32 room id and u16 maxAud.
std::vector<uint8_t> BuildServerListRequest(uint32_t roomId, uint16_t maxAud)
{
    std::vector<uint8_t> out;
    PutDatagramHeader(out, eType_ServerList_Request, 6);
    ByteWriter w(out);
    w.U32(roomId);
    w.U16(maxAud);
    return out;
}

// Probe datagram: 0 u16 802, 2 u16 0, 4 u16 1376, 6 u16 0, 8 u16 burst sequence,
// 10 u8 index (from 1), 11 u8 count, 12 u32 100, 16 u16 100, 18 u32 0, 22 u16 0,
// 24 u32 send time, 28.. zero (the echo carries counters A, B at 28, 32 and a value at 36).
void BuildProbeDatagram(uint8_t* out, uint16_t sequence, uint8_t index, uint8_t count, uint32_t sendTime)
{
    std::memset(out, 0, kProbeDatagramSize);
    PutU16(out + 0, eType_Probe_Echo);
    PutU16(out + 4, 1376);
    PutU16(out + 8, sequence);
    out[10] = index;
    out[11] = count;
    PutU32(out + 12, 100);
    PutU16(out + 16, 100);
    PutU32(out + 24, sendTime);
}
