// Clients in one room of the loopback test peer see each other: join, user
// list, chat, presence, and the peer's scripted mute, kick, drop and bad frames.
#include "testing/TestPeer.h"
#include "tests/protocol/PeerFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace prototest;
using testpeer::CTestPeer;

namespace {

class RoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        m_a = std::make_unique<PeerClient>(m_peer, 7);
        m_a->Connect();
        ASSERT_EQ(m_a->Result(), std::make_pair(1L, 0L));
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
    auto offline = m_a->window.WaitFor(WM_USER_PRESENCE, 1);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->wParam, 806u);
    EXPECT_EQ(reinterpret_cast<PresenceRecord*>(offline->lParam)->m_user.m_userId, 8u);
    EXPECT_EQ(m_a->window.Count(WM_CLASSROOM_CHAT_MESSAGE), 0u);
}

TEST_F(RoomTest, LiveCommandsReachTheWholeRoomAndLaterJoiners)
{
    ASSERT_TRUE(m_a->mgr->SendLiveWB({3, 0x41}));
    for (PeerClient* c : {m_a.get(), m_b.get()}) {
        auto live = c->window.WaitFor(WM_CLASSROOM_LIVE_WB);
        ASSERT_TRUE(live);
        EXPECT_EQ(+reinterpret_cast<LiveWBRecord*>(live->lParam)->m_board, 3);
    }
    PeerClient late(m_peer, 9);
    late.Connect();
    auto join = late.window.WaitFor(WM_CLASSROOM_JOIN_ROOM_RESULT);
    ASSERT_TRUE(join);
    auto* reply = reinterpret_cast<JoinRoomReply*>(join->lParam);
    EXPECT_EQ(reply->m_livingState[12], 3);    // the whiteboard stretch of the live state
    EXPECT_EQ(reply->m_livingState[14], 0x41);
}

TEST_F(RoomTest, ScriptedMuteKickAndLoginElsewhere)
{
    ASSERT_TRUE(m_peer.Mute(12, 8, 30));
    auto mute = m_b->window.WaitFor(WM_CLASSROOM_MUTE);
    ASSERT_TRUE(mute);
    EXPECT_EQ(reinterpret_cast<MuteRecord*>(mute->lParam)->m_seconds, 30);

    ASSERT_TRUE(m_a->mgr->SendKickOff(8));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_KICKED_OFF));

    PeerClient again(m_peer, 8); // the same user logs in a second time
    again.Connect();
    ASSERT_EQ(again.Result(), std::make_pair(1L, 0L));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_LOGIN_ELSEWHERE));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_OFFLINE));
}

TEST_F(RoomTest, DroppedConnectionOrBadFrameGivesOneLossNotice)
{
    ASSERT_TRUE(m_peer.CloseUser(7));
    ASSERT_TRUE(m_a->window.WaitFor(WM_CLASSROOM_OFFLINE));

    std::vector<uint8_t> bad = Frame(808, std::vector<uint8_t>(10, 0));
    bad[4] = 0xFF; // 65535 payload bytes named
    bad[5] = 0xFF;
    ASSERT_TRUE(m_peer.SendRawToUser(8, bad));
    ASSERT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_OFFLINE));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_a->window.Count(WM_CLASSROOM_OFFLINE), 1u);
    EXPECT_EQ(m_b->window.Count(WM_CLASSROOM_OFFLINE), 1u);
    EXPECT_EQ(m_b->window.Count(WM_CLASSROOM_CHAT_MESSAGE), 0u);
}
