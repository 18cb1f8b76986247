// The order received sound is played in: a table of arrivals and takes for
// the queue alone, then the same through the real Opus coder.
#include "sonvia/AudioMix.h"
#include "sonvia/SoundJitter.h"
#include "sonvia/SoundReceiver.h"

#include <gtest/gtest.h>
#include <opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using sonvia::CSoundJitter;

constexpr uint32_t kSsrc = 0x1234;
constexpr size_t kFrame = 320; // 20 ms at 16 kHz

// One step: put a packet (its first payload byte is its sequence number's low
// byte) at a time, or take at a time and see what came: "5" a packet, "L" a
// lost one, "-" nothing.
struct Step
{
    char op; // 'p' put, 'P' put expected to be dropped, 't' take, 'n' take with nothing left to play
    int sequence;
    uint64_t atMs;
    const char* expect = nullptr;
    uint32_t ssrc = kSsrc;
};

std::string Taken(CSoundJitter& jitter, uint64_t atMs, bool* newStream, bool due = false)
{
    CSoundJitter::Frame frame;
    switch (jitter.Take(atMs, &frame, due)) {
    case CSoundJitter::Next::kPacket:
        *newStream = frame.newStream;
        return std::to_string(frame.payload.at(0));
    case CSoundJitter::Next::kLost:
        EXPECT_TRUE(frame.payload.empty());
        EXPECT_EQ(frame.samples, kFrame) << "a lost frame lasts as long as the one before";
        return "L";
    case CSoundJitter::Next::kNothing:
        return "-";
    }
    return "?";
}

TEST(SoundJitterTest, PacketsComeOutInSequenceAndAGapIsGivenUpOnlyAfterTheWait)
{
    const struct
    {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"in order, the first after the wait", {{'p', 1, 0}, {'p', 2, 0}, {'t', 0, 0, "-"},
            {'t', 0, CSoundJitter::kWaitMs - 1, "-"}, {'t', 0, CSoundJitter::kWaitMs, "1"}, {'t', 0, 30, "2"},
            {'t', 0, 30, "-"}, {'p', 3, 40}, {'t', 0, 40, "3"}}},
        {"reordered", {{'p', 1, 0}, {'p', 3, 0}, {'p', 2, 0}, {'t', 0, 30, "1"}, {'t', 0, 30, "2"}, {'t', 0, 30, "3"}}},
        {"duplicate", {{'p', 1, 0}, {'P', 1, 0}, {'t', 0, 30, "1"}, {'t', 0, 30, "-"}, {'P', 1, 5}}},
        {"late after its turn", {{'p', 1, 0}, {'t', 0, 30, "1"}, {'p', 3, 0}, {'t', 0, 40, "L"},
            {'P', 2, 41}, {'t', 0, 41, "3"}, {'P', 0, 42}}},
        {"gap: one concealed frame after the wait",
            {{'p', 1, 0}, {'t', 0, 30, "1"}, {'p', 3, 100}, {'t', 0, 110, "-"},
                {'t', 0, 100 + CSoundJitter::kWaitMs, "L"}, {'t', 0, 130, "3"}, {'t', 0, 130, "-"}}},
        {"gap filled within the wait", {{'p', 1, 0}, {'t', 0, 30, "1"}, {'p', 3, 100}, {'t', 0, 110, "-"},
            {'p', 2, 115}, {'t', 0, 120, "2"}, {'t', 0, 120, "3"}}},
        {"gap: given up at once when nothing is left to play", {{'p', 1, 0}, {'n', 0, 30, "1"}, {'p', 3, 100},
            {'t', 0, 101, "-"}, {'n', 0, 101, "L"}, {'n', 0, 101, "3"}, {'p', 4, 110}, {'n', 0, 110, "4"}}},
        {"a new stream waits even when nothing is left to play", {{'p', 7, 0}, {'n', 0, 10, "-"},
            {'n', 0, 30, "7"}}},
        {"two lost", {{'p', 1, 0}, {'t', 0, 30, "1"}, {'p', 4, 0}, {'t', 0, 30, "L"}, {'t', 0, 30, "L"},
            {'t', 0, 30, "4"}}},
        {"a pause is not concealed", {{'p', 1, 0}, {'t', 0, 30, "1"}, {'p', 9, 500}, {'t', 0, 600, "9"}}},
        {"across the wrap", {{'p', 65535, 0}, {'p', 1, 0}, {'p', 0, 0}, {'t', 0, 30, "255"}, {'t', 0, 30, "0"},
            {'t', 0, 30, "1"}, {'P', 65534, 0}}},
        {"before the first taken", {{'p', 5, 0}, {'p', 4, 0}, {'t', 0, 30, "4"}, {'t', 0, 30, "5"}}},
        {"a new stream starts again", {{'p', 1, 0}, {'p', 2, 0}, {'t', 0, 30, "1"}, {'p', 200, 0, nullptr, 99},
            {'t', 0, 30, "200"}, {'t', 0, 30, "-"}}},
    };
    for (const auto& c : cases) {
        CSoundJitter jitter;
        std::string seen;
        std::string expected;
        for (const Step& step : c.steps) {
            if (step.op == 't' || step.op == 'n') {
                bool newStream = false;
                seen += Taken(jitter, step.atMs, &newStream, step.op == 'n') + " ";
                expected += std::string(step.expect) + " ";
                continue;
            }
            uint8_t payload = static_cast<uint8_t>(step.sequence);
            bool kept = jitter.Put(step.ssrc, static_cast<uint16_t>(step.sequence), &payload, 1, kFrame, step.atMs);
            EXPECT_EQ(kept, step.op == 'p') << c.what << ": put " << step.sequence;
        }
        EXPECT_EQ(seen, expected) << c.what;
    }
}

TEST(SoundJitterTest, ABurstKeepsItsNewestSecondAndANewStreamIsMarked)
{
    CSoundJitter jitter;
    for (int sequence = 0; sequence < 60; ++sequence) {
        uint8_t payload = static_cast<uint8_t>(sequence);
        ASSERT_TRUE(jitter.Put(kSsrc, static_cast<uint16_t>(sequence), &payload, 1, kFrame, 0));
    }
    EXPECT_EQ(jitter.QueuedSamples(), CSoundJitter::kMaxQueuedSamples);
    bool newStream = false;
    EXPECT_EQ(Taken(jitter, 30, &newStream), "10") << "the oldest went first";
    EXPECT_TRUE(newStream);
    EXPECT_EQ(Taken(jitter, 30, &newStream), "11");
    EXPECT_FALSE(newStream);
}

// A 440 Hz tone coded in 20 ms frames, packet i with sequence number i.
std::vector<std::vector<uint8_t>> TonePackets(int count)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    EXPECT_EQ(error, OPUS_OK);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int16_t> pcm(kFrame);
    for (int i = 0; i < count; ++i) {
        for (size_t n = 0; n < kFrame; ++n)
            pcm[n] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (i * kFrame + n) / 16000.0));
        std::vector<uint8_t> packet = {0x80, 97, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0, 0, 0,
            0, 0, 0x12, 0x34};
        uint8_t coded[400];
        int size = opus_encode(encoder, pcm.data(), static_cast<int>(kFrame), coded, sizeof(coded));
        EXPECT_GT(size, 0);
        packet.insert(packet.end(), coded, coded + size);
        packets.push_back(packet);
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// Every 20 ms of the stream comes out 20 ms long, a lost one concealed by the
// decoder with sound, not a hole of silence.
TEST(SoundJitterTest, TheReceiverPlaysEveryFrameAndConcealsALostOne)
{
    const struct
    {
        const char* what;
        std::vector<int> order;
        size_t concealed;
    } cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"one lost", {0, 1, 2, 3, 5, 6, 7}, 1},
        {"reordered and repeated", {0, 1, 3, 2, 2, 4, 5, 7, 6}, 0},
    };
    const auto packets = TonePackets(8);
    for (const auto& c : cases) {
        sonvia::CSoundReceiver receiver(16000);
        ASSERT_TRUE(receiver.IsReady());
        std::vector<int16_t> heard;
        uint64_t now = 0;
        for (size_t i = 0; i < c.order.size(); ++i) {
            const auto& packet = packets[static_cast<size_t>(c.order[i])];
            receiver.PushPacket(packet.data(), packet.size(), now);
            if (i % 2 == 1) { // two arrive, then are taken: reordering within the wait is mended
                receiver.Decode(now, 0, &heard);
                now += 40;
            }
        }
        now += 40;
        receiver.Decode(now, 0, &heard);
        EXPECT_EQ(heard.size(), 8 * kFrame) << c.what;
        EXPECT_EQ(receiver.ConcealedCount(), c.concealed) << c.what;
        for (size_t frame = 2; frame * kFrame < heard.size(); ++frame) {
            double energy = 0;
            for (size_t n = frame * kFrame; n < (frame + 1) * kFrame; ++n)
                energy += static_cast<double>(heard[n]) * heard[n];
            EXPECT_GT(std::sqrt(energy / kFrame), 1000) << c.what << ": frame " << frame << " is not silent";
        }
    }
}

// The arrival thread puts while the speaker's thread decodes, as in a
// session: every packet is heard once, in full (and, in the threads build,
// without a race).
TEST(SoundJitterTest, PacketsPutWhileThePlaybackThreadDecodesAreAllHeard)
{
    constexpr int kPackets = 100;
    const auto packets = TonePackets(kPackets);
    sonvia::CSoundReceiver receiver(16000);
    std::atomic<bool> done{false};
    std::atomic<size_t> decoded{0};
    std::vector<int16_t> heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10); // watchdog
    std::thread playback([&] {
        for (;;) {
            const bool last = done.load();
            receiver.Decode(1000, 0, &heard); // long after the packets' times: all are due
            decoded = heard.size() / kFrame;
            if (last || std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Far faster than real time, but never a second ahead of the playback:
    // the queue keeps only the newest second, and a slow (instrumented)
    // decoder must not turn that bound into lost packets here.
    for (size_t i = 0; i < packets.size(); ++i) {
        while (i - std::min(i, decoded.load()) >= 40 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_TRUE(receiver.PushPacket(packets[i].data(), packets[i].size(), 0));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    done = true;
    playback.join();
    EXPECT_EQ(heard.size(), kPackets * kFrame);
    EXPECT_EQ(receiver.ConcealedCount(), 0u);
}

// A lost packet is heard as the decoder's guess, not as a hole: packets
// come every 20 ms, the speaker takes a 20 ms block at every phase against
// them, and no block between the first sound and the last is silent.
TEST(SoundJitterTest, ALostPacketLeavesNoSilentBlockAtAnyPhaseOfTheSpeaker)
{
    constexpr int kPackets = 40;
    constexpr int kLost = 20;
    const auto packets = TonePackets(kPackets);
    for (uint64_t phase : {0, 5, 10, 15, 19}) {
        auto receiver = std::make_shared<sonvia::CSoundReceiver>(16000);
        uint64_t now = 0;
        sonvia::CPlaybackMixer mixer;
        mixer.SetQueueBound(sonvia::CPlaybackMixer::kLiveQueueBound);
        mixer.Attach(7, [&](std::vector<int16_t>* out, size_t wanted) { receiver->Decode(now, wanted, out); });
        std::vector<int16_t> block(kFrame);
        std::string heard; // one letter a block: '#' sound, '.' silence
        for (now = 0; now < kPackets * 20 + 100; ++now) {
            if (now % 20 == 0 && now / 20 < kPackets && now / 20 != kLost) {
                const auto& packet = packets[now / 20];
                receiver->PushPacket(packet.data(), packet.size(), now);
            }
            if (now % 20 == phase) {
                mixer.Fill(block.data(), block.size());
                double energy = 0;
                for (int16_t sample : block)
                    energy += static_cast<double>(sample) * sample;
                heard += std::sqrt(energy / kFrame) > 1000 ? '#' : '.';
            }
        }
        const size_t first = heard.find('#');
        const size_t last = heard.rfind('#');
        ASSERT_NE(first, std::string::npos) << "phase " << phase;
        EXPECT_EQ(heard.find('.', first), last + 1) << "phase " << phase << ": " << heard;
        EXPECT_GE(last - first + 1, static_cast<size_t>(kPackets - 2)) << "phase " << phase << ": " << heard;
        EXPECT_EQ(receiver->ConcealedCount(), 1u) << "phase " << phase;
    }
}

} // namespace
