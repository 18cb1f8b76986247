// The loopback stream relay on raw sockets: forwarding to the room's other
// members only, scripted delay and loss, the membership function asked for
// every datagram, NACKs answered from the kept packets and key-frame requests
// passed on to the sender, and the probe echo.
#include "testing/streamrelay/StreamRelay.h"
#include "tests/support/Watchdog.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kLoopback = 0x0100007F;
using Clock = std::chrono::steady_clock;

// A member's socket with the test's own datagram writing.
struct Member
{
    explicit Member(uint16_t node)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        timeval timeout{0, 10000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kLoopback;
        to.sin_port = htons(node);
    }
    ~Member() { close(fd); }

    void Send(uint8_t kind, uint32_t room, uint32_t user, size_t body = 0)
    {
        SendBody(kind, room, user, std::vector<uint8_t>(body, 0xAB));
    }
    void SendBody(uint8_t kind, uint32_t room, uint32_t user, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> d(16 + body.size());
        const uint8_t head[16] = {'K', 'S', 1, kind, static_cast<uint8_t>(room), 0, 0, 0, static_cast<uint8_t>(user), 0,
            0, 0, 2, 0, 0, 0};
        std::memcpy(d.data(), head, sizeof(head));
        std::copy(body.begin(), body.end(), d.begin() + 16);
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // The next datagram within ms, or empty.
    std::vector<uint8_t> Receive(int ms)
    {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        uint8_t buffer[2048];
        while (Clock::now() < end) {
            ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got > 0)
                return std::vector<uint8_t>(buffer, buffer + got);
        }
        return {};
    }

    int fd = -1;
    sockaddr_in to{};
};

class StreamRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        node = relay.AddNode(kLoopback);
        ASSERT_NE(node, 0);
        relay.SetMembership([this](uint32_t room, uint32_t user) { return room == 5 && user <= members.load(); });
        ASSERT_TRUE(relay.Start());
    }
    testsupport::Watchdog watchdog{20};
    streamrelay::CStreamRelay relay;
    std::atomic<uint32_t> members{3}; // users 1..members are in room 5
    uint16_t node = 0;
};

TEST_F(StreamRelayTest, ForwardsToTheOtherMembersWithTheScriptedDelayAndLoss)
{
    Member a(node), b(node), c(node);
    a.Send(1, 5, 1);
    b.Send(1, 5, 2);
    c.Send(1, 5, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Each row: the script, then one video datagram from user 1.
    struct Row
    {
        const char* what;
        streamrelay::CStreamRelay::Script script;
        bool arrives;
        int atLeastMs;
    };
    const Row rows[] = {
        {"as it comes", {0, 0}, true, 0},
        {"delayed 150 ms", {0, 150}, true, 140},
        {"all lost", {100, 0}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        relay.SetScript(row.script);
        auto sent = Clock::now();
        a.Send(2, 5, 1, 100);
        auto atB = b.Receive(500);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        auto atC = c.Receive(50);
        EXPECT_EQ(!atB.empty(), row.arrives);
        EXPECT_EQ(!atC.empty(), row.arrives);
        if (row.arrives) {
            EXPECT_EQ(atB.size(), 116u);
            EXPECT_GE(elapsed, row.atLeastMs);
        }
        EXPECT_TRUE(a.Receive(30).empty()); // never back to the sender
    }
    EXPECT_EQ(relay.MediaFrom(1, 2), 3u);
}

TEST_F(StreamRelayTest, AMemberWhoLeftTheRoomIsNeitherHeardNorServed)
{
    Member a(node), b(node), c(node);
    a.Send(1, 5, 1);
    b.Send(1, 5, 2);
    c.Send(1, 5, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    members = 2; // user 3 left the room
    c.Send(2, 5, 3, 10);
    EXPECT_TRUE(a.Receive(100).empty());
    a.Send(2, 5, 1, 10);
    EXPECT_FALSE(b.Receive(300).empty());
    EXPECT_TRUE(c.Receive(100).empty());
    EXPECT_EQ(relay.MediaFrom(3, 2), 0u);
    EXPECT_GE(relay.Refused(), 1u);
    EXPECT_TRUE(relay.IsOnNode(5, 1, node));
}

// An RTP packet of stream 0x11223344 with its sequence number.
std::vector<uint8_t> RtpPacket(uint16_t seqnum)
{
    std::vector<uint8_t> p(60, 0x55);
    const uint8_t head[12] = {0x80, 96, static_cast<uint8_t>(seqnum >> 8), static_cast<uint8_t>(seqnum), 0, 0, 0, 1,
        0x11, 0x22, 0x33, 0x44};
    std::copy(head, head + 12, p.begin());
    return p;
}

// RTCP feedback: type 205 (NACK, with the lost number and the mask of the
// ones after it) or 206 (picture loss), about the given stream.
std::vector<uint8_t> Feedback(uint8_t type, uint32_t ssrc, uint16_t seqnum = 0, uint16_t mask = 0)
{
    std::vector<uint8_t> f = {0x81, type, 0, static_cast<uint8_t>(type == 205 ? 3 : 2), 0, 0, 0, 9,
        static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
        static_cast<uint8_t>(ssrc)};
    if (type == 205) {
        const uint8_t fci[4] = {static_cast<uint8_t>(seqnum >> 8), static_cast<uint8_t>(seqnum),
            static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)};
        f.insert(f.end(), fci, fci + 4);
    }
    return f;
}

// Sequence numbers of the video datagrams that reach a member within ms.
std::vector<int> VideoArrivals(Member& m, int ms)
{
    std::vector<int> seen;
    for (auto got = m.Receive(ms); !got.empty(); got = m.Receive(60))
        if (got.size() >= 16 + 12 && got[3] == 2)
            seen.push_back((got[18] << 8) | got[19]);
    return seen;
}

TEST_F(StreamRelayTest, NacksAreAnsweredFromTheKeptPacketsAndKeyRequestsReachTheSender)
{
    Member a(node), b(node), c(node);
    a.Send(1, 5, 1);
    b.Send(1, 5, 2);
    c.Send(1, 5, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (uint16_t seq = 100; seq < 105; ++seq)
        a.SendBody(2, 5, 1, RtpPacket(seq));
    EXPECT_EQ(VideoArrivals(b, 300).size(), 5u);
    EXPECT_EQ(VideoArrivals(c, 300).size(), 5u);

    // Each row: feedback from user 2 (b) or 3 (c); what the asker gets again,
    // and whether the sender (a) gets a key-frame request.
    struct Row
    {
        const char* what;
        uint32_t from;
        std::vector<uint8_t> feedback;
        std::vector<int> resent;
        bool keyRequest;
    };
    const Row rows[] = {
        {"NACK for a kept packet", 2, Feedback(205, 0x11223344, 102), {102, 102}, false},
        {"NACK with the mask of the ones after it", 3, Feedback(205, 0x11223344, 100, 0b101),
            {100, 100, 101, 101, 103, 103}, false},
        {"NACK for a packet never sent", 2, Feedback(205, 0x11223344, 300), {}, false},
        {"NACK about a stream nobody sends", 2, Feedback(205, 0x99999999, 102), {}, false},
        {"picture loss", 2, Feedback(206, 0x11223344), {}, true},
        {"picture loss again at once, from another member", 3, Feedback(206, 0x11223344), {}, false},
        {"another feedback type", 2, Feedback(204, 0x11223344), {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Member& asker = row.from == 2 ? b : c;
        Member& other = row.from == 2 ? c : b;
        asker.SendBody(5, 5, row.from, row.feedback);
        // Rows without an answer wait briefly: the key-frame rows follow each other within the pause.
        // Each packet asked for comes twice, so one lost answer still repairs the loss.
        std::vector<int> arrived = VideoArrivals(asker, row.resent.empty() ? 30 : 200);
        std::sort(arrived.begin(), arrived.end());
        EXPECT_EQ(arrived, row.resent);
        EXPECT_TRUE(other.Receive(30).empty()); // only the asker gets them again
        auto atSender = a.Receive(row.keyRequest ? 300 : 30);
        EXPECT_EQ(!atSender.empty(), row.keyRequest);
        if (!atSender.empty()) {
            ASSERT_EQ(atSender.size(), 16u + 12u);
            EXPECT_EQ(atSender[3], 5);                  // feedback
            EXPECT_EQ(atSender[8], row.from);           // from whom
            EXPECT_EQ(atSender[16 + 1], 206);           // the picture loss as sent
        }
    }
    EXPECT_EQ(relay.Resent(), 4u);
    EXPECT_EQ(relay.KeyRequests(), 1u);

    // After the pause a new request goes through again.
    std::this_thread::sleep_for(std::chrono::milliseconds(streamrelay::CStreamRelay::kKeyRequestGapMs + 50));
    c.SendBody(5, 5, 3, Feedback(206, 0x11223344));
    EXPECT_FALSE(a.Receive(300).empty());
}

TEST_F(StreamRelayTest, ProbesAreEchoedWithTheNodesCounters)
{
    Member a(node);
    std::vector<uint8_t> probe(48, 0);
    probe[0] = 802 & 0xFF;
    probe[1] = 802 >> 8;
    probe[10] = 4;
    sendto(a.fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&a.to), sizeof(a.to));
    auto echo = a.Receive(500);
    ASSERT_EQ(echo.size(), probe.size());
    EXPECT_EQ(echo[10], 4);
    EXPECT_EQ(echo[28], 100);
    EXPECT_EQ(echo[32], 50);
    EXPECT_EQ(echo[36], 7);
}

} // namespace
