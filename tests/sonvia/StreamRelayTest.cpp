// The loopback stream relay on raw sockets: forwarding to the room's other
// members only, scripted delay and loss, the membership function asked for
// every datagram, and the probe echo.
#include "testing/streamrelay/StreamRelay.h"
#include "tests/support/Watchdog.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
        std::vector<uint8_t> d(16 + body, 0xAB);
        const uint8_t head[16] = {'K', 'S', 1, kind, static_cast<uint8_t>(room), 0, 0, 0, static_cast<uint8_t>(user), 0,
            0, 0, 2, 0, 0, 0};
        std::memcpy(d.data(), head, sizeof(head));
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
