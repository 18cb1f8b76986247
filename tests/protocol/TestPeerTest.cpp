// Clients in one room of the loopback test peer see each other: join, user
// list, chat, presence, and the peer's scripted mute, kick, drop and bad frames.
// The peer's own wire code is checked against bytes written out by hand.
#include "testing/PeerWire.h"
#include "testing/TestPeer.h"
#include "tests/protocol/PeerFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace prototest;
using testpeer::CTestPeer;

namespace wire = testpeer::wire;

// Checks the peer's header, fragment and reader code against literal bytes, then runs real clients
// against a live peer. The room tests start with users 7 and 8 in room 12, act through one client
// or the peer's script, and wait for the window message that must follow at the other end. Results
// arrive asynchronously, so a test waits for a message before it reads the record in lParam.
TEST(PeerWireTest, HeaderBytesAsLaidOut)
{
    wire::Header h;
    h.type = 808;
    h.length = 0x0102;
    h.result = 0xF837;
    h.messageId = 0x0304;
    h.number = 2;
    h.count = 3;
    h.sender = 0x05060708;
    h.node = 0x090A;
    h.destination = 0x0B0C0D0E;
    std::vector<uint8_t> out;
    wire::AppendHeader(out, h);
    EXPECT_EQ(ToHex(out), "2803" "ffff" "0201" "37f8" "0403" "02" "03" "08070605" "0a09" "0e0d0c0b" "0000");
    const wire::Header back = wire::ReadHeader(out.data());
    EXPECT_EQ(back.type, 808);
    EXPECT_EQ(back.result, 0xF837);
    EXPECT_EQ(back.sender, 0x05060708u);
    EXPECT_EQ(back.destination, 0x0B0C0D0Eu);
}

TEST(PeerWireTest, FramesAndJoining)
{
    struct Case
    {
        size_t length;
        // The payload size expected in each frame. An empty payload still gives one frame, and
        // 1377 bytes spill one byte into a second. The last case is 350881 bytes, which needs 256
        // frames; the count field is a single byte, so no frames at all are expected.
        std::vector<uint16_t> frames;
    } const cases[] = {{0, {0}}, {1376, {1376}}, {1377, {1376, 1}}, {255 * 1376 + 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> payload(c.length);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 13);
        wire::Header h;
        h.type = 808;
        h.messageId = 9;
        h.sender = 7;
        auto frames = wire::Frames(h, payload.data(), payload.size());
        ASSERT_EQ(frames.size(), c.frames.size());
        if (frames.empty())
            continue;
        // Joined in fragment order whatever the arrival order (last first here).
        wire::Joiner joiner;
        std::vector<uint8_t> whole;
        bool done = false;
        // Counts down without going below zero, which an unsigned index cannot do: two frames give
        // i = 1, then 0.
        for (size_t i = frames.size(); i-- > 0;) {
            const wire::Header f = wire::ReadHeader(frames[i].data());
            EXPECT_EQ(f.length, c.frames[i]);
            // Fragment numbers start at 1, not 0.
            EXPECT_EQ(f.number, i + 1);
            EXPECT_EQ(f.count, frames.size());
            done = joiner.Add(f, frames[i].data() + wire::kHeaderSize, whole);
            // Only the last missing fragment completes the payload; a single frame completes it at
            // once.
            EXPECT_EQ(done, i == 0);
        }
        EXPECT_EQ(whole, payload);
    }
}

TEST(PeerWireTest, ReaderStopsAtTheEnd)
{
    // Two strings, each behind a two-byte length, low byte first. The first names 3 bytes and has
    // them; the second names 5 with only 2 left.
    const std::vector<uint8_t> bytes = Hex("0300 616263 0500 6162");
    wire::Reader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.String(), "abc");
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.String(), "");
    EXPECT_FALSE(r.Ok());
    // A failed read stays failed: later reads give zero.
    EXPECT_EQ(r.U32(), 0u);
}

namespace {

// Puts user 7 and then user 8 into room 12. The peer is declared before the clients, so it is
// destroyed after them.
class RoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        m_a = std::make_unique<PeerClient>(m_peer, 7);
        m_a->Connect();
        ASSERT_EQ(m_a->Result(), std::make_pair(1L, 0L));
        // A must be in the room before B connects, or A would not be sure to see B enter.
        ASSERT_TRUE(m_peer.WaitForUsers(12, 1, kWatchdogMs));
        m_b = std::make_unique<PeerClient>(m_peer, 8);
        m_b->Connect();
        ASSERT_EQ(m_b->Result(), std::make_pair(1L, 0L));
        ASSERT_TRUE(m_peer.WaitForUsers(12, 2, kWatchdogMs));
    }
    CCmdProtocol& A() { return *m_a->mgr->GetCmdProtocol(); }
    CCmdProtocol& B() { return *m_b->mgr->GetCmdProtocol(); }

    CTestPeer m_peer;
    std::unique_ptr<PeerClient> m_a, m_b;
};

} // namespace

TEST_F(RoomTest, TwoClientsExchangeChatAndPresence)
{
    // A sees B enter.
    auto online = m_a->window.WaitFor(WM_USER_PRESENCE);
    ASSERT_TRUE(online);
    // 805 announces a user entering, 806 one leaving, as checked further down.
    EXPECT_EQ(online->wParam, 805u);
    auto* entered = reinterpret_cast<PresenceRecord*>(online->lParam);
    EXPECT_EQ(entered->m_user.m_userId, 8u);
    EXPECT_EQ(entered->m_user.m_nickName, L"user8");
    EXPECT_EQ(entered->m_roomId, 12u);

    // B asks for the user list: both are in it.
    ASSERT_TRUE(B().SendCommand(eType_RoomUsers_Request, nullptr, 0, 12));
    auto users = m_b->window.WaitFor(WM_CLASSROOM_ROOM_USERS);
    ASSERT_TRUE(users);
    ASSERT_EQ(users->wParam, 1u);
    auto* list = reinterpret_cast<ParticipantList*>(users->lParam);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->m_userId, 7u);
    EXPECT_EQ((*list)[1]->m_userName, L"ann7");

    // A long chat line travels in fragments and arrives whole at B only.
    ChatFontRecord font;
    font.m_face = L"Arial";
    // At least 3001 bytes in any encoding, so more than two frames of 1376 bytes. The closing mark
    // shows whether the tail arrived.
    std::wstring text = std::wstring(3000, L'\u00e9') + L"!";
    ASSERT_TRUE(A().SendChatMessage(font, text));
    auto chat = m_b->window.WaitFor(WM_CLASSROOM_CHAT_MESSAGE);
    ASSERT_TRUE(chat);
    auto* message = reinterpret_cast<ChatMessageRecord*>(chat->lParam);
    EXPECT_EQ(message->m_text, text);
    EXPECT_EQ(message->m_senderId, 7u);
    EXPECT_EQ(message->m_destination, 12u);
    EXPECT_EQ(message->m_shown, 1u);

    // B leaves: A sees it.
    m_b->mgr->Stop();
    // Index 1 is the second presence message; the first was B's entry.
    auto offline = m_a->window.WaitFor(WM_USER_PRESENCE, 1);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->wParam, 806u);
    EXPECT_EQ(reinterpret_cast<PresenceRecord*>(offline->lParam)->m_user.m_userId, 8u);
    // The sender gets no copy of its own line. Checked last, so that a stray copy has had time to
    // arrive.
    EXPECT_EQ(m_a->window.Count(WM_CLASSROOM_CHAT_MESSAGE), 0u);
}

TEST_F(RoomTest, LiveCommandsReachTheWholeRoomAndLaterJoiners)
{
    ASSERT_TRUE(m_a->mgr->SendLiveWB({3, 0x41}));
    // Unlike chat, a live command also comes back to its sender.
    for (PeerClient* c : {m_a.get(), m_b.get()}) {
        auto live = c->window.WaitFor(WM_CLASSROOM_LIVE_WB);
        ASSERT_TRUE(live);
        // The plus turns a byte-sized field into an int, so a failure prints a number and not a
        // character.
        EXPECT_EQ(+reinterpret_cast<LiveWBRecord*>(live->lParam)->m_board, 3);
    }
    // Joins after the command went out, so it can learn the board only from the state the peer
    // kept and puts into the join reply.
    PeerClient late(m_peer, 9);
    late.Connect();
    auto join = late.window.WaitFor(WM_CLASSROOM_JOIN_ROOM_RESULT);
    ASSERT_TRUE(join);
    auto* reply = reinterpret_cast<JoinRoomReply*>(join->lParam);
    EXPECT_EQ(reply->m_livingState[12], 3);    // the whiteboard stretch of the live state
    EXPECT_EQ(reply->m_livingState[14], 0x41);
}

TEST_F(RoomTest, RoleChangesReachTheWholeRoomAndTheUserList)
{
    ASSERT_TRUE(m_a->mgr->SendChangeRole(8, 131));
    for (PeerClient* c : {m_a.get(), m_b.get()}) {
        auto change = c->window.WaitFor(WM_CLASSROOM_ROLE_CHANGED);
        ASSERT_TRUE(change);
        auto* record = reinterpret_cast<RoleChangeRecord*>(change->lParam);
        EXPECT_EQ(record->m_userId, 8u);
        // 131 does not fit a signed byte, where it would read as -125.
        EXPECT_EQ(+record->m_role, 131);
    }
    // A later user list carries the new role, not the one of the join.
    ASSERT_TRUE(A().SendCommand(eType_RoomUsers_Request, nullptr, 0, 12));
    auto users = m_a->window.WaitFor(WM_CLASSROOM_ROOM_USERS);
    ASSERT_TRUE(users);
    auto* list = reinterpret_cast<ParticipantList*>(users->lParam);
    ASSERT_EQ(list->size(), 2u);
    // Picks out the user whose role was changed before looking at the role.
    EXPECT_EQ((*list)[1]->m_userId, 8u);
    EXPECT_EQ(+(*list)[1]->m_role, 131);
}

TEST_F(RoomTest, ScriptedMuteKickAndLoginElsewhere)
{
    ASSERT_TRUE(m_peer.Mute(12, 8, 30));
    auto mute = m_b->window.WaitFor(WM_CLASSROOM_MUTE);
    ASSERT_TRUE(mute);
    EXPECT_EQ(reinterpret_cast<MuteRecord*>(mute->lParam)->m_seconds, 30);

    // Goes through A's own command, while the mute came from the peer's script. The kick leaves B
    // connected: the notices below still have to reach it.
    ASSERT_TRUE(m_a->mgr->SendKickOff(8));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_KICKED_OFF));

    PeerClient again(m_peer, 8); // the same user logs in a second time
    again.Connect();
    ASSERT_EQ(again.Result(), std::make_pair(1L, 0L));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_LOGIN_ELSEWHERE));
    // The old connection is told why first and then reports its loss, while the new login
    // succeeds.
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_OFFLINE));
}

TEST_F(RoomTest, DroppedConnectionOrBadFrameGivesOneLossNotice)
{
    ASSERT_TRUE(m_peer.CloseUser(7));
    ASSERT_TRUE(m_a->window.WaitFor(WM_CLASSROOM_OFFLINE));

    // A well-formed frame at first, with 10 payload bytes. Bytes 4 and 5 are the length, low byte
    // first, so the header then promises far more than follows.
    std::vector<uint8_t> bad = Frame(808, std::vector<uint8_t>(10, 0));
    bad[4] = 0xFF; // 65535 payload bytes named
    bad[5] = 0xFF;
    ASSERT_TRUE(m_peer.SendRawToUser(8, bad));
    ASSERT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_OFFLINE));
    // Leaves time for a second notice, so the counts below prove exactly one loss per client.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_a->window.Count(WM_CLASSROOM_OFFLINE), 1u);
    EXPECT_EQ(m_b->window.Count(WM_CLASSROOM_OFFLINE), 1u);
    EXPECT_EQ(m_b->window.Count(WM_CLASSROOM_CHAT_MESSAGE), 0u);
}
