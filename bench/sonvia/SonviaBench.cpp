// Sonvia's transport on loopback: a test source stamps each 640x480 picture
// with the time it was made and its number (black or white blocks along the
// top), the picture is coded (VP8), packetised (RTP), sent through the stream
// relay and decoded on the other side, where the stamps are read back: glass
// to glass, less the camera and the screen; and, from the number, the
// picture as sent, so a picture shown damaged (concealed after a loss) is
// told from one only coded coarsely. CPU per sent and per received stream,
// and under 5 % loss the longest freeze and the share of pictures shown
// damaged. Sound goes the whole way through two Sonvia sessions: the sound
// library's engines on the test devices, the audio processing the client
// turns on, the coder, the relay, the decoder and the playback mix.
#include "bench/support/BenchEnv.h"
#include "bench/support/CpuTime.h"
#include "client/core/AvSettingsRecord.h"
#include "sonvia/AudioMix.h"
#include "sonvia/ReceiveChain.h"
#include "sonvia/RtcpFeedback.h"
#include "sonvia/SendChain.h"
#include "sonvia/Sonvia.h"
#include "sonvia/StreamTransport.h"
#include "testing/streamrelay/StreamRelay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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
constexpr int kStampBits = 32;
constexpr int kStampCell = kWidth / kStampBits; // 20 pixels

struct Setup : benchsupport::BenchEnv
{
    // The sound library's test devices: a live 440 Hz tone and a clock-paced sink.
    Setup() : BenchEnv("sonviabench") { setenv("KIRAVO_MEDIA", "test", 0); }
} g_setup;

uint32_t NowMs()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// The moving part of picture `frame` at (x, y) (so the coder has work).
void MovingPixel(uint8_t* p, int x, int y, int frame)
{
    p[0] = static_cast<uint8_t>(x + frame * 4);
    p[1] = static_cast<uint8_t>(y * 2 - frame * 3);
    p[2] = static_cast<uint8_t>((x ^ y) + frame);
}

// A moving picture with the time stamp in its first row of cells and the
// picture's number in the second.
void MakePicture(std::vector<uint8_t>& bgrx, int frame, uint32_t stamp)
{
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bgrx.data() + static_cast<size_t>(y) * kWidth * 4;
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = row + x * 4;
            if (y < 2 * kStampCell) {
                uint32_t value = y < kStampCell ? stamp : static_cast<uint32_t>(frame);
                bool one = (value >> (x / kStampCell)) & 1u;
                p[0] = p[1] = p[2] = one ? 255 : 0;
            } else {
                MovingPixel(p, x, y, frame);
            }
            p[3] = 255;
        }
    }
}

// The value of a row of stamp cells (0 the time, 1 the number).
uint32_t ReadStamp(const uint8_t* bgrx, int stride, int cellRow = 0)
{
    uint32_t stamp = 0;
    const uint8_t* row = bgrx + static_cast<size_t>(stride) * (kStampCell * cellRow + kStampCell / 2);
    for (int bit = 0; bit < kStampBits; ++bit)
        if (row[(bit * kStampCell + kStampCell / 2) * 4 + 1] > 128)
            stamp |= 1u << bit;
    return stamp;
}

// Mean absolute difference per channel between a decoded picture and the
// one sent with its number, below the stamps (every second pixel).
double PictureError(const uint8_t* bgrx, int stride)
{
    int frame = static_cast<int>(ReadStamp(bgrx, stride, 1));
    uint64_t sum = 0;
    uint64_t count = 0;
    uint8_t want[4];
    for (int y = 2 * kStampCell; y < kHeight; y += 2) {
        const uint8_t* row = bgrx + static_cast<size_t>(y) * stride;
        for (int x = 0; x < kWidth; x += 2) {
            MovingPixel(want, x, y, frame);
            for (int c = 0; c < 3; ++c)
                sum += static_cast<uint64_t>(std::abs(row[x * 4 + c] - want[c]));
            count += 3;
        }
    }
    return static_cast<double>(sum) / static_cast<double>(count);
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
    std::vector<double> error;     // PictureError of each
};

// What the receiver saw and asked for, for telling where a long freeze came from.
struct Trace
{
    struct Arrival
    {
        double atMs;
        uint16_t seqnum;
        bool keyStart; // the first packet of a key frame
    };
    struct Ask
    {
        double atMs;
        bool keyFrame;
        uint16_t seqnum;
    };
    std::mutex lock;
    std::vector<Arrival> arrivals;
    std::vector<Ask> asks;
};

// The first packet of a VP8 key frame (RFC 7741): the start of partition 0
// whose payload header says "key frame".
bool IsKeyFrameStart(const uint8_t* p, size_t n)
{
    if (n < 13)
        return false;
    size_t at = 12 + 4 * static_cast<size_t>(p[0] & 0x0F);
    if ((p[0] & 0x10) && at + 4 <= n)
        at += 4 + 4 * static_cast<size_t>((p[at + 2] << 8) | p[at + 3]);
    if (at >= n)
        return false;
    uint8_t d = p[at++];
    if (!(d & 0x10) || (d & 0x07) != 0)
        return false;
    if (d & 0x80) {
        if (at >= n)
            return false;
        uint8_t x = p[at++];
        if (x & 0x80)
            at += (at < n && (p[at] & 0x80)) ? 2 : 1;
        if (x & 0x40)
            ++at;
        if (x & 0x30)
            ++at;
    }
    return at < n && (p[at] & 0x01) == 0;
}

// Every gap between pictures longer than `longerMs`, with what happened in
// it: the NACKs and whether their packets came, the key-frame requests and
// when the key frame began to arrive.
void ReportFreezes(const Pictures& pictures, Trace& trace, double longerMs)
{
    std::lock_guard guard(trace.lock);
    std::map<uint16_t, std::vector<double>> seen;
    for (const Trace::Arrival& a : trace.arrivals)
        seen[a.seqnum].push_back(a.atMs);
    for (size_t i = 1; i < pictures.arrivalMs.size(); ++i) {
        double from = pictures.arrivalMs[i - 1];
        double to = pictures.arrivalMs[i];
        if (to - from <= longerMs)
            continue;
        std::fprintf(stderr, "freeze %.0f ms at %.0f:", to - from, from);
        double firstKeyAsk = -1;
        for (const Trace::Ask& ask : trace.asks) {
            if (ask.atMs < from - 150 || ask.atMs > to)
                continue;
            if (ask.keyFrame) {
                if (firstKeyAsk < 0)
                    firstKeyAsk = ask.atMs;
                std::fprintf(stderr, " PLI@%.0f", ask.atMs - from);
                continue;
            }
            double came = -1;
            for (double t : seen[ask.seqnum])
                if (t > ask.atMs && came < 0)
                    came = t;
            if (came < 0)
                std::fprintf(stderr, " NACK %u@%.0f never came", ask.seqnum, ask.atMs - from);
            else
                std::fprintf(stderr, " NACK %u@%.0f came %.0f later", ask.seqnum, ask.atMs - from, came - ask.atMs);
        }
        for (const Trace::Arrival& a : trace.arrivals)
            if (a.keyStart && a.atMs > from && a.atMs <= to)
                std::fprintf(stderr, " key frame begins @%.0f", a.atMs - from);
        std::fprintf(stderr, "\n");
    }
}

// The worst picture error a lossless transfer shows (coding alone), from the
// glass-to-glass measurement; a picture further off is shown damaged.
double g_losslessError = 0;

// Sender and receiver on the relay: latency of every decoded picture. With
// feedback the receiver's NACKs and key-frame requests go back through the
// relay, as the session sends them.
void Transfer(Loop& loop, int seconds, Pictures* pictures, double* cpuMsPerS, bool feedback = true,
    Trace* trace = nullptr)
{
    sonvia::CStreamTransport receiver;
    sonvia::CReceiveChain video;
    auto t0 = Clock::now();
    video.StartVideo(kWidth, kHeight, [&](const uint8_t* pixels, int, int, int stride) {
        double latency = static_cast<double>(static_cast<int32_t>(NowMs() - ReadStamp(pixels, stride)));
        double at = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        double error = PictureError(pixels, stride);
        std::lock_guard guard(pictures->lock);
        pictures->latencyMs.push_back(latency);
        pictures->arrivalMs.push_back(at);
        pictures->error.push_back(error);
    },
        feedback ? sonvia::FeedbackFn([&](const uint8_t* rtcp, size_t n) {
            sonvia::RtcpFeedback ask;
            if (trace && sonvia::ReadRtcpFeedback(rtcp, n, &ask)) {
                double at = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                std::lock_guard guard(trace->lock);
                trace->asks.push_back({at, ask.keyFrame, ask.seqnum});
            }
            receiver.Send(sonvia::StreamKind::kFeedback, rtcp, n);
        })
                 : sonvia::FeedbackFn());
    sonvia::CSendChain send;
    receiver.Start(kRoom, kReceiver, 4, kLoopback, loop.node,
        [&](const sonvia::StreamHeader& h, const uint8_t* body, size_t size) {
            if (h.kind != sonvia::StreamKind::kVideo)
                return;
            if (trace && size >= 12) {
                double at = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                std::lock_guard guard(trace->lock);
                trace->arrivals.push_back(
                    {at, static_cast<uint16_t>((body[2] << 8) | body[3]), IsKeyFrameStart(body, size)});
            }
            video.PushPacket(body, size);
        });
    sonvia::CStreamTransport sender;
    sender.Start(kRoom, kSender, 2, kLoopback, loop.node,
        [&](const sonvia::StreamHeader& h, const uint8_t* body, size_t size) {
            if (h.kind == sonvia::StreamKind::kFeedback)
                send.TakeFeedback(body, size);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // both hellos reach the node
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
        // The first pictures come while the coder's rate settles.
        std::vector<double> settled(pictures.error.begin() + static_cast<long>(pictures.error.size() / 4),
            pictures.error.end());
        g_losslessError = *std::max_element(settled.begin(), settled.end());
        state.counters["picture_error_max"] = g_losslessError;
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

// The longest gap between decoded pictures while the relay loses 5 % and
// delays by 40 ms, and the share of the pictures shown that are damaged:
// further from the picture sent than any picture of the lossless transfer
// (half as far again). Argument 1: with NACKs and key-frame requests, as the
// session runs; 0: without, the receiver waiting for the next key frame.
// Each freeze over 250 ms goes to stderr with what the receiver asked for
// around it and what came.
void BM_VideoFreezeAt5PercentLoss40Ms(benchmark::State& state)
{
    for (auto _ : state) {
        Loop loop;
        loop.relay.SetScript({5, 40});
        Pictures pictures;
        Trace trace;
        double cpu = 0;
        Transfer(loop, 10, &pictures, &cpu, state.range(0) != 0, &trace);
        if (pictures.arrivalMs.size() < 10) {
            state.SkipWithError("no pictures came through");
            return;
        }
        double longest = 0;
        for (size_t i = 1; i < pictures.arrivalMs.size(); ++i)
            longest = std::max(longest, pictures.arrivalMs[i] - pictures.arrivalMs[i - 1]);
        ReportFreezes(pictures, trace, 250);
        double limit = (g_losslessError > 0 ? g_losslessError : 12.0) * 1.5;
        size_t damaged = static_cast<size_t>(
            std::count_if(pictures.error.begin(), pictures.error.end(), [&](double e) { return e > limit; }));
        state.counters["pictures"] = static_cast<double>(pictures.arrivalMs.size());
        state.counters["longest_freeze_ms"] = longest;
        state.counters["damaged_percent"] = 100.0 * static_cast<double>(damaged) /
                                            static_cast<double>(pictures.error.size());
        state.counters["latency_ms_median"] = Percentile(pictures.latencyMs, 50);
        state.counters["resent"] = static_cast<double>(loop.relay.Resent());
        state.counters["key_requests"] = static_cast<double>(loop.relay.KeyRequests());
    }
}
BENCHMARK(BM_VideoFreezeAt5PercentLoss40Ms)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sound through two Sonvia sessions on the relay, as the client runs them:
// the sound library's engines on the test devices (the microphone hears a
// steady tone), the client's default audio processing on both (but the
// speaker's noise suppression, see below), Opus, the
// jitter buffer and the playback mix. The speaker's microphone volume goes
// from 0 to 100 every 900 ms: an onset, as if the speaker began to talk. The
// listener's level of that speaker is read every millisecond; it changes
// when the playback engine takes the block to play. Mouth to ear adds what
// the session cannot see: the microphone device's period (10 ms) before the
// capture engine has the sound, and the two blocks (40 ms) the playback
// engine writes ahead plus its device's period (10 ms) after.
void BM_AudioMouthToEar(benchmark::State& state)
{
    constexpr int kDevicePeriodMs = 10;
    constexpr int kPlaybackAheadMs = 40;
    for (auto _ : state) {
        Loop loop;
        void* speaker = Sonvia_Create();
        void* listener = Sonvia_Create();
        if (!speaker || !listener) {
            state.SkipWithError("no Sonvia session");
            return;
        }
        // The client's defaults: noise suppression level 2, echo cancellation level 3.
        _AudioProcessParam processing{};
        processing.nsnear = {1, {0, 0, 0}, 2};
        processing.agcnear = {0, {0, 0, 0}, 2};
        processing.aecnear = {1, {0, 0, 0}, 3};
        processing.nsfar = {0, {0, 0, 0}, 2};
        processing.agcfar = {0, {0, 0, 0}, 3};
        long joined = Sonvia_Room_Join(listener, kReceiver, 4, kRoom, kLoopback, loop.node, 1, 0, 0, -1, nullptr,
            nullptr, 320, 240, 15, 240, nullptr);
        joined |= Sonvia_Room_Join(speaker, kSender, 3, kRoom, kLoopback, loop.node, 1, 0, 0, -1, nullptr, nullptr,
            320, 240, 15, 240, nullptr);
        // The speaker's noise suppression would take the test microphone's
        // steady tone for noise and remove it; the echo canceller keeps the
        // processing graph (the same element, in the same 10 ms frames) in
        // the path.
        _AudioProcessParam speakerProcessing = processing;
        speakerProcessing.nsnear.on = 0;
        long processed =
            Sonvia_SetAudioProcess(speaker, &speakerProcessing) | Sonvia_SetAudioProcess(listener, &processing);
        if (joined != 0 || processed != 0) {
            state.SkipWithError("the sessions would not join");
            Sonvia_Close(speaker);
            Sonvia_Close(listener);
            return;
        }
        Sonvia_SetMicVolume(speaker, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // engines and coders settle

        std::mutex lock;
        Clock::time_point onset{};
        bool waiting = false;
        std::vector<double> latencies;
        std::atomic<bool> quit{false};
        // The listener's meter of the speaker, read every millisecond.
        std::thread ear([&] {
            while (!quit) {
                long level = Sonvia_GetSpeechSpeakerVolume(listener, kSender);
                auto now = Clock::now();
                {
                    std::lock_guard guard(lock);
                    if (waiting && level >= 2) {
                        latencies.push_back(std::chrono::duration<double, std::milli>(now - onset).count());
                        waiting = false;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        double cpu0 = benchsupport::CpuSeconds();
        auto w0 = Clock::now();
        for (int i = 0; i < 10; ++i) {
            // Quiet until the meter has fallen back.
            Sonvia_SetMicVolume(speaker, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            {
                std::lock_guard guard(lock);
                waiting = Sonvia_GetSpeechSpeakerVolume(listener, kSender) == 0;
                onset = Clock::now();
                Sonvia_SetMicVolume(speaker, 100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        double cpu = benchsupport::CpuSeconds() - cpu0;
        quit = true;
        ear.join();
        Sonvia_Close(speaker);
        Sonvia_Close(listener);
        if (latencies.size() < 3) {
            state.SkipWithError("no sound came through");
            return;
        }
        double median = Percentile(latencies, 50);
        state.counters["onsets_heard"] = static_cast<double>(latencies.size());
        state.counters["session_to_session_ms_median"] = median;
        state.counters["session_to_session_ms_p95"] = Percentile(latencies, 95);
        state.counters["mouth_to_ear_ms_median"] = median + kDevicePeriodMs + kPlaybackAheadMs + kDevicePeriodMs;
        state.counters["cpu_ms_per_s_two_sessions"] = cpu * 1000.0 / wall;
    }
}
BENCHMARK(BM_AudioMouthToEar)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
