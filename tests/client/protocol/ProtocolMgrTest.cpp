// The protocol manager against the loopback test peer: gateway results, the
// second gateway address, server-list outcomes, assignment, stop and refresh.
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMgr.h"
#include "tests/client/protocol/PeerFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace prototest;
using testpeer::CTestPeer;

namespace {

ServerNodeRecord Node(uint16_t id, uint8_t kind, uint32_t ip, uint16_t port)
{
    ServerNodeRecord n;
    n.m_id = id;
    n.m_kind = kind;
    n.m_ip = ip;
    n.m_port = port;
    return n;
}

} // namespace

TEST(ProtocolMgrTest, GatewayResults)
{
    struct Case
    {
        const char* name;
        uint16_t result;
        const char* url;
        bool update;                 // an update notice instead of a connect result
        std::pair<long, long> connect;
    } const cases[] = {
        {"0xF830 runs", 0xF830, "", false, {1, 0}},
        {"1 runs", 1, "", false, {1, 0}},
        {"0xF831 asks for an update", 0xF831, "http://127.0.0.1/KiravoSetup.exe", true, {-1, -1}},
        {"any other result asks for an update too", 0x0005, "http://127.0.0.1/x.exe", true, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPeer peer;
        ASSERT_TRUE(peer.Start());
        peer.SetGatewayReply(c.result, c.url);
        PeerClient client(peer, 7);
        client.Connect();
        if (c.update) {
            auto notice = client.window.WaitFor(WM_CLASSROOM_UPDATE_APP);
            ASSERT_TRUE(notice);
            auto* record = reinterpret_cast<UpdateNoticeRecord*>(notice->lParam);
            EXPECT_EQ(record->m_url, Utf8ToWideString(c.url));
            EXPECT_TRUE(record->m_text2.empty() && record->m_text3.empty());
            EXPECT_EQ(client.Result(300), c.connect);
            EXPECT_EQ(peer.ServerListRequests(), 0);
        } else {
            EXPECT_EQ(client.Result(), c.connect);
            EXPECT_EQ(client.window.Count(WM_CLASSROOM_UPDATE_APP), 0u);
        }
        if (c.connect.first == 1) {
            auto join = client.window.WaitFor(WM_CLASSROOM_JOIN_ROOM_RESULT);
            ASSERT_TRUE(join);
            EXPECT_EQ(join->wParam, 1u);
            EXPECT_EQ(+reinterpret_cast<JoinRoomReply*>(join->lParam)->m_room.m_roomId, 12u);
            EXPECT_EQ(client.ctx->m_regNode.m_port, peer.RegPort());
            EXPECT_EQ(client.ctx->m_streamNode.m_port, peer.DefaultEchoPort());
            EXPECT_EQ(client.ctx->m_fileNode.m_id, 3);
        }
    }
}

TEST(ProtocolMgrTest, SilentGatewayFailsAfterThirtySecondsOfItsClock)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    peer.SetGatewaySilent(true);
    CProtocolMgr::Timing timing; // the real waits, on a clock a hundred times faster
    PeerClient client(peer, 7, timing);
    client.mgr->SetClock(FastClock);
    const uint32_t start = FastClock();
    client.Connect();
    EXPECT_EQ(client.Result(), std::make_pair(0L, -8L));
    EXPECT_GE(FastClock() - start, 30000u);
    EXPECT_GE(peer.GatewayRequests(), 5);
    EXPECT_EQ(peer.ServerListRequests(), 0);
}

TEST(ProtocolMgrTest, SecondGatewayAddressTakesOverFromTheFifthUnansweredTry)
{
    // The silent gateway on 127.0.0.1, an answering one on 127.0.0.2 with the same port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        CTestPeer::Options second;
        second.host = "127.0.0.2";
        CTestPeer answering(second);
        ASSERT_TRUE(answering.Start());
        CTestPeer::Options first;
        first.gatewayPort = answering.GatewayPort();
        CTestPeer silent(first);
        if (!silent.Start())
            continue; // the port is taken on 127.0.0.1; try another
        silent.SetGatewaySilent(true);
        PeerClient client(silent, 7);
        client.ctx->m_gatewayIp2 = L"127.0.0.2";
        client.Connect();
        EXPECT_EQ(client.Result(), std::make_pair(1L, 0L));
        EXPECT_EQ(silent.GatewayRequests(), 5);
        EXPECT_EQ(answering.GatewayRequests(), 1);
        EXPECT_EQ(silent.ServerListRequests(), 0);
        EXPECT_EQ(answering.ServerListRequests(), 1);
        return;
    }
    FAIL() << "no free port pair";
}

TEST(ProtocolMgrTest, ServerListOutcomes)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    const uint32_t ip = peer.Ip();
    const ServerNodeRecord reg = peer.RegNode();
    const ServerNodeRecord stream = peer.StreamNode(2, peer.DefaultEchoPort(), 1, 1, 0);
    const ServerNodeRecord file = Node(3, 3, ip, 4000);
    struct Case
    {
        const char* name;
        uint16_t result;
        std::vector<ServerNodeRecord> nodes;
        long code;
    } const cases[] = {
        {"reply result 0", 0, {reg, stream, file}, -999},
        {"empty list", 1, {}, -1},
        {"kinds 1 and 2", 1, {reg, stream}, -2},
        {"kinds 1 and 3", 1, {reg, file}, -3},
        {"kinds 2 and 3", 1, {stream, file}, -4},
        {"kind 3 only", 1, {file}, -5},
        {"kind 2 only", 1, {stream}, -6},
        {"kind 1 only", 1, {reg}, -7},
        {"registration node without a port", 1, {Node(1, 1, ip, 0), stream, file}, -4},
        {"file node without an address", 1, {reg, stream, Node(3, 3, 0, 4000)}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.SetServerList(c.result, c.nodes);
        PeerClient client(peer, 7);
        client.Connect();
        EXPECT_EQ(client.Result(), std::make_pair(0L, c.code));
    }
}

TEST(ProtocolMgrTest, RefusedRegistrationServerIsMinusFour)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    uint16_t closedPort;
    {
        CLoopbackServer taken;
        closedPort = taken.Port();
    }
    auto nodes = peer.DefaultNodes();
    nodes[0].m_port = closedPort;
    peer.SetServerList(1, nodes);
    PeerClient client(peer, 7);
    client.Connect();
    EXPECT_EQ(client.Result(), std::make_pair(0L, -4L));
}

// The server list has no time limit: a silent one is asked again and again,
// also long after the gateway's 30 seconds, and only a stop ends the run.
TEST(ProtocolMgrTest, SilentServerListIsAskedUntilTheRunIsStopped)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    peer.SetServerListSilent(true);
    CProtocolMgr::Timing timing; // the real waits, on a clock a hundred times faster
    PeerClient client(peer, 7, timing);
    client.mgr->SetClock(FastClock);
    const uint32_t begun = FastClock();
    client.Connect();
    for (int i = 0; i < 2000 && (FastClock() - begun < 40000 || peer.ServerListRequests() < 6); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(FastClock() - begun, 40000u);
    EXPECT_GE(peer.ServerListRequests(), 6);
    EXPECT_EQ(client.window.Count(WM_CLASSROOM_CONNECT_RESULT), 0u);
    EXPECT_TRUE(client.mgr->IsRunning());
    auto start = std::chrono::steady_clock::now();
    client.mgr->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(client.mgr->IsRunning());
    EXPECT_EQ(client.Result(100), std::make_pair(0L, -8L));
}

TEST(ProtocolMgrTest, LaterRunsKeepListedRegistrationAndFileNodes)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    PeerClient client(peer, 7);
    client.Connect();
    ASSERT_EQ(client.Result(), std::make_pair(1L, 0L));
    const ServerNodeRecord firstReg = client.ctx->m_regNode;
    client.mgr->Stop();

    // A fresh list with another file node: registration and file nodes stay.
    auto nodes = peer.DefaultNodes();
    nodes[2].m_id = 30;
    nodes[2].m_port = 4999;
    nodes.insert(nodes.begin(), Node(11, 1, peer.Ip(), peer.RegPort())); // listed first, but the old one is listed too
    peer.SetServerList(1, nodes);
    client.Connect();
    ASSERT_EQ(client.window.WaitFor(WM_CLASSROOM_CONNECT_RESULT, 1)->wParam, 1u);
    EXPECT_EQ(client.ctx->m_regNode.m_id, firstReg.m_id);
    EXPECT_EQ(client.ctx->m_fileNode.m_id, 3);
    client.mgr->Stop();

    // The old registration node is gone from the list: the first listed one is taken.
    nodes.erase(nodes.begin() + 1);
    peer.SetServerList(1, nodes);
    client.Connect();
    ASSERT_EQ(client.window.WaitFor(WM_CLASSROOM_CONNECT_RESULT, 2)->wParam, 1u);
    EXPECT_EQ(client.ctx->m_regNode.m_id, 11);
}

TEST(ProtocolMgrTest, ConnectWhileConnectedRefreshesTheStreamServer)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    PeerClient client(peer, 7);
    client.Connect();
    ASSERT_EQ(client.Result(), std::make_pair(1L, 0L));
    for (int i = 0; i < 500 && client.mgr->IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    client.Connect();
    auto refresh = client.window.WaitFor(WM_CLASSROOM_SERVER_REFRESH);
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->wParam, 1u);
    EXPECT_EQ(refresh->lParam, 2);
    EXPECT_EQ(peer.GatewayRequests(), 1);
    EXPECT_EQ(peer.ServerListRequests(), 2);
}

// A gateway answer that neither lets the run go on nor names an update counts
// as an unanswered try: the rest of the reply wait passes before the next
// request, so the run sends at most one request per wait within its limit.
TEST(ProtocolMgrTest, UnusableGatewayAnswersAreRetriedAtTheTryPace)
{
    struct Case
    {
        const char* name;
        uint16_t result;
        std::vector<uint8_t> payload;
    } const cases[] = {
        {"result 2 whose URL runs past the reply", 2, {0x09, 0x00, 'h', 't'}},
        {"0xF831 whose URL runs past the reply", 0xF831, {0xFF, 0x00, 'h', 't'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPeer peer;
        ASSERT_TRUE(peer.Start());
        peer.SetGatewayPayload(c.result, c.payload);
        const CProtocolMgr::Timing timing = FastTiming();
        PeerClient client(peer, 7, timing);
        client.Connect();
        EXPECT_EQ(client.Result(), std::make_pair(0L, -8L));
        EXPECT_EQ(client.window.Count(WM_CLASSROOM_UPDATE_APP), 0u);
        const int bound = static_cast<int>(timing.gatewayLimitMs / timing.replyWaitMs) + 2;
        EXPECT_LE(peer.GatewayRequests(), bound);
        EXPECT_GE(peer.GatewayRequests(), 5); // still retried, up to re-resolution
        EXPECT_EQ(peer.ServerListRequests(), 0);
    }
}

// Where gateway replies may come from: any port of the gateway's address (the
// port that answered then takes the later requests), never another address.
TEST(ProtocolMgrTest, GatewayRepliesFromAnotherPortAreHeardAndAdopted)
{
    using From = CTestPeer::ReplyFrom;
    struct Case
    {
        const char* name;
        From from;
        std::pair<long, long> connect;
        int atSecondPort; // requests the second port received
    } const cases[] = {
        {"the gateway's own socket", From::kSameSocket, {1, 0}, 0},
        {"a second port of its address: the list request goes there", From::kSecondPort, {1, 0}, 1},
        {"another address is ignored", From::kOtherAddress, {0, -8}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPeer peer;
        ASSERT_TRUE(peer.Start());
        ASSERT_TRUE(peer.OtherAddressReady());
        peer.SetReplyFrom(c.from);
        PeerClient client(peer, 7);
        client.Connect();
        EXPECT_EQ(client.Result(), c.connect);
        EXPECT_EQ(peer.RequestsAtSecondPort(), c.atSecondPort);
        if (c.connect.first == 1) {
            EXPECT_EQ(peer.GatewayRequests(), 1);
            EXPECT_EQ(peer.ServerListRequests(), 1);
        } else {
            EXPECT_GE(peer.GatewayRequests(), 5);
            EXPECT_EQ(peer.ServerListRequests(), 0);
        }
    }
}
