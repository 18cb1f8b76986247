// The video link on its own: the sender's and the receiver's links and
// chains through the loopback stream relay losing 5 % of what it sends 40 ms
// late, and a receiver that keeps losing packets: pictures stay clean and
// keep coming.
#include "sonvia/ReceiveChain.h"
#include "sonvia/SendChain.h"
#include "sonvia/StreamTransport.h"
#include "testing/streamrelay/StreamRelay.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRoom = 77;
constexpr uint32_t kTeacher = 1;
constexpr uint32_t kStudent = 2;
constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 in network order

// A moving 640x480 picture whose number is written in white and black cells
// along its top, so the receiver knows which picture it shows.
constexpr int kLossWidth = 640;
constexpr int kLossHeight = 480;
constexpr int kNumberCell = 20;

void MakeNumberedPicture(std::vector<uint8_t>& bgrx, int number)
{
    for (int y = 0; y < kLossHeight; ++y) {
        for (int x = 0; x < kLossWidth; ++x) {
            uint8_t* p = bgrx.data() + (static_cast<size_t>(y) * kLossWidth + x) * 4;
            if (y < kNumberCell) {
                p[0] = p[1] = p[2] = ((number >> (x / kNumberCell)) & 1) ? 255 : 0;
            } else {
                p[0] = static_cast<uint8_t>(x + number * 4);
                p[1] = static_cast<uint8_t>(y * 2 - number * 3);
                p[2] = static_cast<uint8_t>((x ^ y) + number);
            }
            p[3] = 255;
        }
    }
}

// Mean difference per channel from the picture whose number it carries.
double DistanceFromSent(const uint8_t* bgrx, int stride)
{
    int number = 0;
    const uint8_t* cells = bgrx + static_cast<size_t>(stride) * (kNumberCell / 2);
    for (int bit = 0; bit < kLossWidth / kNumberCell; ++bit)
        if (cells[(bit * kNumberCell + kNumberCell / 2) * 4 + 1] > 128)
            number |= 1 << bit;
    std::vector<uint8_t> sent(static_cast<size_t>(kLossWidth) * kLossHeight * 4);
    MakeNumberedPicture(sent, number);
    uint64_t sum = 0;
    uint64_t count = 0;
    for (int y = kNumberCell; y < kLossHeight; y += 4) {
        for (int x = 0; x < kLossWidth; x += 4) {
            for (int c = 0; c < 3; ++c)
                sum += static_cast<uint64_t>(std::abs(bgrx[static_cast<size_t>(y) * stride + x * 4 + c] -
                                                      sent[(static_cast<size_t>(y) * kLossWidth + x) * 4 + c]));
            count += 3;
        }
    }
    return static_cast<double>(sum) / static_cast<double>(count);
}

// The sender's and the receiver's links and chains wired as a session wires
// them, through the real relay losing 5 % of every copy it sends, 40 ms late:
// 24 s of 640x480 at 15 fps. A picture shown damaged (concealed after a loss)
// is several times further from the one sent than the coding alone puts it;
// a loss the NACKs could not mend shows as the picture standing still until
// a key frame comes, which must stay under 300 ms.
TEST(SonviaLossTest, FewPicturesAreShownDamagedOrFrozenAtFivePercentLossAnd40Ms)
{
    constexpr int kSeconds = 24;
    testsupport::Watchdog watchdog(kSeconds + 60);
    streamrelay::CStreamRelay relay;
    uint16_t node = relay.AddNode(kLoopback);
    ASSERT_NE(node, 0);
    relay.AddMember(kRoom, kTeacher);
    relay.AddMember(kRoom, kStudent);
    relay.SetScript({5, 40});
    ASSERT_TRUE(relay.Start());

    std::mutex lock;
    std::vector<double> distances;
    std::vector<std::chrono::steady_clock::time_point> shownAt;
    sonvia::CStreamTransport receiver;
    sonvia::CReceiveChain video;
    ASSERT_TRUE(video.StartVideo(kLossWidth, kLossHeight,
        [&](const uint8_t* pixels, int, int, int stride) {
            double d = DistanceFromSent(pixels, stride);
            std::lock_guard guard(lock);
            distances.push_back(d);
            shownAt.push_back(std::chrono::steady_clock::now());
        },
        [&](const uint8_t* rtcp, size_t size) { receiver.Send(sonvia::StreamKind::kFeedback, rtcp, size); }));
    ASSERT_TRUE(receiver.Start(kRoom, kStudent, 4, kLoopback, node,
        [&](const sonvia::StreamHeader& h, const uint8_t* body, size_t size) {
            if (h.kind == sonvia::StreamKind::kVideo)
                video.PushPacket(body, size);
        }));
    sonvia::CSendChain send;
    sonvia::CStreamTransport sender;
    ASSERT_TRUE(sender.Start(kRoom, kTeacher, 2, kLoopback, node,
        [&](const sonvia::StreamHeader& h, const uint8_t* body, size_t size) {
            if (h.kind == sonvia::StreamKind::kFeedback)
                send.TakeFeedback(body, size);
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // both hellos reach the node
    send.StartVideo({kLossWidth, kLossHeight, 15, 240},
        [&](const uint8_t* p, size_t n) { sender.Send(sonvia::StreamKind::kVideo, p, n); });

    std::vector<uint8_t> picture(static_cast<size_t>(kLossWidth) * kLossHeight * 4);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 15 * kSeconds; ++i) {
        MakeNumberedPicture(picture, i);
        send.PushPicture(picture.data(), kLossWidth, kLossHeight, kLossWidth * 4, false);
        next += std::chrono::microseconds(1000000 / 15);
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    send.Stop();
    sender.Stop();
    receiver.Stop();
    video.Stop();
    relay.Stop();

    std::lock_guard guard(lock);
    ASSERT_GE(distances.size(), 15u * kSeconds * 3 / 4) << "too few pictures came through to judge";
    // The first second is the coder settling on its rate.
    std::vector<double> settled(distances.begin() + 15, distances.end());
    std::vector<double> sorted = settled;
    std::sort(sorted.begin(), sorted.end());
    double clean = sorted[sorted.size() / 2];
    size_t damaged = static_cast<size_t>(std::count_if(settled.begin(), settled.end(),
        [&](double d) { return d > std::max(3 * clean, clean + 6); }));
    EXPECT_LE(100.0 * static_cast<double>(damaged) / static_cast<double>(settled.size()), 2.0)
        << damaged << " of " << settled.size() << " pictures damaged, the clean one " << clean << " off";
    EXPECT_GT(relay.Resent(), 0u);
    std::chrono::steady_clock::duration longest{};
    for (size_t i = 16; i < shownAt.size(); ++i)
        longest = std::max(longest, shownAt[i] - shownAt[i - 1]);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 300)
        << "the longest the picture stood still";
}

// Whether an RTP packet of VP8 begins a key frame: the payload descriptor
// marks a partition's start, and the frame's first byte has the inverse
// key-frame bit clear.
bool StartsKeyFrame(const std::vector<uint8_t>& rtp)
{
    if (rtp.size() < 12)
        return false;
    size_t at = 12 + 4 * static_cast<size_t>(rtp[0] & 0x0F);
    if ((rtp[0] & 0x10) && rtp.size() >= at + 4)
        at += 4 + 4 * ((static_cast<size_t>(rtp[at + 2]) << 8) | rtp[at + 3]);
    if (rtp.size() < at + 2)
        return false;
    const uint8_t first = rtp[at];
    size_t header = 1;
    if (first & 0x80) {
        const uint8_t bits = rtp[at + 1];
        header = 2;
        if (bits & 0x80)
            header += rtp.size() > at + 2 && (rtp[at + 2] & 0x80) ? 2 : 1;
        if (bits & 0x40)
            ++header;
        if (bits & 0x30)
            ++header;
    }
    bool partitionStart = (first & 0x10) && (first & 0x07) == 0;
    return partitionStart && rtp.size() > at + header && (rtp[at + header] & 0x01) == 0;
}

// A receiver that loses a video packet every 200 ms (a line far worse than
// NACKs can mend, or a client too busy to take its packets in time), and,
// once it has shown a picture, the first packet of every key frame, and
// whose key-frame requests go nowhere: waiting for key frames would leave it
// without pictures; it shows the damaged pictures instead.
TEST(SonviaLossTest, AReceiverLosingAllTheTimeShowsPicturesRatherThanWaiting)
{
    testsupport::Watchdog watchdog(60);
    std::mutex lock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::vector<uint8_t>>> packets;
    sonvia::CSendChain send;
    send.StartVideo({kLossWidth, kLossHeight, 15, 240}, [&](const uint8_t* p, size_t n) {
        std::lock_guard guard(lock);
        packets.emplace_back(std::chrono::steady_clock::now(), std::vector<uint8_t>(p, p + n));
    });
    std::vector<uint8_t> picture(static_cast<size_t>(kLossWidth) * kLossHeight * 4);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 15 * 8; ++i) {
        MakeNumberedPicture(picture, i);
        send.PushPicture(picture.data(), kLossWidth, kLossHeight, kLossWidth * 4, false);
        next += std::chrono::microseconds(1000000 / 15);
        std::this_thread::sleep_until(next);
    }
    send.Stop();

    std::atomic<int> shown{0};
    std::atomic<int> keyRequests{0};
    sonvia::CReceiveChain video;
    ASSERT_TRUE(video.StartVideo(kLossWidth, kLossHeight, [&](const uint8_t*, int, int, int) { ++shown; },
        [&](const uint8_t*, size_t size) {
            if (size == 12) // a picture loss indication, never answered
                ++keyRequests;
        }));
    std::lock_guard guard(lock);
    ASSERT_GT(packets.size(), 100u);
    auto start = std::chrono::steady_clock::now();
    auto lastDrop = packets.front().first;
    int shownAtHalf = 0;
    int keyFramesLost = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        std::this_thread::sleep_until(start + (packets[i].first - packets.front().first));
        if (i == packets.size() / 2)
            shownAtHalf = shown.load();
        // Until then a key frame is what starts the decoder.
        if (StartsKeyFrame(packets[i].second) && shown.load() > 0) {
            ++keyFramesLost;
            continue;
        }
        if (packets[i].first - lastDrop > std::chrono::milliseconds(200)) {
            lastDrop = packets[i].first;
            continue;
        }
        video.PushPacket(packets[i].second.data(), packets[i].second.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    video.Stop();
    EXPECT_GT(keyRequests.load(), 0);
    EXPECT_GE(keyFramesLost, 4) << "the coder's own key frames after the first picture, all lost";
    // The second half of the 8 s: about 60 pictures sent, one in three
    // missing a packet; waiting for key frames shows none, showing the
    // damaged ones about 35 (on a loaded machine the decoder falls behind
    // and shows some 20).
    EXPECT_GE(shown.load() - shownAtHalf, 18) << shown.load() << " shown in all";
}

} // namespace
