// Golden bytes of every command the client sends, as they leave on the wire.
#include "client/core/TextHelpers.h"
#include "client/protocol/ByteReader.h"
#include "client/protocol/CommandPayloads.h"
#include "client/protocol/ProtocolMgr.h"
#include "client/protocol/WireString.h"
#include "tests/client/protocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

using namespace prototest;

namespace {

// Compares each client command byte for byte with a fixed hex text. The fixture connects a
// CProtocolMgr's command channel to a loopback server, so most cases send through the manager or
// the channel and read the frame back from the server. A few requests are built directly by their
// builder function and compared without being sent. The context supplies the ids and names in the
// expected bytes, so a change to it changes them too. Later tests cover the empty nickname, long
// strokes and unusable start times and versions.
class CommandWireTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The join record holds a start time converted from text as local time. With the zone
        // fixed, its eight bytes are the same on every machine; tzset makes the new value take
        // effect.
        setenv("TZ", "UTC", 1);
        tzset();
        m_ctx = MakeContext(m_window.Handle());
        m_mgr = std::make_unique<CProtocolMgr>(m_ctx.get());
        ServerNodeRecord node;
        node.m_id = 5;
        node.m_ip = m_server.Ip();
        node.m_port = m_server.Port();
        Channel().SetRegNode(node);
        ASSERT_TRUE(Channel().ConnectRegServer());
        ASSERT_TRUE(m_server.Accept());
    }
    CCmdProtocol& Channel() { return *m_mgr->GetCmdProtocol(); }
    // The next frame the server receives.
    std::vector<uint8_t> NextFrame()
    {
        auto frames = m_server.ReadFrames(1);
        // An empty result makes the comparison fail with readable output when no frame arrived,
        // instead of reading past the end.
        return frames.empty() ? std::vector<uint8_t>() : frames[0];
    }

    CRecordingWindow m_window;
    CLoopbackServer m_server;
    // Has to outlive the manager, which keeps a raw pointer to it; members are destroyed in
    // reverse order.
    std::unique_ptr<CSessionContext> m_ctx;
    std::unique_ptr<CProtocolMgr> m_mgr;
};

struct GoldenCase
{
    const char* name;
    // Gives the bytes to compare, either straight from a builder or read back from the server
    // after a send.
    std::function<std::vector<uint8_t>(CommandWireTest&, CProtocolMgr&, CCmdProtocol&)> send;
    const char* bytes;
};

// Header: type, ffff, length, result 0, message id 0, fragment 1 of 1, user 7, node 5, destination, 0.
const uint8_t kStrokeHead[24] = {0x12, 7, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x03, 0x58, 0x02};

} // namespace

TEST_F(CommandWireTest, EveryCommandTypeHasItsGoldenBytes)
{
    // Turns a call that only reports success into a case: it checks the result, then takes the
    // frame the server received. Reading it at once keeps the frames of different cases apart.
    auto frame = [](std::function<bool(CProtocolMgr&, CCmdProtocol&)> send) {
        return [send](CommandWireTest& t, CProtocolMgr& m, CCmdProtocol& c) {
            EXPECT_TRUE(send(m, c));
            return t.NextFrame();
        };
    };
    // Each text starts with the 24 header bytes, and numbers are little-endian: 2003 is 0x0320, or
    // 800, and 0900 is a length of 9. The gateway case also shows that blanks around version parts
    // are skipped and that each part takes two bytes.
    const GoldenCase cases[] = {
        {"800 gateway request", [](CommandWireTest&, CProtocolMgr&, CCmdProtocol&) { return BuildGatewayRequest(L" 1 . 2.3.4"); },
         "2003 ffff 0900 0000 0000 0101 00000000 0000 00000000 0000  0100 0200 0300 0400 01"},
        {"801 server-list request", [](CommandWireTest&, CProtocolMgr&, CCmdProtocol&) { return BuildServerListRequest(12, 500); },
         "2103 ffff 0600 0000 0000 0101 00000000 0000 00000000 0000  0c000000 f401"},
        {"802 probe (first 28 bytes)",
         [](CommandWireTest&, CProtocolMgr&, CCmdProtocol&) {
             std::vector<uint8_t> d(kProbeDatagramSize);
             BuildProbeDatagram(d.data(), 2, 1, 8, 0x01020304);
             // Checks that the tail is zero before the resize below drops it, so the golden text
             // needs only the first 28 bytes.
             EXPECT_TRUE(std::all_of(d.begin() + 28, d.end(), [](uint8_t b) { return b == 0; }));
             d.resize(28);
             return d;
         },
         "2203 0000 6005 0000 0200 01 08 64000000 6400 00000000 0000 04030201"},
        {"803 join", frame([](CProtocolMgr&, CCmdProtocol& c) { return c.SendJoinRoom(); }),
         "2303 ffff 2b00 0000 0000 0101 07000000 0500 0c000000 0000"
         "  0c000000 f401 0100 0100 01 257d936500000000 2d00 ffff  07000000 0500 04 02 01  0300 416e6e 0400 616e6e37"},
        {"804 room users", frame([](CProtocolMgr&, CCmdProtocol& c) { return c.SendCommand(804, nullptr, 0, 12); }),
         "2403 ffff 0000 0000 0000 0101 07000000 0500 0c000000 0000"},
        {"808 chat (size 300 goes out as 44)",
         frame([](CProtocolMgr&, CCmdProtocol& c) {
             // The size goes out as one byte, and 300 - 256 = 44, which is 2c. The text has five
             // letters but a count of 6, because the count is in UTF-8 bytes and the accented
             // letter takes two.
             ChatFontRecord font;
             font.m_bold = 1;
             font.m_italic = 1;
             font.m_size = 300;
             font.m_colour = 0x00FF8040;
             font.m_face = L"Arial";
             return c.SendChatMessage(font, L"h\u00e9llo");
         }),
         "2803 ffff 1700 0000 0000 0101 07000000 0500 0c000000 0000  01 00 01 2c 4080ff00 0500 417269616c 0600 68c3a96c6c6f"},
        {"810 change role", frame([](CProtocolMgr& m, CCmdProtocol&) { return m.SendChangeRole(9, 131); }),
         "2a03 ffff 0500 0000 0000 0101 07000000 0500 09000000 0000  0c000000 83"},
        {"811 class state (room id of the context)",
         frame([](CProtocolMgr&, CCmdProtocol& c) {
             RoomInfoRecord room;
             // Must not appear in the frame: the context's room id 12 is sent in its place. Of the
             // state 0x102 only the low byte 02 goes out, while the mode keeps two bytes.
             room.m_roomId = 99;
             room.m_state = 0x102;
             room.m_mode = 3;
             return c.SendClassState(room);
         }),
         "2b03 ffff 1700 0000 0000 0101 07000000 0500 0c000000 0000  0c000000 0000 0000 0000 02 0000000000000000 0000 0300"},
        {"818 stroke", frame([](CProtocolMgr& m, CCmdProtocol&) { return m.SendPaintObject(kStrokeHead, {{1, 2}, {3, 4}}); }),
         "3203 ffff 2000 0000 0000 0101 07000000 0500 0c000000 0000"
         "  12 07000000 0100 05000000 0000000000000000 00 2003 5802  0100 0200 0300 0400"},
        {"818 page command",
         frame([](CProtocolMgr& m, CCmdProtocol&) {
             // The remaining bytes are zero, and all 19 go out as they stand, which gives the
             // length 1300 in the header.
             const uint8_t clear[19] = {0x32, 0, 0, 0, 0, 2, 0};
             return m.SendPaintCommand(clear);
         }),
         "3203 ffff 1300 0000 0000 0101 07000000 0500 0c000000 0000  32 00000000 0200 00000000 0000000000000000"},
        {"819 paint list", frame([](CProtocolMgr&, CCmdProtocol& c) { return c.SendCommand(819, nullptr, 0, 12); }),
         "3303 ffff 0000 0000 0000 0101 07000000 0500 0c000000 0000"},
        {"820 live whiteboard", frame([](CProtocolMgr& m, CCmdProtocol&) { return m.SendLiveWB({2, 0x42}); }),
         "3403 ffff 0300 0000 0000 0101 07000000 0500 0c000000 0000  0200 42"},
        {"821 live document",
         frame([](CProtocolMgr&, CCmdProtocol& c) { return c.SendLiveDoc({3, 0x1122334455667788ull, 0x41}); }),
         "3503 ffff 0b00 0000 0000 0101 07000000 0500 0c000000 0000  0300 8877665544332211 41"},
        {"822 live camera", frame([](CProtocolMgr& m, CCmdProtocol&) { return m.SendLiveCamera({1, 0x41}); }),
         "3603 ffff 0200 0000 0000 0101 07000000 0500 0c000000 0000  01 41"},
        {"823 screen share (non-zero goes out as 1)",
         frame([](CProtocolMgr& m, CCmdProtocol&) { return m.SendLiveScreenShare(5); }),
         "3703 ffff 0100 0000 0000 0101 07000000 0500 0c000000 0000  01"},
        {"824 kick off", frame([](CProtocolMgr& m, CCmdProtocol&) { return m.SendKickOff(9); }),
         "3803 ffff 0400 0000 0000 0101 07000000 0500 09000000 0000  0c000000"},
        {"826 document list", frame([](CProtocolMgr&, CCmdProtocol& c) { return c.SendCommand(826, nullptr, 0, 12); }),
         "3a03 ffff 0000 0000 0000 0101 07000000 0500 0c000000 0000"},
        {"827 swap screens", frame([](CProtocolMgr&, CCmdProtocol& c) { return c.SendCommand(827, nullptr, 0, 12); }),
         "3b03 ffff 0000 0000 0000 0101 07000000 0500 0c000000 0000"},
        {"828 living state",
         frame([](CProtocolMgr&, CCmdProtocol& c) {
             // These 17 bytes are the whole payload; SendCommand only puts the header in front.
             std::vector<uint8_t> s = Hex("01 0200 0300000000000000 41 0100 42 00 00");
             return c.SendCommand(828, s.data(), s.size(), 12);
         }),
         "3c03 ffff 1100 0000 0000 0101 07000000 0500 0c000000 0000  01 0200 0300000000000000 41 0100 42 00 00"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides pass through ToHex, so a mismatch prints as text and the blanks in the golden
        // bytes do not matter.
        EXPECT_EQ(ToHex(c.send(*this, *m_mgr, Channel())), ToHex(Hex(c.bytes)));
    }
}

TEST_F(CommandWireTest, JoinWithEmptyNicknameHoldsZeroCountAt32)
{
    m_ctx->m_self.m_nickName.clear();
    ASSERT_TRUE(Channel().SendJoinRoom());
    std::vector<uint8_t> f = NextFrame();
    ASSERT_GE(f.size(), CmdFrameHeader::kSize + 34);
    // The fixed fields before the nickname take 32 bytes. Its two-byte count follows even when it
    // is zero, so a reader can still find the user name behind it.
    EXPECT_EQ(f[CmdFrameHeader::kSize + 32], 0);
    EXPECT_EQ(f[CmdFrameHeader::kSize + 33], 0);
    EXPECT_EQ(f[CmdFrameHeader::kSize + 34], 4); // the user name's count follows at once
}

TEST_F(CommandWireTest, LongStrokeGoesOutAsSingleFrameCommandsOf338Points)
{
    std::vector<PaintPoint> points(700);
    // The first coordinate equals the point's index, so the first point of each command tells
    // where the split fell.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1)};
    ASSERT_TRUE(m_mgr->SendPaintObject(kStrokeHead, points));
    auto frames = m_server.ReadFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    // A point takes 4 bytes and the stroke head 24, so 24 + 4 * 338 = 1376 fills one frame
    // exactly. 700 points then leave 24 for the third command.
    const size_t expected[] = {338, 338, 24};
    size_t next = 0;
    for (size_t i = 0; i < 3; ++i) {
        const testpeer::wire::Header h = testpeer::wire::ReadHeader(frames[i].data());
        // Each frame is a complete command and not a fragment, so each one repeats the stroke head
        // checked below.
        EXPECT_EQ(h.count, 1);
        EXPECT_EQ(h.length, 24 + 4 * expected[i]);
        EXPECT_TRUE(std::equal(kStrokeHead, kStrokeHead + 24, frames[i].begin() + 24));
        // The points start at byte 48, behind 24 bytes of frame header and 24 of stroke head. The
        // expected values are 0, 338 and 676.
        EXPECT_EQ(GetU16(&frames[i][48]), next); // first point of this command
        next += expected[i];
    }
    EXPECT_TRUE(m_server.Quiet(50));
}

TEST(JoinRecordTest, StartTimeThatIsNoTimeGoesOutAsZero)
{
    // Covers empty text, letters, a month of 13 in two different years, and a text one digit short
    // of the full 14.
    for (const wchar_t* text : {L"", L"abc", L"18991301000000", L"20241301000000", L"2024010203040"})
        EXPECT_EQ(StartTimeFromText(text), 0) << WideToUtf8String(text);
}

TEST(GatewayRequestTest, MissingVersionPartsAreZero)
{
    // Skips the 24 header bytes, two hex digits each. Of the four version parts, 3 and 1 are given
    // and the other two are filled with zero; the closing 01 follows as usual.
    EXPECT_EQ(ToHex(BuildGatewayRequest(L"3.1")).substr(48), "0300010000000000" "01");
}
