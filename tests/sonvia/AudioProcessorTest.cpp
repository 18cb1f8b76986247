// Sonvia's audio processing on its own: the settings as the engine's elements
// hold them, a new setting replacing them, noise suppression lowering noise
// while a tone passes, the echo of the played sound taken out of the
// microphone, and sound passing as it is without the engine.
#include "sonvia/AudioProcessor.h"

#include "tests/support/ThreadWaits.h"
#include "tests/support/Watchdog.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr size_t kBlock = 320; // 20 ms, the speaker's block

_AudioProcessParam Param(std::initializer_list<std::pair<int, int>> pairs)
{
    _AudioProcessParam p{};
    _AudioProcessPair* at = &p.nsnear;
    for (auto [on, level] : pairs) {
        at->on = static_cast<uint8_t>(on);
        at->level = level;
        ++at;
    }
    return p;
}

// Root mean square of the samples.
double Rms(const std::vector<int16_t>& pcm)
{
    double sum = 0;
    for (int16_t v : pcm)
        sum += static_cast<double>(v) * v;
    return pcm.empty() ? 0 : std::sqrt(sum / static_cast<double>(pcm.size()));
}

// Test sounds, 20 ms at a time.
struct Noise
{
    uint32_t state = 12345;
    void Fill(int16_t* out, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            out[i] = static_cast<int16_t>(static_cast<int32_t>(state >> 16) % 6000 - 3000);
        }
    }
};

struct Tone
{
    double phase = 0;
    void Fill(int16_t* out, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            out[i] = static_cast<int16_t>(8000 * std::sin(phase));
            phase += 2 * M_PI * 500 / kRate;
        }
        phase = std::fmod(phase, 2 * M_PI);
    }
};

// Plays `seconds` of a sound through the far path and keeps the last half
// second of what came out and of what went in.
template <typename Source>
void PlayFar(sonvia::CAudioProcessor& processor, Source& source, double seconds, std::vector<int16_t>* in,
    std::vector<int16_t>* out)
{
    size_t blocks = static_cast<size_t>(seconds * kRate / kBlock);
    size_t keep = kRate / 2 / kBlock;
    in->clear();
    out->clear();
    for (size_t b = 0; b < blocks; ++b) {
        int16_t block[kBlock];
        source.Fill(block, kBlock);
        int16_t original[kBlock];
        std::copy(block, block + kBlock, original);
        processor.ProcessFar(block, kBlock, true);
        if (b + keep >= blocks) {
            in->insert(in->end(), original, original + kBlock);
            out->insert(out->end(), block, block + kBlock);
        }
    }
}

TEST(AudioProcessorTest, SettingsReachTheEngine)
{
    testsupport::Watchdog watchdog(30);
    struct Case
    {
        const char* what;
        _AudioProcessParam param;
        bool near;
        bool far;
        // Property of the near (false) or far (true) engine, and the value it holds.
        std::vector<std::tuple<bool, const char*, const char*>> expected;
    };
    const Case cases[] = {
        {"everything off: no graph", Param({{0, 2}, {0, 2}, {0, 3}, {0, 2}, {0, 3}}), false, false, {}},
        {"the settings' defaults", Param({{1, 2}, {0, 2}, {1, 3}, {0, 2}, {0, 3}}), true, true,
            {{false, "noise-suppression", "true"}, {false, "noise-suppression-level", "moderate"},
                {false, "gain-control", "false"}, {false, "echo-cancel", "true"},
                {false, "echo-suppression-level", "high"}, {false, "delay-agnostic", "true"},
                {false, "high-pass-filter", "false"},
                // The far path has only the probe: no far engine.
                {true, "noise-suppression", ""}}},
        {"lowest levels", Param({{1, 1}, {1, 1}, {1, 1}, {0, 1}, {0, 1}}), true, true,
            {{false, "noise-suppression-level", "low"}, {false, "gain-control", "true"},
                {false, "gain-control-mode", "adaptive-digital"}, {false, "compression-gain-db", "3"}, {false, "target-level-dbfs", "3"},
                {false, "echo-suppression-level", "low"}}},
        {"levels above the engine's clamp to its top", Param({{1, 9}, {1, 40}, {1, 9}, {1, 4}, {1, 3}}), true, true,
            {{false, "noise-suppression-level", "very-high"}, {false, "compression-gain-db", "30"},
                {false, "echo-suppression-level", "high"}, {true, "noise-suppression", "true"},
                {true, "noise-suppression-level", "very-high"}, {true, "gain-control", "true"},
                {true, "compression-gain-db", "9"}, {true, "echo-cancel", "false"}}},
        {"far only", Param({{0, 2}, {0, 2}, {0, 3}, {1, 3}, {0, 3}}), false, true,
            {{true, "noise-suppression-level", "high"}, {true, "gain-control", "false"},
                {false, "noise-suppression", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sonvia::CAudioProcessor processor;
        ASSERT_TRUE(processor.Configure(c.param, kRate, [](const int16_t*, size_t) {}));
        EXPECT_EQ(processor.HasNear(), c.near);
        EXPECT_EQ(processor.HasFar(), c.far);
        for (const auto& [far, property, value] : c.expected) {
            SCOPED_TRACE(property);
            EXPECT_EQ(processor.Property(far, property), value);
        }
        // The canceller is told the name of the probe on the played sound.
        if (c.param.aecnear.on) {
            std::string probe = processor.Property(false, "probe");
            EXPECT_EQ(probe.rfind("sonvia-echo-", 0), 0u) << probe;
            EXPECT_EQ(processor.Property(true, "probe:name"), probe);
        }
    }
}

TEST(AudioProcessorTest, NewSettingsReplaceTheRunningOnesAndSoundKeepsFlowing)
{
    testsupport::Watchdog watchdog(30);
    sonvia::CAudioProcessor processor;
    std::mutex lock;
    size_t processed = 0;
    auto onNear = [&](const int16_t*, size_t count) {
        std::lock_guard guard(lock);
        processed += count;
    };
    auto processedCount = [&] {
        std::lock_guard guard(lock);
        return processed;
    };
    int16_t block[kBlock] = {};
    auto pushSome = [&] {
        size_t before = processedCount();
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(processor.PushNear(block, kBlock));
        for (int i = 0; i < 200 && processedCount() < before + 10 * kBlock; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return processedCount() - before;
    };

    // Echo cancellation while nothing is played (a speaker that would not
    // start): the microphone's sound still goes through.
    ASSERT_TRUE(processor.Configure(Param({{1, 1}, {0, 2}, {1, 3}, {0, 2}, {0, 3}}), kRate, onNear));
    EXPECT_EQ(pushSome(), 10 * kBlock);
    ASSERT_TRUE(processor.Configure(Param({{1, 4}, {1, 5}, {0, 3}, {0, 2}, {0, 3}}), kRate, onNear));
    EXPECT_EQ(processor.Property(false, "noise-suppression-level"), "very-high");
    EXPECT_EQ(processor.Property(false, "gain-control"), "true");
    EXPECT_EQ(processor.Property(false, "compression-gain-db"), "15");
    EXPECT_EQ(pushSome(), 10 * kBlock);
    // Switched off: nothing runs and the caller sends the sound itself.
    ASSERT_TRUE(processor.Configure(Param({{0, 4}, {0, 5}, {0, 3}, {0, 2}, {0, 3}}), kRate, onNear));
    EXPECT_FALSE(processor.HasNear());
    EXPECT_FALSE(processor.PushNear(block, kBlock));
}

TEST(AudioProcessorTest, NoiseSuppressionLowersNoiseWhileAToneIsHeard)
{
    testsupport::Watchdog watchdog(30);
    sonvia::CAudioProcessor processor;
    // With the canceller on too, while the microphone sends nothing (the
    // audience's case): the playback does not wait for it.
    ASSERT_TRUE(processor.Configure(Param({{0, 2}, {0, 2}, {1, 3}, {1, 4}, {0, 3}}), kRate, nullptr));
    std::vector<int16_t> in;
    std::vector<int16_t> out;
    Noise noise;
    PlayFar(processor, noise, 2.0, &in, &out);
    double noiseIn = Rms(in);
    double noiseOut = Rms(out);
    Tone tone;
    PlayFar(processor, tone, 1.0, &in, &out);
    double toneIn = Rms(in);
    double toneOut = Rms(out);
    std::printf("noise %.0f -> %.0f, tone %.0f -> %.0f\n", noiseIn, noiseOut, toneIn, toneOut);
    EXPECT_LT(noiseOut, noiseIn / 4); // at least 12 dB less noise
    EXPECT_GT(toneOut, toneIn / 2);   // the tone loses at most 6 dB
}

// The engine's element removed from GStreamer's registry, as on a machine
// without it: nothing is processed, the sound passes as it is.
TEST(AudioProcessorTest, WithoutTheEngineSoundPassesAsItIs)
{
    testsupport::Watchdog watchdog(30);
    gst_init(nullptr, nullptr);
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* dsp = gst_registry_lookup_feature(registry, "webrtcdsp");
    ASSERT_NE(dsp, nullptr);
    gst_registry_remove_feature(registry, dsp);

    sonvia::CAudioProcessor processor;
    EXPECT_FALSE(processor.Configure(Param({{1, 2}, {0, 2}, {1, 3}, {1, 2}, {0, 3}}), kRate, nullptr));
    EXPECT_FALSE(processor.HasNear());
    int16_t block[kBlock];
    Noise().Fill(block, kBlock);
    std::vector<int16_t> before(block, block + kBlock);
    EXPECT_FALSE(processor.PushNear(block, kBlock));
    processor.ProcessFar(block, kBlock, true);
    EXPECT_EQ(std::vector<int16_t>(block, block + kBlock), before);

    gst_registry_add_feature(registry, dsp);
    gst_object_unref(dsp);
}

// The microphone hears what was played 40 ms earlier, at half its level:
// with echo cancellation on, what leaves is much quieter than what came in.
TEST(AudioProcessorTest, EchoCancellationRemovesThePlayedSoundFromTheMicrophone)
{
    testsupport::Watchdog watchdog(30);
    sonvia::CAudioProcessor processor;
    std::mutex lock;
    std::vector<int16_t> sent;
    ASSERT_TRUE(processor.Configure(Param({{0, 2}, {0, 2}, {1, 3}, {0, 2}, {0, 3}}), kRate,
        [&](const int16_t* s, size_t n) {
            std::lock_guard guard(lock);
            sent.insert(sent.end(), s, s + n);
        }));
    Noise noise;
    std::vector<std::vector<int16_t>> played;
    std::vector<int16_t> heard;
    const size_t blocks = 75;
    auto next = std::chrono::steady_clock::now();
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<int16_t> block(kBlock);
        noise.Fill(block.data(), kBlock);
        processor.ProcessFar(block.data(), kBlock, true);
        played.push_back(block);
        std::vector<int16_t> mic(kBlock, 0);
        if (b >= 2)
            for (size_t i = 0; i < kBlock; ++i)
                mic[i] = static_cast<int16_t>(played[b - 2][i] / 2);
        processor.PushNear(mic.data(), kBlock);
        if (b + 15 >= blocks)
            heard.insert(heard.end(), mic.begin(), mic.end());
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard guard(lock);
    ASSERT_GE(sent.size(), heard.size());
    std::vector<int16_t> last(sent.end() - static_cast<long>(heard.size()), sent.end());
    std::printf("echo %.0f -> %.0f\n", Rms(heard), Rms(last));
    EXPECT_LT(Rms(last), Rms(heard) / 4);
}

// A listener who does not speak: the played sound reaches no echo canceller,
// since no microphone sound passes one, so playing wakes none of the
// engine's threads. Once the microphone's sound is processed it does.
TEST(AudioProcessorTest, PlayedSoundWakesTheEchoCancellerOnlyWhileTheMicrophoneIsProcessed)
{
    testsupport::Watchdog watchdog(30);
    sonvia::CAudioProcessor processor;
    ASSERT_TRUE(processor.Configure(Param({{1, 2}, {0, 2}, {1, 3}, {0, 2}, {0, 3}}), kRate, nullptr));
    const size_t blocks = 60;
    for (bool nearHeard : {false, true}) {
        Noise noise;
        long before = testsupport::OtherThreadsWaits();
        for (size_t b = 0; b < blocks; ++b) {
            int16_t block[kBlock];
            noise.Fill(block, kBlock);
            processor.ProcessFar(block, kBlock, nearHeard);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        long woken = testsupport::OtherThreadsWaits() - before;
        std::printf("near %s: %ld wake-ups for %zu played blocks\n", nearHeard ? "heard" : "silent", woken, blocks);
        if (nearHeard)
            EXPECT_GE(woken, static_cast<long>(blocks) / 2);
        else
            EXPECT_LT(woken, static_cast<long>(blocks) / 6);
    }
}

} // namespace
