// Sonvia's link to its stream node on its own, with plain sockets as nodes:
// a move to another node while media is sent never pairs one node's address
// with the other's port. Built for the ThreadSanitizer run too.
#include "sonvia/StreamTransport.h"
#include "tests/sonvia/LoopbackNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using testsupport::kFirstAddress;
using testsupport::kSecondAddress;
using testsupport::Node;

TEST(StreamTransportTest, AMoveNeverSendsToOneNodesAddressWithTheOthersPort)
{
    Node first(kFirstAddress);
    Node second(kSecondAddress);
    ASSERT_NE(first.port, 0);
    ASSERT_NE(second.port, 0);
    // Where a torn pair would send: each address with the other node's port.
    Node strayFirst(kSecondAddress, first.port);
    Node straySecond(kFirstAddress, second.port);
    ASSERT_NE(strayFirst.port, 0);
    ASSERT_NE(straySecond.port, 0);

    sonvia::CStreamTransport link;
    ASSERT_TRUE(link.Start(7, 11, 3, kFirstAddress, first.port, [](const sonvia::StreamHeader&, const uint8_t*, size_t) {}));
    std::atomic<bool> quit{false};
    std::thread sender([&] {
        const uint8_t body[32] = {0x80, 97};
        while (!quit)
            link.Send(sonvia::StreamKind::kAudio, body, sizeof(body));
    });
    int strays = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        if (i % 2)
            link.ChangeNode(kFirstAddress, first.port);
        else
            link.ChangeNode(kSecondAddress, second.port);
        if (i % 64 == 0) {
            strays += strayFirst.Drain() + straySecond.Drain();
            first.Drain();
            second.Drain();
        }
    }
    quit = true;
    sender.join();
    link.Stop();
    strays += strayFirst.Drain() + straySecond.Drain();
    EXPECT_EQ(strays, 0) << "datagrams sent to one node's address with the other's port";
    EXPECT_GT(link.Sent(sonvia::StreamKind::kAudio), 1000u);
}

} // namespace
