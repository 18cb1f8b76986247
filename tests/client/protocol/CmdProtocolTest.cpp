// The command channel against a loopback server: framing on send, reassembly
// and dispatch on receive, the loss notice and stopping.
#include "client/protocol/CmdProtocol.h"
#include "client/protocol/CommandPayloads.h"
#include "tests/client/protocol/ProtocolTestSupport.h"
#include "tests/support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <thread>

using namespace prototest;

namespace {

// Drives a CCmdProtocol over a real TCP connection to a loopback server and checks both
// directions. On the way out the server reads the frames, and the tests compare their headers and
// joined payloads. On the way in the server writes raw frames, the channel's receive thread
// decodes them, and the results reach the recording window as messages. SetUp only connects; a
// test that needs the receive thread calls StartReceiving itself. Tests that expect no message
// sleep briefly first, so that a late one would still be counted. The connect tests at the end
// build their own channel and do without the fixture.
class CmdProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ctx = MakeContext(m_window.Handle());
        m_channel = std::make_unique<CCmdProtocol>(m_ctx.get());
        CCmdProtocol::Timing timing;
        timing.waitMs = 50;
        m_channel->SetTiming(timing);
        ServerNodeRecord node;
        node.m_id = 5;
        node.m_ip = m_server.Ip();
        node.m_port = m_server.Port();
        m_channel->SetRegNode(node);
        // Connecting before Accept works on one thread because the system completes the handshake
        // for a listening socket by itself.
        ASSERT_TRUE(m_channel->ConnectRegServer());
        ASSERT_TRUE(m_server.Accept());
    }
    void StartReceiving() { ASSERT_NE(m_channel->Start(), 0u); }
    // Waits for the receive thread to end on its own (watchdog bound).
    bool ThreadEnds()
    {
        // At most 500 rounds of 10 ms, so about five seconds before the caller sees a failure.
        for (int i = 0; i < 500 && m_channel->IsRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !m_channel->IsRunning();
    }

    CRecordingWindow m_window;
    CLoopbackServer m_server;
    // The channel keeps a raw pointer to this context, so the context is declared first and
    // destroyed after it.
    std::unique_ptr<CSessionContext> m_ctx;
    std::unique_ptr<CCmdProtocol> m_channel;
};

std::vector<uint8_t> ChatPayload(const std::wstring& text)
{
    return BuildChatRecord(ChatFontRecord(), text);
}

std::wstring LongText(size_t n, wchar_t c)
{
    return std::wstring(n, c);
}

} // namespace

TEST_F(CmdProtocolTest, PayloadsAreCutInto1376ByteFragments)
{
    // A full frame carries 1376 bytes, so 1377 needs a second frame for a single byte. The
    // fragment count is one byte, which makes 255 * 1376 = 350880 the longest payload; one byte
    // more is refused. An empty payload still goes out as one frame.
    struct Case
    {
        size_t length;
        std::vector<uint16_t> frames; // lengths; empty: refused
    } const cases[] = {
        {0, {0}},
        {1376, {1376}},
        {1377, {1376, 1}},
        {350880, std::vector<uint16_t>(255, 1376)},
        {350881, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> payload(c.length);
        // The pattern repeats every 256 bytes, which does not divide 1376: the second fragment
        // starts with 160 where the first starts with 0, so swapped fragments show up in the
        // comparison.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 7);
        EXPECT_EQ(m_channel->SendCommand(808, payload.data(), payload.size(), 12), !c.frames.empty());
        auto frames = m_server.ReadFrames(c.frames.size());
        ASSERT_EQ(frames.size(), c.frames.size());
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < frames.size(); ++i) {
            const testpeer::wire::Header h = testpeer::wire::ReadHeader(frames[i].data());
            EXPECT_EQ(h.length, c.frames[i]);
            EXPECT_EQ(h.number, i + 1);
            EXPECT_EQ(h.count, c.frames.size());
            EXPECT_EQ(h.messageId, 0);
            joined.insert(joined.end(), frames[i].begin() + testpeer::wire::kHeaderSize, frames[i].end());
        }
        // A refused payload sends nothing, so there is nothing to compare it with.
        if (!c.frames.empty()) {
            EXPECT_EQ(joined, payload);
        }
        // Catches surplus frames, and for the refused length shows that not even a first part was
        // sent.
        EXPECT_TRUE(m_server.Quiet(20));
    }
}

TEST_F(CmdProtocolTest, FragmentsOfTwoCommandsNeverInterleave)
{
    // 3000 bytes make three fragments of 1376, 1376 and 248, so two threads sending 40 commands
    // each give 240 frames.
    std::vector<uint8_t> big(3000, 0xAB);
    auto sender = [&] {
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(m_channel->SendCommand(808, big.data(), big.size(), 12));
    };
    std::thread a(sender), b(sender);
    // Reads before joining: if the senders fill the socket buffers, they can only finish while
    // somebody drains them.
    auto frames = m_server.ReadFrames(2 * 40 * 3);
    a.join();
    b.join();
    // Checked after the joins, because leaving the test with a joinable thread would end the
    // program.
    ASSERT_EQ(frames.size(), 240u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i][10], i % 3 + 1) << "frame " << i;
}

TEST_F(CmdProtocolTest, FragmentsAreJoinedPerSenderAndPostedOnce)
{
    StartReceiving();
    // Sender 21: three fragments arriving 2, 1, 3 with a duplicate of 1; sender 22: same message id.
    std::wstring textA = LongText(3000, L'a') + L"A";
    std::wstring textB = LongText(1500, L'b') + L"B";
    std::vector<uint8_t> a = ChatPayload(textA), b = ChatPayload(textB);
    // The index counts from 0 while fragment numbers on the wire count from 1, so part 1 travels
    // as fragment 2. The last part is shorter.
    auto part = [](const std::vector<uint8_t>& p, size_t i) {
        size_t from = i * kMaxFramePayload;
        return std::vector<uint8_t>(p.begin() + from, p.begin() + std::min(p.size(), from + kMaxFramePayload));
    };
    const uint8_t countA = static_cast<uint8_t>(FragmentCountFor(a.size()));
    const uint8_t countB = static_cast<uint8_t>(FragmentCountFor(b.size()));
    ASSERT_EQ(countA, 3);
    ASSERT_EQ(countB, 2);
    std::vector<uint8_t> stream;
    // Both senders use message id 9, so only the sender tells their fragments apart. B is complete
    // with the fifth frame and A with the sixth, which is why B is expected first. If the repeated
    // fragment 1 were counted, A would reach three with the fourth frame while its last part is
    // still missing.
    for (auto f : {Frame(808, part(a, 1), 1, 21, 9, 2, countA), Frame(808, part(b, 0), 1, 22, 9, 1, countB),
                   Frame(808, part(a, 0), 1, 21, 9, 1, countA), Frame(808, part(a, 0), 1, 21, 9, 1, countA),
                   Frame(808, part(b, 1), 1, 22, 9, 2, countB), Frame(808, part(a, 2), 1, 21, 9, 3, countA)})
        stream.insert(stream.end(), f.begin(), f.end());
    // All six frames go out in one write, so the receiver also has to find the frame borders in
    // the byte stream.
    ASSERT_TRUE(m_server.Write(stream));
    auto first = m_window.WaitFor(WM_CLASSROOM_CHAT_MESSAGE, 0);
    auto second = m_window.WaitFor(WM_CLASSROOM_CHAT_MESSAGE, 1);
    ASSERT_TRUE(first && second);
    auto* chatB = reinterpret_cast<ChatMessageRecord*>(first->lParam);
    auto* chatA = reinterpret_cast<ChatMessageRecord*>(second->lParam);
    EXPECT_EQ(chatB->m_senderId, 22u);
    EXPECT_EQ(chatB->m_text, textB);
    EXPECT_EQ(chatA->m_senderId, 21u);
    EXPECT_EQ(chatA->m_text, textA);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_window.Count(WM_CLASSROOM_CHAT_MESSAGE), 2u);
}

TEST_F(CmdProtocolTest, ServerClosingGivesExactlyOneLossNotice)
{
    StartReceiving();
    m_server.CloseClient();
    ASSERT_TRUE(m_window.WaitFor(WM_CLASSROOM_OFFLINE));
    // Nobody calls Stop here; the thread has to end by itself once the connection is lost.
    EXPECT_TRUE(ThreadEnds());
    EXPECT_FALSE(m_channel->IsConnected());
    uint8_t byte = 1;
    EXPECT_FALSE(m_channel->SendCommand(823, &byte, 1, 12)); // fails at once, no second notice
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_window.Count(WM_CLASSROOM_OFFLINE), 1u);
    // The total covers every kind of message, so the loss notice must also be the only thing
    // posted.
    EXPECT_EQ(m_window.Total(), 1u);
}

TEST_F(CmdProtocolTest, PayloadLengthOver1376IsAProtocolError)
{
    StartReceiving();
    std::vector<uint8_t> frame = Frame(808, ChatPayload(L"x"));
    // The length is little-endian at bytes 4 and 5: 0x0561 is 1377, one more than a frame may
    // carry.
    frame[4] = 0x61; // 1377
    frame[5] = 0x05;
    // Adds enough bytes to cover the claimed length. The length itself must be what ends the
    // connection, not a wait for missing data.
    frame.resize(frame.size() + 1400, 0);
    ASSERT_TRUE(m_server.Write(frame));
    ASSERT_TRUE(m_window.WaitFor(WM_CLASSROOM_OFFLINE));
    EXPECT_TRUE(ThreadEnds());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_window.Total(), 1u); // nothing decoded
}

TEST_F(CmdProtocolTest, StopWhileWaitingPostsNothing)
{
    StartReceiving();
    std::this_thread::sleep_for(std::chrono::milliseconds(80)); // inside a wait
    m_channel->Stop();
    EXPECT_FALSE(m_channel->IsRunning());
    EXPECT_FALSE(m_channel->IsConnected());
    // Closing the server's side after Stop must not be reported as a loss.
    m_server.CloseClient();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_window.Total(), 0u);
}

TEST_F(CmdProtocolTest, AnIdleChannelSleepsUntilAFrameComes)
{
    // The channel has no keep-alive: with nothing partial to expire, its
    // thread has no reason to wake (it did every wait of 50 ms here).
    StartReceiving();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The count is taken after 100 ms, once the thread has settled. Waking every 50 ms would add
    // about 12 waits over the next 600 ms; 2 leave room for chance wake-ups.
    const long before = testsupport::OtherThreadsWaits();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_LE(testsupport::OtherThreadsWaits() - before, 2);
    // The long sleep must still end when data comes in.
    ASSERT_TRUE(m_server.Write(Frame(808, ChatPayload(L"still heard"))));
    ASSERT_TRUE(m_window.WaitFor(WM_CLASSROOM_CHAT_MESSAGE));
}

TEST_F(CmdProtocolTest, StopRightAfterStartIsNotLost)
{
    StartReceiving();
    // The receive thread may not have reached its first wait yet, so the stop has to be remembered
    // until it does.
    m_channel->Stop();
    EXPECT_FALSE(m_channel->IsRunning());
    EXPECT_EQ(m_window.Total(), 0u);
}

TEST_F(CmdProtocolTest, ARecordWhosePostFailsIsFreed)
{
    // Under LeakSanitizer a kept record would fail the run.
    m_window.SetRefuse(true);
    StartReceiving();
    ASSERT_TRUE(m_server.Write(Frame(808, ChatPayload(L"lost"))));
    ASSERT_TRUE(m_server.Write(Frame(804, Hex("09000000 0400 02 02 00 0000 0000"))));
    // Both records must be handled while the window still refuses; posted later, they would raise
    // the total checked at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_window.SetRefuse(false);
    // A command without payload, sent to show that the channel goes on working after the failed
    // posts.
    ASSERT_TRUE(m_server.Write(Frame(827, {})));
    EXPECT_TRUE(m_window.WaitFor(WM_CLASSROOM_SWAP_SCREEN));
    EXPECT_EQ(m_window.Total(), 1u);
}

// The login waits for the join answer: one it cannot use must still end it.
TEST_F(CmdProtocolTest, ShortJoinReplyEndsTheLoginAsAFailedJoin)
{
    StartReceiving();
    // The payload is too short although the result is 1. The login is told of a failure by wParam
    // 0, and lParam passes the result on.
    ASSERT_TRUE(m_server.Write(Frame(803, Hex("0c000000 f401 0100"), 1)));
    // The 16-bit result is read as signed: 0xF837 is 63543, and 63543 - 65536 = -1993.
    ASSERT_TRUE(m_server.Write(Frame(803, {}, 0xF837)));
    auto shortReply = m_window.WaitFor(WM_CLASSROOM_JOIN_ROOM_RESULT);
    ASSERT_TRUE(shortReply);
    EXPECT_EQ(shortReply->wParam, 0u);
    EXPECT_EQ(shortReply->lParam, 1);
    auto refused = m_window.WaitFor(WM_CLASSROOM_JOIN_ROOM_RESULT, 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->wParam, 0u);
    EXPECT_EQ(refused->lParam, -1993);
}

TEST_F(CmdProtocolTest, ReconnectClearsPartialMessages)
{
    StartReceiving();
    std::vector<uint8_t> a = ChatPayload(LongText(2000, L'a'));
    ASSERT_TRUE(m_server.Write(Frame(808, std::vector<uint8_t>(a.begin(), a.begin() + 1376), 1, 21, 4, 1, 2)));
    // Gives the thread time to store the first half; without it there might be nothing for the
    // reconnect to clear.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(m_channel->ConnectRegServer()); // ends the old connection and its thread
    // Drops the server's end of the old connection, so that Accept can take the new one already
    // waiting in the queue.
    m_server.CloseClient();
    ASSERT_TRUE(m_server.Accept());
    StartReceiving();
    // The second half alone must not complete the old first half.
    ASSERT_TRUE(m_server.Write(Frame(808, std::vector<uint8_t>(a.begin() + 1376, a.end()), 1, 21, 4, 2, 2)));
    // Serves as a marker: frames are handled in order, so once its message is there the chat half
    // before it has been dealt with.
    ASSERT_TRUE(m_server.Write(Frame(827, {})));
    EXPECT_TRUE(m_window.WaitFor(WM_CLASSROOM_SWAP_SCREEN));
    EXPECT_EQ(m_window.Count(WM_CLASSROOM_CHAT_MESSAGE), 0u);
}

TEST(CmdProtocolConnectTest, RefusedOrStoppedConnectFails)
{
    CRecordingWindow window;
    auto ctx = MakeContext(window.Handle());
    CCmdProtocol channel(ctx.get());
    ServerNodeRecord node;
    // The address is kept in network byte order, the port in host byte order.
    node.m_ip = htonl(INADDR_LOOPBACK);
    {
        CLoopbackServer closed; // take a free port, then let it go
        node.m_port = closed.Port();
    }
    channel.SetRegNode(node);
    EXPECT_FALSE(channel.ConnectRegServer());

    CLoopbackServer open;
    node.m_port = open.Port();
    channel.SetRegNode(node);
    channel.Stop();
    EXPECT_FALSE(channel.ConnectRegServer()); // a stop before the connect holds
    channel.ClearStopFlags();
    // The same server as in the refused attempt, so that failure came from the stop alone. It
    // lasts until the flags are cleared.
    EXPECT_TRUE(channel.ConnectRegServer());
    EXPECT_EQ(window.Total(), 0u);
}

TEST(CmdProtocolConnectTest, ConnectThatHangsEndsOnItsTimeOutOrOnStop)
{
    // A listener that never accepts, with its queue filled: further connects hang.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof(addr);
    // The socket was bound to port 0, so the system chose the port and it has to be read back.
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that these connects return at once even when the queue is already full.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    CRecordingWindow window;
    auto ctx = MakeContext(window.Handle());
    CCmdProtocol channel(ctx.get());
    ServerNodeRecord node;
    node.m_ip = addr.sin_addr.s_addr;
    node.m_port = ntohs(addr.sin_port);
    channel.SetRegNode(node);
    CCmdProtocol::Timing timing;
    timing.connectTimeoutMs = 300;
    channel.SetTiming(timing);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.ConnectRegServer());
    // Ten times the time-out leaves room for a slow machine, yet a connect that ignores the
    // setting would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));

    // With a limit of one minute, only the Stop from the other thread can end the connect within
    // the three seconds allowed.
    timing.connectTimeoutMs = 60000;
    channel.SetTiming(timing);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        channel.Stop();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.ConnectRegServer());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    stopper.join();
    // The fillers stay open until now because they keep the queue full for both attempts.
    for (int fd : fillers)
        close(fd);
    close(listener);
}
