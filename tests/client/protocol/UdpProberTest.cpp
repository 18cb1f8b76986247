// Echo bursts, their ranking and the choice of the stream server, against the
// echo nodes of the loopback test peer with scripted delay and loss.
#include "client/protocol/UdpProber.h"
#include "tests/client/protocol/PeerFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace prototest;
using testpeer::CTestPeer;

namespace {

ProbeStats Stats(uint32_t mean, uint16_t lost, uint16_t jitter, uint32_t a, uint32_t b)
{
    ProbeStats s;
    s.m_mean = mean;
    s.m_lost = lost;
    s.m_jitter = jitter;
    s.m_counterA = a;
    s.m_counterB = b;
    s.m_received = a ? 1 : 0;
    return s;
}

} // namespace

TEST(ProbeRankingTest, Predicate)
{
    struct Case
    {
        const char* name;
        ProbeStats x, y;
        bool before;
    } const cases[] = {
        {"lower mean first", Stats(10, 0, 0, 100, 50), Stats(20, 0, 0, 100, 50), true},
        {"one lost echo outweighs 10 s of round trip", Stats(9000, 0, 0, 100, 50), Stats(10, 1, 0, 100, 50), true},
        {"B x 100 / A decides between equals", Stats(10, 0, 0, 100, 10), Stats(10, 0, 0, 100, 20), true},
        {"B = A never in front of B < A", Stats(5, 0, 0, 100, 100), Stats(50, 0, 0, 100, 99), false},
        {"B < A may pass B = A", Stats(50, 0, 0, 100, 99), Stats(5, 0, 0, 100, 100), false},
        {"counter A 0 behind any answer", Stats(0, 0, 0, 0, 0), Stats(9999, 8, 0, 100, 50), false},
        {"an answer before counter A 0", Stats(9999, 8, 0, 100, 50), Stats(0, 0, 0, 0, 0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbeRanksBefore(c.x, c.y), c.before) << c.name;
    EXPECT_EQ(ProbeScore(Stats(3, 1, 2, 4, 2)), (10000u + 2 + 3) * 100 + 50);
    EXPECT_EQ(ProbeScore(Stats(3, 0, 0, 0, 7)), 300u); // no division by zero
}

TEST(ProbeRankingTest, MergeSortIsStable)
{
    std::vector<std::pair<int, char>> items = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}};
    StableMergeSort(items, [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string order;
    for (const auto& i : items)
        order += i.second;
    EXPECT_EQ(order, "ebdac");
}

TEST(UdpProberTest, BurstStatisticsAndLoss)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    CTestPeer::EchoScript script;
    script.delayMs = 30;
    script.dropFirst = 3;
    script.counterA = 200;
    script.counterB = 150;
    const uint16_t port = peer.AddEchoNode(script);
    UdpProber prober;
    prober.SetWaitMs(500);
    prober.StartProbe(peer.Ip(), port, 8);
    ProbeStats s;
    EXPECT_EQ(prober.WaitResult(s), 5u);
    EXPECT_EQ(s.m_lost, 3);
    EXPECT_GE(s.m_mean, 25u);
    EXPECT_LT(s.m_mean, 400u);
    EXPECT_LE(s.m_min, s.m_max);
    EXPECT_EQ(s.m_counterA, 200u);
    EXPECT_EQ(s.m_counterB, 150u);
    EXPECT_EQ(s.m_echoValue, 7);
}

TEST(UdpProberTest, EchoesOfAnEarlierBurstOrAnotherSourceDoNotCount)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    CTestPeer::EchoScript slow;
    slow.delayMs = 150;
    const uint16_t slowPort = peer.AddEchoNode(slow);
    CTestPeer::EchoScript mute;
    mute.dropFirst = 255;
    const uint16_t mutePort = peer.AddEchoNode(mute);
    UdpProber prober;
    prober.SetWaitMs(20);
    prober.StartProbe(peer.Ip(), slowPort, 8);
    ProbeStats first;
    EXPECT_EQ(prober.WaitResult(first), 0u); // timed out before the echoes
    EXPECT_EQ(first.m_lost, 8);
    prober.SetWaitMs(400);
    prober.StartProbe(peer.Ip(), mutePort, 8); // the slow node's echoes arrive during this burst
    ProbeStats second;
    EXPECT_EQ(prober.WaitResult(second), 0u);
    EXPECT_EQ(second.m_lost, 8);
    EXPECT_EQ(second.m_counterA, 0u);
    EXPECT_EQ(second.m_min, ProbeStats::kNoMin);
}

namespace {

// Context switches of every thread of this process so far.
long ThreadSwitches()
{
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

} // namespace

TEST(UdpProberTest, SleepsBetweenBursts)
{
    // A client keeps its prober for the whole session; between bursts its
    // thread waits for an echo or the end, not for a clock.
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    const uint16_t port = peer.AddEchoNode({});
    UdpProber prober;
    prober.SetWaitMs(500);
    prober.StartProbe(peer.Ip(), port, 4);
    ProbeStats s;
    ASSERT_EQ(prober.WaitResult(s), 4u);
    peer.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = ThreadSwitches();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_LE(ThreadSwitches() - before, 3); // this thread's own sleep, and room for a stray one
}

namespace {

// Runs a login whose server list names these stream nodes; returns the chosen
// one and, when asked, the connect result.
ServerNodeRecord Choose(CTestPeer& peer, const std::vector<ServerNodeRecord>& streams,
                        std::pair<long, long>* connect = nullptr)
{
    auto nodes = peer.DefaultNodes();
    nodes.erase(nodes.begin() + 1);
    nodes.insert(nodes.end(), streams.begin(), streams.end());
    peer.SetServerList(1, nodes);
    PeerClient client(peer, 7);
    client.Connect();
    auto result = client.Result();
    if (connect)
        *connect = result;
    return client.ctx->m_streamNode;
}

} // namespace

TEST(StreamChoiceTest, OneGroupIsNotProbedAndTakesTheLastHighestRank)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    const uint16_t a = peer.AddEchoNode({}), b = peer.AddEchoNode({}), c = peer.AddEchoNode({});
    ServerNodeRecord chosen = Choose(peer, {peer.StreamNode(21, a, 4, 1, 0), peer.StreamNode(22, b, 4, 3, 1),
                                            peer.StreamNode(23, c, 4, 3, 0)});
    EXPECT_EQ(chosen.m_id, 23);
    EXPECT_EQ(peer.EchoesReceived(a) + peer.EchoesReceived(b) + peer.EchoesReceived(c), 0);
}

TEST(StreamChoiceTest, GroupRule)
{
    CTestPeer::EchoScript fast;
    CTestPeer::EchoScript slowLossy;
    slowLossy.delayMs = 170;
    slowLossy.dropFirst = 2;
    CTestPeer::EchoScript slowOnly = slowLossy;
    slowOnly.dropFirst = 1; // lost 1 of 8: not enough to leave its group
    struct Case
    {
        const char* name;
        CTestPeer::EchoScript class0, class1;
        uint16_t class1Group; // 0: both candidates have class 0
        uint16_t expectedGroup;
    } const cases[] = {
        {"class 1 wins when it is fine", fast, fast, 2, 2},
        {"class 1 slow and lossy: class 0", fast, slowLossy, 2, 1},
        {"class 1 slow, one echo lost: still class 1", fast, slowOnly, 2, 2},
        {"all class 0: the best ranked group", slowLossy, fast, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPeer peer;
        ASSERT_TRUE(peer.Start());
        const uint16_t p1 = peer.AddEchoNode(c.class0), p2 = peer.AddEchoNode(c.class1);
        const uint16_t p3 = peer.AddEchoNode(fast);
        // Group 2 holds a second node of lower rank; the second round takes the better measured one.
        ServerNodeRecord chosen = Choose(peer, {peer.StreamNode(31, p1, 1, 1, 0),
                                                peer.StreamNode(32, p2, 2, 5, c.class1Group ? 1 : 0),
                                                peer.StreamNode(33, p3, 2, 1, 0)});
        EXPECT_EQ(chosen.m_group, c.expectedGroup);
        if (c.expectedGroup == 2 && c.class1.delayMs > 0) { // the member without delay measures better
            EXPECT_EQ(chosen.m_id, 33);
        }
    }
}

// Only audio and video need the stream server: when no node echoes (UDP
// blocked) the login still goes on, with the node the group rule gives on the
// unmeasured ranking; while any node echoes, a silent one is not taken.
TEST(StreamChoiceTest, SilentNodesDoNotStopTheLogin)
{
    CTestPeer::EchoScript silent;
    silent.dropFirst = 255;
    const CTestPeer::EchoScript answering;
    struct Case
    {
        const char* name;
        CTestPeer::EchoScript class0, class1;
        bool class1Node; // false: both candidates of class 0
        uint16_t expectedId;
    } const cases[] = {
        {"all silent: the class-1 group's candidate", silent, silent, true, 43},
        {"all silent, all class 0: the first group's candidate", silent, silent, false, 41},
        {"a silent class-1 node loses to an answering one", answering, silent, true, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPeer peer;
        ASSERT_TRUE(peer.Start());
        const uint16_t p1 = peer.AddEchoNode(c.class0), p2 = peer.AddEchoNode(c.class1),
                       p3 = peer.AddEchoNode(c.class1);
        std::pair<long, long> connect;
        // Group 2's candidate is 43 (the higher rank); 42 is its other member.
        ServerNodeRecord chosen = Choose(peer, {peer.StreamNode(41, p1, 1, 1, 0),
                                                peer.StreamNode(42, p2, 2, 1, c.class1Node ? 1 : 0),
                                                peer.StreamNode(43, p3, 2, 2, c.class1Node ? 1 : 0)},
                                         &connect);
        EXPECT_EQ(connect, std::make_pair(1L, 0L)); // connected and the join sent
        EXPECT_EQ(chosen.m_id, c.expectedId);
    }
}

TEST(StreamChoiceTest, OtherStreamServerIsAnotherNodeOfTheClassGroup)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    auto nodes = peer.DefaultNodes(); // stream node 2, group 1, class 0
    nodes.push_back(peer.StreamNode(5, peer.AddEchoNode({}), 1, 1, 0));
    nodes.push_back(peer.StreamNode(6, peer.AddEchoNode({}), 3, 1, 1));
    nodes.push_back(peer.StreamNode(7, peer.AddEchoNode({}), 3, 1, 1));
    peer.SetServerList(1, nodes);
    PeerClient client(peer, 7);
    client.Connect();
    ASSERT_EQ(client.Result().first, 1);
    ServerNodeRecord other;
    EXPECT_EQ(client.mgr->GetOtherStreamServer(other), 1);
    EXPECT_EQ(other.m_id, client.ctx->m_streamNode.m_id == 6 ? 7 : 6);
    EXPECT_EQ(other.m_group, 3);
}

TEST(StreamChoiceTest, OtherStreamServerMovesToTheClassGroup)
{
    // The session runs on a class-0 node; another node of a class-1 group is offered.
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    auto nodes = peer.DefaultNodes();
    nodes.push_back(peer.StreamNode(6, 6002, 3, 1, 1));
    nodes.push_back(peer.StreamNode(7, 6003, 3, 1, 1));
    PeerClient client(peer, 7);
    peer.SetServerList(1, nodes);
    client.ctx->m_configuredStreamNode = peer.StreamNode(2, peer.DefaultEchoPort(), 1, 1, 0);
    client.Connect();
    ASSERT_EQ(client.Result().first, 1);
    ServerNodeRecord other;
    EXPECT_EQ(client.mgr->GetOtherStreamServer(other), 1);
    EXPECT_EQ(other.m_id, 6);
}
