// Sonvia's link reading a node's datagrams as they flow: several to a
// wake-up, all and in order, a prompt stop, and each read in time for the
// speaker's take after it. Timed against the clock, so it runs alone (and
// under ThreadSanitizer too).
#include "sonvia/StreamTransport.h"
#include "tests/sonvia/LoopbackNode.h"
#include "tests/support/LatencyProbe.h"
#include "tests/support/ThreadWaits.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testsupport::kFirstAddress;
using testsupport::Node;
using testsupport::OneThreadWaits;

// A member's link to a plain socket as its node, which sends it numbered
// audio datagrams; what arrives, when, and on which thread.
class StreamTransportFlowTest : public ::testing::Test
{
protected:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kRoom = 7;

    void SetUp() override
    {
        ASSERT_NE(m_node.port, 0);
        ASSERT_TRUE(m_link.Start(kRoom, 11, 4, kFirstAddress, m_node.port,
            [this](const sonvia::StreamHeader&, const uint8_t* body, size_t size) {
                m_readerTid = static_cast<pid_t>(syscall(SYS_gettid));
                uint32_t number = 0;
                if (size >= sizeof(number))
                    std::memcpy(&number, body, sizeof(number));
                std::lock_guard hold(m_lock);
                m_arrivals.push_back({number, Clock::now()});
            }));
        // The link's hello tells the node where the member is.
        pollfd hello{m_node.fd, POLLIN, 0};
        ASSERT_EQ(poll(&hello, 1, 2000), 1);
        socklen_t length = sizeof(m_member);
        char scratch[64];
        ASSERT_GT(recvfrom(m_node.fd, scratch, sizeof(scratch), 0, reinterpret_cast<sockaddr*>(&m_member), &length), 0);
    }

    void Send(uint32_t number)
    {
        uint8_t datagram[sonvia::kStreamHeaderSize + 40] = {};
        sonvia::WriteStreamHeader(datagram, {sonvia::StreamKind::kAudio, kRoom, 12, 3});
        std::memcpy(datagram + sonvia::kStreamHeaderSize, &number, sizeof(number));
        sendto(m_node.fd, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&m_member), sizeof(m_member));
    }
    size_t Received()
    {
        std::lock_guard hold(m_lock);
        return m_arrivals.size();
    }
    // With a watchdog.
    bool WaitFor(size_t count)
    {
        auto end = Clock::now() + std::chrono::seconds(5);
        while (Received() < count && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Received() >= count;
    }
    // The first datagram, read at once: the reading thread is known.
    void Begin()
    {
        Send(0);
        ASSERT_TRUE(WaitFor(1));
        m_waitsBefore = OneThreadWaits(m_readerTid);
    }
    long WaitsSinceBegin() const { return OneThreadWaits(m_readerTid) - m_waitsBefore; }
    std::vector<uint32_t> Numbers()
    {
        std::lock_guard hold(m_lock);
        std::vector<uint32_t> numbers;
        for (const auto& arrival : m_arrivals)
            numbers.push_back(arrival.number);
        return numbers;
    }
    static std::vector<uint32_t> UpTo(uint32_t count)
    {
        std::vector<uint32_t> numbers(count);
        for (uint32_t i = 0; i < count; ++i)
            numbers[i] = i;
        return numbers;
    }

    struct Arrival
    {
        uint32_t number;
        Clock::time_point at;
    };
    Node m_node{kFirstAddress};
    sonvia::CStreamTransport m_link;
    sockaddr_in m_member{};
    std::mutex m_lock;
    std::vector<Arrival> m_arrivals;
    std::atomic<pid_t> m_readerTid{0};
    long m_waitsBefore = 0;
};

TEST_F(StreamTransportFlowTest, DatagramsThatFlowAreReadSeveralToAWakeUpAllInOrderAndAStopStaysPrompt)
{
    // What a receiving member gets: two sound streams and a picture, some
    // 150 datagrams a second.
    constexpr uint32_t kDatagrams = 150;
    Begin();
    auto at = Clock::now();
    for (uint32_t i = 1; i < kDatagrams; ++i) {
        at += std::chrono::microseconds(6667);
        std::this_thread::sleep_until(at);
        Send(i);
    }
    ASSERT_TRUE(WaitFor(kDatagrams));
    // One wake-up each came to some 150 a second; a read every gathering
    // period to about 50, and the half-second hello to two more.
    EXPECT_LT(WaitsSinceBegin(), kDatagrams / 2) << "the arrival thread woke for each datagram";
    EXPECT_EQ(Numbers(), UpTo(kDatagrams));

    // A stop while datagrams still flow is not held up by the gathering.
    std::atomic<bool> quit{false};
    std::thread flow([&] {
        for (uint32_t i = kDatagrams; !quit; ++i) {
            Send(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto stopping = Clock::now();
    m_link.Stop();
    auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping).count();
    quit = true;
    flow.join();
    EXPECT_LT(stopMs, 50);
    EXPECT_GT(Received(), kDatagrams + 50) << "the flow after the count was not read";
}

TEST_F(StreamTransportFlowTest, WhileTheSpeakerTakesSoundEveryDatagramIsReadBeforeTheTakeAfterIt)
{
    // Two senders' sound, 8 and 15 ms into each 20 ms period of the
    // speaker's takes: read in rounds at a period of their own, some would
    // miss the take after them and be heard 20 ms later.
    constexpr auto kPeriod = std::chrono::milliseconds(20);
    constexpr int kPeriods = 50;
    Begin();
    testsupport::LatencyProbe probe;
    std::vector<Clock::time_point> takes;
    const auto start = Clock::now() + kPeriod;
    std::thread speaker([&] {
        for (int i = 0; i <= kPeriods; ++i) {
            std::this_thread::sleep_until(start + i * kPeriod);
            takes.push_back(Clock::now());
            m_link.SoundTaken(20000);
        }
    });
    uint32_t number = 1;
    std::vector<Clock::time_point> sent{Clock::time_point{}};
    for (int i = 0; i < kPeriods; ++i)
        for (auto offset : {std::chrono::milliseconds(8), std::chrono::milliseconds(15)}) {
            std::this_thread::sleep_until(start + i * kPeriod + offset);
            sent.push_back(Clock::now());
            Send(number++);
        }
    speaker.join();
    ASSERT_TRUE(WaitFor(number));
    EXPECT_EQ(Numbers(), UpTo(number));
    // A datagram is due at the first take more than 3 ms after it was sent
    // (the read 2 ms before it, and a little for the loopback): this thread
    // sending late is not the link reading late.
    int late = 0;
    {
        std::lock_guard hold(m_lock);
        for (size_t i = 1; i < m_arrivals.size(); ++i) {
            auto due = std::upper_bound(takes.begin(), takes.end(), sent[i] + std::chrono::milliseconds(3));
            late += due != takes.end() && m_arrivals[i].at > *due;
        }
    }
    // A read is 2 ms before a take: only judged while threads wake on time,
    // with an allowance for the odd late wake-up.
    if (probe.Calm(5)) {
        EXPECT_LE(late, static_cast<int>(number) / 20) << "datagrams read after the take that was to play them";
    }
    EXPECT_LT(WaitsSinceBegin(), static_cast<long>(number) * 3 / 4) << "the arrival thread woke for each datagram";
}

} // namespace
