// Sonvia's transport on loopback: a test source stamps each 640x480 picture
// with the time it was made (32 black or white blocks along the top), the
// picture is coded (VP8), packetised (RTP), sent through the stream relay and
// decoded on the other side, where the stamp is read back: glass to glass,
// less the camera and the screen. Sound: a tone burst after silence, pushed
// in 20 ms blocks, is found again in the playback mix; the microphone's block
// (20 ms) and the playback's two blocks ahead (40 ms) are added to give mouth
// to ear. CPU per sent and per received stream, and the longest freeze of
// the picture with 5 % of the packets lost.
#include "bench/support/BenchEnv.h"
#include "bench/support/CpuTime.h"
#include "sonvia/AudioMix.h"
#include "sonvia/ReceiveChain.h"
#include "sonvia/SendChain.h"
#include "sonvia/StreamTransport.h"
#include "testing/streamrelay/StreamRelay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRoom = 5;
constexpr uint32_t kSender = 1;
constexpr uint32_t kReceiver = 2;
constexpr uint32_t kLoopback = 0x0100007F;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 15;
constexpr int kKbps = 240;
constexpr int kRate = 16000;
constexpr int kBlock = kRate / 50; // 20 ms
constexpr int kStampBits = 32;
constexpr int kStampCell = kWidth / kStampBits; // 20 pixels

struct Setup : benchsupport::BenchEnv
{
    Setup() : BenchEnv("sonviabench") {}
} g_setup;

uint32_t NowMs()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// A moving picture (so the coder has work) with the stamp in its top cells.
void MakePicture(std::vector<uint8_t>& bgrx, int frame, uint32_t stamp)
{
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bgrx.data() + static_cast<size_t>(y) * kWidth * 4;
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = row + x * 4;
            if (y < kStampCell) {
                bool one = (stamp >> (x / kStampCell)) & 1u;
                p[0] = p[1] = p[2] = one ? 255 : 0;
            } else {
                p[0] = static_cast<uint8_t>(x + frame * 4);
                p[1] = static_cast<uint8_t>(y * 2 - frame * 3);
                p[2] = static_cast<uint8_t>((x ^ y) + frame);
            }
            p[3] = 255;
        }
    }
}

uint32_t ReadStamp(const uint8_t* bgrx, int stride)
{
    uint32_t stamp = 0;
    const uint8_t* row = bgrx + static_cast<size_t>(stride) * (kStampCell / 2);
    for (int bit = 0; bit < kStampBits; ++bit)
        if (row[(bit * kStampCell + kStampCell / 2) * 4 + 1] > 128)
            stamp |= 1u << bit;
    return stamp;
}

double Percentile(std::vector<double> v, int percent)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(percent) / 100)];
}

// The relay with one node and the two members.
struct Loop
{
    Loop()
    {
        node = relay.AddNode(kLoopback);
        relay.AddMember(kRoom, kSender);
        relay.AddMember(kRoom, kReceiver);
        relay.Start();
    }
    ~Loop() { relay.Stop(); }
    streamrelay::CStreamRelay relay;
    uint16_t node = 0;
};

// The test source: pictures at 15 fps for `seconds`, each stamped when made.
void RunPictures(sonvia::CSendChain& send, int seconds)
{
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    auto next = Clock::now();
    for (int i = 0; i < kFps * seconds; ++i) {
        MakePicture(picture, i, NowMs());
        send.PushPicture(picture.data(), kWidth, kHeight, kWidth * 4, false);
        next += std::chrono::microseconds(1000000 / kFps);
        std::this_thread::sleep_until(next);
    }
}

struct Pictures
{
    std::mutex lock;
    std::vector<double> latencyMs;
    std::vector<double> arrivalMs; // since the start, for freezes
};

// Sender and receiver on the relay: latency of every decoded picture.
void Transfer(Loop& loop, int seconds, Pictures* pictures, double* cpuMsPerS)
{
    sonvia::CStreamTransport receiver;
    sonvia::CReceiveChain video;
    auto t0 = Clock::now();
    video.StartVideo(kWidth, kHeight, [&](const uint8_t* pixels, int, int, int stride) {
        double latency = static_cast<double>(static_cast<int32_t>(NowMs() - ReadStamp(pixels, stride)));
        double at = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::lock_guard guard(pictures->lock);
        pictures->latencyMs.push_back(latency);
        pictures->arrivalMs.push_back(at);
    });
    receiver.Start(kRoom, kReceiver, 4, kLoopback, loop.node,
        [&](const sonvia::StreamHeader& h, const uint8_t* body, size_t size) {
            if (h.kind == sonvia::StreamKind::kVideo)
                video.PushPacket(body, size);
        });
    sonvia::CStreamTransport sender;
    sender.Start(kRoom, kSender, 2, kLoopback, loop.node, [](const sonvia::StreamHeader&, const uint8_t*, size_t) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // both hellos reach the node
    sonvia::CSendChain send;
    send.StartVideo({kWidth, kHeight, kFps, kKbps},
        [&](const uint8_t* p, size_t n) { sender.Send(sonvia::StreamKind::kVideo, p, n); });
    double cpu0 = benchsupport::CpuSeconds();
    auto w0 = Clock::now();
    RunPictures(send, seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    *cpuMsPerS = (benchsupport::CpuSeconds() - cpu0) * 1000.0 / wall;
    send.Stop();
    sender.Stop();
    receiver.Stop();
    video.Stop();
}

void BM_VideoGlassToGlass640x480At15Fps(benchmark::State& state)
{
    for (auto _ : state) {
        Loop loop;
        Pictures pictures;
        double cpu = 0;
        Transfer(loop, 6, &pictures, &cpu);
        if (pictures.latencyMs.size() < 10) {
            state.SkipWithError("no pictures came through");
            return;
        }
        state.counters["pictures"] = static_cast<double>(pictures.latencyMs.size());
        state.counters["latency_ms_median"] = Percentile(pictures.latencyMs, 50);
        state.counters["latency_ms_p95"] = Percentile(pictures.latencyMs, 95);
        state.counters["cpu_ms_per_s_send_and_receive"] = cpu;
    }
}
BENCHMARK(BM_VideoGlassToGlass640x480At15Fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The packets of the last sent stream with their times, replayed by the receive measurement.
struct RecordedPacket
{
    double atMs;
    std::vector<uint8_t> bytes;
};
std::mutex g_recordedLock;
std::vector<RecordedPacket> g_recorded;

// One sent stream alone: the coder and the link, to a node nobody listens to.
void BM_VideoSendCpu640x480At15Fps(benchmark::State& state)
{
    for (auto _ : state) {
        {
            std::lock_guard guard(g_recordedLock);
            g_recorded.clear();
        }
        auto r0 = Clock::now();
        Loop loop;
        sonvia::CStreamTransport sender;
        sender.Start(kRoom, kSender, 2, kLoopback, loop.node, [](const sonvia::StreamHeader&, const uint8_t*, size_t) {});
        sonvia::CSendChain send;
        std::atomic<uint64_t> bytes{0};
        send.StartVideo({kWidth, kHeight, kFps, kKbps}, [&](const uint8_t* p, size_t n) {
            bytes += n;
            sender.Send(sonvia::StreamKind::kVideo, p, n);
            std::lock_guard guard(g_recordedLock);
            g_recorded.push_back({std::chrono::duration<double, std::milli>(Clock::now() - r0).count(),
                std::vector<uint8_t>(p, p + n)});
        });
        double cpu0 = benchsupport::CpuSeconds();
        auto w0 = Clock::now();
        RunPictures(send, 5);
        double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        double cpu = benchsupport::CpuSeconds() - cpu0;
        send.Stop();
        sender.Stop();
        state.counters["cpu_ms_per_s"] = cpu * 1000.0 / wall;
        state.counters["kbit_per_s"] = static_cast<double>(bytes.load()) * 8 / 1000 / wall;
    }
}
BENCHMARK(BM_VideoSendCpu640x480At15Fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One received stream alone: the sent stream's packets again, at their pace,
// through the jitter buffer, the decoder and the conversion to the window's format.
void BM_VideoReceiveCpu640x480At15Fps(benchmark::State& state)
{
    std::vector<RecordedPacket> packets;
    {
        std::lock_guard guard(g_recordedLock);
        packets = g_recorded;
    }
    if (packets.empty()) {
        state.SkipWithError("run the send measurement first");
        return;
    }
    for (auto _ : state) {
        sonvia::CReceiveChain video;
        std::atomic<int> pictures{0};
        video.StartVideo(kWidth, kHeight, [&](const uint8_t*, int, int, int) { ++pictures; });
        double cpu0 = benchsupport::CpuSeconds();
        auto w0 = Clock::now();
        for (const RecordedPacket& p : packets) {
            std::this_thread::sleep_until(w0 + std::chrono::microseconds(static_cast<int64_t>(p.atMs * 1000)));
            video.PushPacket(p.bytes.data(), p.bytes.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        double cpu = benchsupport::CpuSeconds() - cpu0;
        video.Stop();
        state.counters["pictures"] = pictures.load();
        state.counters["cpu_ms_per_s"] = cpu * 1000.0 / wall;
    }
}
BENCHMARK(BM_VideoReceiveCpu640x480At15Fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest gap between decoded pictures while the relay loses 5 %.
void BM_VideoFreezeAt5PercentLoss(benchmark::State& state)
{
    for (auto _ : state) {
        Loop loop;
        loop.relay.SetScript({5, 0});
        Pictures pictures;
        double cpu = 0;
        Transfer(loop, 10, &pictures, &cpu);
        if (pictures.arrivalMs.size() < 10) {
            state.SkipWithError("no pictures came through");
            return;
        }
        double longest = 0;
        for (size_t i = 1; i < pictures.arrivalMs.size(); ++i)
            longest = std::max(longest, pictures.arrivalMs[i] - pictures.arrivalMs[i - 1]);
        state.counters["pictures"] = static_cast<double>(pictures.arrivalMs.size());
        state.counters["longest_freeze_ms"] = longest;
        state.counters["latency_ms_median"] = Percentile(pictures.latencyMs, 50);
    }
}
BENCHMARK(BM_VideoFreezeAt5PercentLoss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sound: silence with a 100 ms burst of 1 kHz every 600 ms, in 20 ms blocks;
// the playback side mixes every 20 ms as the speaker would ask.
void BM_AudioMouthToEar(benchmark::State& state)
{
    for (auto _ : state) {
        Loop loop;
        sonvia::CPlaybackMixer mixer;
        mixer.SetQueueBound(sonvia::CPlaybackMixer::kLiveQueueBound);
        sonvia::CReceiveChain audio;
        audio.StartAudio(kRate, [&](const int16_t* s, size_t n) { mixer.Put(kSender, s, n); });
        sonvia::CStreamTransport receiver;
        receiver.Start(kRoom, kReceiver, 4, kLoopback, loop.node,
            [&](const sonvia::StreamHeader& h, const uint8_t* body, size_t size) {
                if (h.kind == sonvia::StreamKind::kAudio)
                    audio.PushPacket(body, size);
            });
        sonvia::CStreamTransport sender;
        sender.Start(kRoom, kSender, 3, kLoopback, loop.node, [](const sonvia::StreamHeader&, const uint8_t*, size_t) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sonvia::CSendChain send;
        send.StartAudio(kRate, [&](const uint8_t* p, size_t n) { sender.Send(sonvia::StreamKind::kAudio, p, n); });

        std::mutex lock;
        std::vector<Clock::time_point> onsets;
        std::vector<double> latencies;
        std::atomic<bool> quit{false};
        // The speaker: one mixed block every 20 ms; a loud block after a quiet one is an onset heard.
        std::thread speaker([&] {
            std::vector<int16_t> block(kBlock);
            bool quiet = true;
            size_t heard = 0;
            auto next = Clock::now();
            while (!quit) {
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
                mixer.Fill(block.data(), block.size());
                int peak = 0;
                for (int16_t s : block)
                    peak = std::max(peak, std::abs(static_cast<int>(s)));
                if (quiet && peak > 3000) {
                    std::lock_guard guard(lock);
                    if (heard < onsets.size())
                        latencies.push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - onsets[heard++]).count());
                }
                quiet = peak < 1000;
            }
        });
        double cpu0 = benchsupport::CpuSeconds();
        auto w0 = Clock::now();
        std::vector<int16_t> block(kBlock);
        double phase = 0;
        auto next = Clock::now();
        for (int i = 0; i < 50 * 8; ++i) {
            bool tone = i % 30 >= 20 && i % 30 < 25;
            if (tone && i % 30 == 20) {
                std::lock_guard guard(lock);
                onsets.push_back(Clock::now());
            }
            for (int16_t& s : block) {
                s = tone ? static_cast<int16_t>(16000 * std::sin(phase)) : 0;
                phase += 2 * M_PI * 1000 / kRate;
            }
            send.PushSound(block.data(), block.size());
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        double cpu = benchsupport::CpuSeconds() - cpu0;
        quit = true;
        speaker.join();
        send.Stop();
        sender.Stop();
        receiver.Stop();
        audio.Stop();
        if (latencies.size() < 3) {
            state.SkipWithError("no sound came through");
            return;
        }
        // The microphone hands a block once it is full (20 ms); the speaker
        // plays a block two blocks after it is filled (40 ms).
        double median = Percentile(latencies, 50);
        state.counters["bursts_heard"] = static_cast<double>(latencies.size());
        state.counters["transport_ms_median"] = median;
        state.counters["mouth_to_ear_ms_median"] = median + 20 + 40;
        state.counters["cpu_ms_per_s_send_and_receive"] = cpu * 1000.0 / wall;
    }
}
BENCHMARK(BM_AudioMouthToEar)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
