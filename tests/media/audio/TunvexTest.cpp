// Tunvex through its exports: loading, block sizes, capture cadence and
// catch-up, playback two blocks ahead, the loop-back test, bad arguments.
#include "media/audio/Tunvex.h"
#include "tests/support/LatencyProbe.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::LatencyProbe;
using testsupport::ReadAll;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const HWND kWindow = reinterpret_cast<HWND>(1);

// The library, loaded for one test and unloaded after it (which closes its log).
class Tunvex
{
public:
    Tunvex()
    {
        m_handle = dlopen(KIRAVO_TUNVEX, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return;
        Bind(Create, "Tunvex_Create");
        Bind(GetDevs, "Tunvex_GetDevs");
        Bind(Start, "Tunvex_Start");
        Bind(Close, "Tunvex_Close");
        Bind(SetBlocksPerWake, "Tunvex_SetBlocksPerWake");
        Bind(PlayCreate, "AudioPlay_Create");
        Bind(PlayGetDevs, "AudioPlay_GetDevs");
        Bind(PlayStart, "AudioPlay_Start");
        Bind(PlayClose, "AudioPlay_Close");
        Bind(Loopback, "DoDSound");
    }
    ~Tunvex() { Unload(); }
    void Unload()
    {
        if (m_handle)
            dlclose(m_handle);
        m_handle = nullptr;
    }
    bool Loaded() const
    {
        return m_handle && Create && GetDevs && Start && Close && SetBlocksPerWake && PlayCreate && PlayGetDevs && PlayStart && PlayClose && Loopback;
    }
    void* Handle() const { return m_handle; }

    decltype(&Tunvex_Create) Create = nullptr;
    decltype(&Tunvex_GetDevs) GetDevs = nullptr;
    decltype(&Tunvex_Start) Start = nullptr;
    decltype(&Tunvex_Close) Close = nullptr;
    decltype(&Tunvex_SetBlocksPerWake) SetBlocksPerWake = nullptr;
    decltype(&AudioPlay_Create) PlayCreate = nullptr;
    decltype(&AudioPlay_GetDevs) PlayGetDevs = nullptr;
    decltype(&AudioPlay_Start) PlayStart = nullptr;
    decltype(&AudioPlay_Close) PlayClose = nullptr;
    decltype(&DoDSound) Loopback = nullptr;

private:
    template <typename F>
    void Bind(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(m_handle, name));
    }
    void* m_handle = nullptr;
};

// What a callback saw: one entry per call, with the time it came.
struct Call
{
    Clock::time_point at;
    int sequence;
    uint32_t fillTime;
    int marker;
    int state;
    int length;
    int32_t firstWord; // the block's first four bytes when the call came
    bool sound;        // any sample away from silence
};

class Recorder
{
public:
    // Waits (with a watchdog) until count calls have come.
    bool WaitFor(size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_calls.size() >= count; });
    }
    std::vector<Call> Calls()
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    size_t Count()
    {
        std::lock_guard guard(m_lock);
        return m_calls.size();
    }

    // Capture: records the block.
    static long OnCapture(void* user, CRA_DataBlock** block)
    {
        auto* self = static_cast<Recorder*>(user);
        self->Record(**block);
        if (self->m_stallAt >= 0 && (*block)->m_sequence == self->m_stallAt)
            std::this_thread::sleep_for(self->m_stall);
        return 0;
    }
    // Playback: records what the block held, then fills it with the call's
    // number plus one, so later calls show when that block was played.
    static long OnPlay(void* user, CRA_DataBlock** block)
    {
        auto* self = static_cast<Recorder*>(user);
        int32_t mark = static_cast<int32_t>(self->Record(**block)) + 1;
        for (int at = 0; at + 4 <= (*block)->m_length; at += 4)
            memcpy((*block)->m_data + at, &mark, 4);
        return 1;
    }

    // 16-bit samples of every captured block, in order.
    std::vector<int16_t> Samples()
    {
        std::lock_guard guard(m_lock);
        return m_samples;
    }

    int m_stallAt = -1;
    std::chrono::milliseconds m_stall{0};

private:
    size_t Record(const CRA_DataBlock& block)
    {
        Call c{Clock::now(), block.m_sequence, block.m_fillTime, block.m_marker, block.m_state, block.m_length, 0, false};
        if (block.m_data && block.m_length >= 4)
            memcpy(&c.firstWord, block.m_data, 4);
        for (int i = 0; block.m_data && i + 1 < block.m_length; i += 2) {
            int16_t s;
            memcpy(&s, block.m_data + i, 2);
            if (std::abs(s) > 64) {
                c.sound = true;
                break;
            }
        }
        std::lock_guard guard(m_lock);
        for (int i = 0; block.m_data && i + 1 < block.m_length; i += 2) {
            int16_t sample;
            memcpy(&sample, block.m_data + i, 2);
            m_samples.push_back(sample);
        }
        m_calls.push_back(c);
        m_changed.notify_all();
        return m_calls.size() - 1;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::vector<int16_t> m_samples;
};

// The largest step between neighbouring samples of the captured stream. The
// test tone (440 Hz at 0.3 of full scale) moves at most about 1,700 a sample
// at 16 kHz; a lost, repeated or misplaced block makes a jump in its phase.
int LargestStep(const std::vector<int16_t>& samples)
{
    int largest = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

// Milliseconds between consecutive calls from..to.
std::vector<double> Intervals(const std::vector<Call>& calls, size_t from, size_t to)
{
    std::vector<double> out;
    for (size_t i = from + 1; i < to && i < calls.size(); ++i)
        out.push_back(std::chrono::duration<double, std::milli>(calls[i].at - calls[i - 1].at).count());
    return out;
}

// Timing checks hold on a busy machine (other tests running beside these):
// the median and the share of intervals near 20 ms, not every interval.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double ShareWithin(const std::vector<double>& v, double low, double high)
{
    if (v.empty())
        return 0;
    return static_cast<double>(std::count_if(v.begin(), v.end(), [&](double x) { return x > low && x < high; })) / v.size();
}

class TunvexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = getenv("KIRAVO_DATA_ROOT");
        m_oldRoot = old ? old : "";
        setenv("KIRAVO_DATA_ROOT", m_dir.Path().c_str(), 1);
        m_lib = std::make_unique<Tunvex>();
        ASSERT_TRUE(m_lib->Loaded()) << dlerror();
    }
    void TearDown() override
    {
        m_lib.reset();
        setenv("KIRAVO_DATA_ROOT", m_oldRoot.c_str(), 1);
    }
    // The log as written so far; unloads the library to flush it.
    std::string LogAfterUnload()
    {
        m_lib->Unload();
        return ReadAll(m_dir.Path() + "Marlox/Kiravo/Log/Tunvex.log");
    }

    testsupport::TempDir m_dir;
    std::string m_oldRoot;
    std::unique_ptr<Tunvex> m_lib;
};

TEST_F(TunvexTest, LoadingWritesOnlyTheBannerAndKeepsItsInnerFunctionsHidden)
{
    for (const char* hidden : {"_Z13WriteMediaLogPKcz", "_Z12OpenMediaLogPKc", "_ZN9CDSTunvex4StopEv"})
        EXPECT_EQ(nullptr, dlsym(m_lib->Handle(), hidden)) << hidden;
    std::string log = LogAfterUnload();
    EXPECT_EQ(0u, log.find("--Tunvex buildtime = ")) << log;
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
}

TEST_F(TunvexTest, CaptureBlocksAre20MsOfWholeFrames)
{
    struct
    {
        int rate, bits, channels;
        int bytes;
    } cases[] = {
        {16000, 16, 1, 640},
        {16000, 16, 2, 1280},
        {44100, 16, 2, 3528},
        {32000, 16, 1, 1280},
        {8000, 8, 1, 160},
        {11025, 16, 1, 440}, // 220.5 frames: 220
        {11025, 8, 2, 440},
        {22050, 16, 2, 1764},
        {11111, 16, 2, 888}, // 222.22 frames: 222
        {100, 16, 1, 4},
    };
    void* h = m_lib->Create();
    ASSERT_TRUE(h);
    std::vector<std::unique_ptr<Recorder>> recorders; // each outlives its capture
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels << " ch");
        Recorder& rec = *recorders.emplace_back(std::make_unique<Recorder>());
        ASSERT_EQ(1, m_lib->Start(h, 0, c.rate, c.bits, c.channels, &Recorder::OnCapture, &rec));
        ASSERT_TRUE(rec.WaitFor(1));
        Call first = rec.Calls()[0];
        EXPECT_EQ(c.bytes, first.length);
        EXPECT_EQ(0, first.length % (c.bits / 8 * c.channels));
        EXPECT_EQ(0, first.sequence);
        EXPECT_EQ(1, first.state);
        EXPECT_EQ(-1, first.marker);
    }
    m_lib->Close(h);
    EXPECT_EQ(nullptr, h);
}

TEST_F(TunvexTest, CaptureDeliversConsecutiveBlocksEvery20Ms)
{
    void* h = m_lib->Create();
    Recorder rec;
    LatencyProbe probe;
    ASSERT_EQ(1, m_lib->Start(h, 0, 16000, 16, 1, &Recorder::OnCapture, &rec));
    ASSERT_TRUE(rec.WaitFor(60));
    m_lib->Close(h);
    std::vector<Call> calls = rec.Calls();
    size_t stopped = calls.size();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(stopped, rec.Count()); // nothing after close

    int withSound = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i), calls[i].sequence);
        EXPECT_EQ(640, calls[i].length);
        withSound += calls[i].sound;
    }
    EXPECT_GT(withSound, 50); // the tone, not silence
    // One unbroken tone across block edges and the ring's wrap (600 ms).
    std::vector<int16_t> samples = rec.Samples();
    EXPECT_EQ(calls.size() * 320, samples.size());
    EXPECT_LT(LargestStep(samples), 2000);
    // Over the steady part the blocks come every 20 ms, evenly.
    if (probe.Calm()) {
        std::vector<double> gaps = Intervals(calls, 5, 60);
        EXPECT_NEAR(20.0, Median(gaps), 3.0);
        EXPECT_GE(ShareWithin(gaps, 10, 30), 0.6);
        uint32_t fillSpan = calls[59].fillTime - calls[5].fillTime; // 54 blocks of sound
        EXPECT_NEAR(54 * 20, fillSpan, 54 * 20 / 10);
    }
}

TEST_F(TunvexTest, CaptureCatchesUpAfterALateCallback)
{
    void* h = m_lib->Create();
    Recorder rec;
    rec.m_stallAt = 5;
    rec.m_stall = 110ms; // five blocks and a half
    LatencyProbe probe;
    ASSERT_EQ(1, m_lib->Start(h, 0, 16000, 16, 1, &Recorder::OnCapture, &rec));
    ASSERT_TRUE(rec.WaitFor(20));
    m_lib->Close(h);
    std::vector<Call> calls = rec.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(static_cast<int>(i), calls[i].sequence);
    // The blocks that piled up during the stall come at once, one call each.
    std::vector<double> after = Intervals(calls, 5, 10);
    ASSERT_EQ(4u, after.size());
    EXPECT_GT(after[0], 100.0);
    if (probe.Calm()) {
        for (size_t i = 1; i < after.size(); ++i)
            EXPECT_LT(after[i], 8.0) << i;
    }
    EXPECT_LT(LargestStep(rec.Samples()), 2000); // nothing lost during the stall
}

// The wake-ups of the capture thread: calls that come more than 5 ms after
// the one before (the blocks of one wake-up come back to back).
int Wakes(const std::vector<Call>& calls, size_t from, size_t to)
{
    int wakes = 0;
    for (double gap : Intervals(calls, from, to))
        wakes += gap > 5.0;
    return wakes;
}

// A meter's microphone gathers five blocks a wake-up; turned back to one
// while it runs, it hands each block over as it comes, and the sequence goes
// on without a gap across the change.
TEST_F(TunvexTest, CaptureGathersTheAskedBlocksForEachWakeUp)
{
    void* h = m_lib->Create();
    Recorder rec;
    ASSERT_EQ(1, m_lib->SetBlocksPerWake(h, 5)); // before the start: holds for it
    LatencyProbe probe;
    ASSERT_EQ(1, m_lib->Start(h, 0, 16000, 16, 1, &Recorder::OnCapture, &rec));
    ASSERT_TRUE(rec.WaitFor(55));
    std::vector<Call> gathered = rec.Calls();
    // 50 blocks after the first five came with about ten wake-ups, not 50.
    EXPECT_LE(Wakes(gathered, 5, 55), 13);
    EXPECT_GE(Wakes(gathered, 5, 55), 6);
    EXPECT_LT(LargestStep(rec.Samples()), 2000); // one unbroken tone

    ASSERT_EQ(1, m_lib->SetBlocksPerWake(h, 1));
    const size_t switched = rec.Count();
    ASSERT_TRUE(rec.WaitFor(switched + 45));
    m_lib->Close(h);
    std::vector<Call> calls = rec.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        ASSERT_EQ(static_cast<int>(i), calls[i].sequence);
    EXPECT_GE(Wakes(calls, switched + 5, switched + 45), 30); // a wake-up for nearly every block
    if (probe.Calm()) {
        EXPECT_NEAR(20.0, Median(Intervals(calls, switched + 5, switched + 45)), 3.0);
    }

    // Counts outside 1 to 10 and null handles are refused; a refused count
    // changes nothing.
    void* other = m_lib->Create();
    for (int bad : {0, -1, 11, 1000})
        EXPECT_EQ(-3, m_lib->SetBlocksPerWake(other, bad)) << bad;
    EXPECT_EQ(-1, m_lib->SetBlocksPerWake(nullptr, 1));
    Recorder fresh;
    ASSERT_EQ(1, m_lib->Start(other, 0, 16000, 16, 1, &Recorder::OnCapture, &fresh));
    ASSERT_TRUE(fresh.WaitFor(30));
    m_lib->Close(other);
    EXPECT_GE(Wakes(fresh.Calls(), 5, 30), 15);
}

TEST_F(TunvexTest, PlaybackAsksEvery20MsAndPlaysEachBlockTwoBlocksLater)
{
    void* h = m_lib->PlayCreate();
    ASSERT_TRUE(h);
    Recorder rec;
    LatencyProbe probe;
    ASSERT_EQ(1, m_lib->PlayStart(h, kWindow, 0, 16000, 16, 1, &Recorder::OnPlay, &rec));
    ASSERT_TRUE(rec.WaitFor(50));
    m_lib->PlayClose(h);
    EXPECT_EQ(nullptr, h);
    std::vector<Call> calls = rec.Calls();
    size_t stopped = calls.size();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(stopped, rec.Count());

    const bool calm = probe.Calm();
    if (calm) {
        std::vector<double> gaps = Intervals(calls, 5, 50);
        EXPECT_NEAR(20.0, Median(gaps), 3.0);
        EXPECT_GE(ShareWithin(gaps, 10, 30), 0.6);
    }
    // Each call is handed the block that has just been played, read back
    // from the device's ring, and fills the block that plays two blocks
    // later: what call k wrote starts playing 40 ms after it, ends 20 ms
    // later and is handed back at that moment, 60 ms after call k.
    EXPECT_EQ(0, calls[0].firstWord); // silence before anything was written
    int onTime = 0;
    int seen = 0;
    for (size_t n = 1; n < 50; ++n) {
        EXPECT_EQ(640, calls[n].length);
        int32_t writer = calls[n].firstWord - 1;
        EXPECT_LT(writer, static_cast<int32_t>(n)) << "a block came back before it was written";
        if (writer < 0)
            continue;
        double lag = std::chrono::duration<double, std::milli>(calls[n].at - calls[writer].at).count();
        ++seen;
        onTime += lag > 45 && lag < 75;
    }
    // Written one or three blocks ahead, almost none would be on time.
    if (calm) {
        EXPECT_GE(seen, 30);
        EXPECT_GE(onTime, seen * 8 / 10) << "blocks not played two blocks after they were asked for";
    }

    std::string log = LogAfterUnload();
    EXPECT_NE(std::string::npos, log.find("Info: CreateDsound8 hr = 0, name = Test speaker\r\n")) << log;
}

TEST_F(TunvexTest, TheChosenSpeakerPlays)
{
    // Index 0 is the listed test speaker; an index outside the list is the default device.
    void* h = m_lib->PlayCreate();
    Recorder first, second;
    ASSERT_EQ(1, m_lib->PlayStart(h, kWindow, 0, 32000, 16, 1, &Recorder::OnPlay, &first));
    ASSERT_TRUE(first.WaitFor(2));
    ASSERT_EQ(1, m_lib->PlayStart(h, kWindow, 7, 32000, 16, 1, &Recorder::OnPlay, &second));
    ASSERT_TRUE(second.WaitFor(2));
    m_lib->PlayClose(h);
    EXPECT_EQ(1280, second.Calls()[0].length);
    std::string log = LogAfterUnload();
    size_t chosen = log.find("Info: CreateDsound8 hr = 0, name = Test speaker\r\n");
    size_t fallback = log.find("Info: CreateDsound8 hr = 0, name = (default)\r\n");
    ASSERT_NE(std::string::npos, chosen) << log;
    ASSERT_NE(std::string::npos, fallback) << log;
    EXPECT_LT(chosen, fallback);
}

TEST_F(TunvexTest, DeviceListsNameTheTestDevices)
{
    void* cap = m_lib->Create();
    void* play = m_lib->PlayCreate();
    wchar_t names[4][kDeviceNameChars];
    wmemset(&names[0][0], L'#', 4 * kDeviceNameChars);
    EXPECT_EQ(1, m_lib->GetDevs(cap, names));
    EXPECT_STREQ(L"Test tone", names[0]);
    EXPECT_EQ(L'#', names[1][0]); // nothing beyond the listed devices
    EXPECT_EQ(1, m_lib->PlayGetDevs(play, names));
    EXPECT_STREQ(L"Test speaker", names[0]);
    m_lib->Close(cap);
    m_lib->PlayClose(play);
}

// Every export with a null handle or a bad argument: the documented code, no crash.
TEST_F(TunvexTest, NullHandlesAndBadArgumentsAreRefused)
{
    wchar_t names[4][kDeviceNameChars];
    void* cap = m_lib->Create();
    void* play = m_lib->PlayCreate();
    ASSERT_TRUE(cap && play);
    void* another = m_lib->Create();
    EXPECT_NE(cap, another); // each create gives a new engine
    m_lib->Close(another);

    EXPECT_EQ(-1, m_lib->GetDevs(nullptr, names));
    EXPECT_EQ(-1, m_lib->GetDevs(cap, nullptr));
    EXPECT_EQ(-1, m_lib->PlayGetDevs(nullptr, names));
    EXPECT_EQ(-1, m_lib->PlayGetDevs(play, nullptr));
    Recorder rec;
    EXPECT_EQ(-1, m_lib->Start(nullptr, 0, 16000, 16, 1, &Recorder::OnCapture, &rec));
    EXPECT_EQ(-1, m_lib->PlayStart(nullptr, kWindow, 0, 16000, 16, 1, &Recorder::OnPlay, &rec));

    struct
    {
        int rate, bits, channels;
    } bad[] = {
        {0, 16, 1}, {-16000, 16, 1}, {99, 16, 1}, {200001, 16, 1}, {16000, 0, 1}, {16000, 12, 1},
        {16000, 24, 1}, {16000, -16, 1}, {16000, 16, 0}, {16000, 16, 3}, {16000, 16, -1},
        {2147483647, 16, 2}, {16000, 65552, 1}, {16000, 16, 65537},
    };
    for (auto c : bad) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels << " ch");
        EXPECT_EQ(-3, m_lib->Start(cap, 0, c.rate, c.bits, c.channels, &Recorder::OnCapture, &rec));
        EXPECT_EQ(-5, m_lib->PlayStart(play, kWindow, 0, c.rate, c.bits, c.channels, &Recorder::OnPlay, &rec));
    }
    // A failed start leaves nothing running; a good start after it works.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(0u, rec.Count());
    EXPECT_EQ(1, m_lib->Start(cap, 5, 16000, 16, 1, nullptr, nullptr)); // outside the list: the default device
    EXPECT_EQ(1, m_lib->Start(cap, 0, 16000, 16, 1, nullptr, nullptr)); // no callback: blocks are dropped
    EXPECT_EQ(1, m_lib->PlayStart(play, nullptr, 0, 16000, 16, 1, nullptr, nullptr));
    std::this_thread::sleep_for(50ms);

    void* none = nullptr;
    m_lib->Close(none);
    m_lib->PlayClose(none);
    EXPECT_EQ(nullptr, none);
    m_lib->Close(cap);
    m_lib->PlayClose(play);
    EXPECT_EQ(nullptr, cap);
    EXPECT_EQ(nullptr, play);
    m_lib->Loopback(nullptr, nullptr, nullptr); // stopping a loop-back that never ran

    std::string log = LogAfterUnload();
    EXPECT_NE(std::string::npos, log.find("Err: bad pointer!\r\n"));
}

TEST_F(TunvexTest, CallbacksThatChangeTheBlockCannotMisleadTheEngine)
{
    struct Vandal
    {
        static long Capture(void*, CRA_DataBlock** block)
        {
            static uint8_t other[8];
            (*block)->m_length = 1 << 20;
            (*block)->m_data = other;
            *block = nullptr;
            return 0;
        }
    };
    void* cap = m_lib->Create();
    void* play = m_lib->PlayCreate();
    ASSERT_EQ(1, m_lib->Start(cap, 0, 16000, 16, 1, &Vandal::Capture, nullptr));
    ASSERT_EQ(1, m_lib->PlayStart(play, kWindow, 0, 16000, 16, 1, &Vandal::Capture, nullptr));
    std::this_thread::sleep_for(150ms);
    m_lib->Close(cap);
    m_lib->PlayClose(play);
}

// Blocks come on the engine's own thread, which cannot wait for itself: a
// callback closing its own engine is refused and the engine goes on until it
// is closed from another thread.
TEST_F(TunvexTest, ACallbackCannotCloseItsOwnEngine)
{
    struct SelfCloser
    {
        static long OnBlock(void* user, CRA_DataBlock**)
        {
            auto* self = static_cast<SelfCloser*>(user);
            if (self->calls++ == 2) {
                void* h = self->handle.load();
                if (self->setWake) // reopening its own device would wait for itself too
                    self->wakeResult = self->setWake(h, 5);
                self->close(h);
                self->handleAfterClose = h;
            }
            return 0;
        }
        decltype(&Tunvex_Close) close = nullptr;
        decltype(&Tunvex_SetBlocksPerWake) setWake = nullptr;
        std::atomic<long> wakeResult{0};
        std::atomic<void*> handle{nullptr};
        std::atomic<void*> handleAfterClose{nullptr};
        std::atomic<int> calls{0};
    };
    const struct
    {
        const char* name;
        bool playback;
    } cases[] = {{"capture", false}, {"playback", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelfCloser closer;
        closer.close = c.playback ? m_lib->PlayClose : m_lib->Close;
        closer.setWake = c.playback ? nullptr : m_lib->SetBlocksPerWake;
        void* h = c.playback ? m_lib->PlayCreate() : m_lib->Create();
        ASSERT_TRUE(h);
        closer.handle = h;
        ASSERT_EQ(1, c.playback ? m_lib->PlayStart(h, kWindow, 0, 16000, 16, 1, &SelfCloser::OnBlock, &closer)
                                : m_lib->Start(h, 0, 16000, 16, 1, &SelfCloser::OnBlock, &closer));
        for (auto end = Clock::now() + 5s; closer.calls < 10 && Clock::now() < end;) // watchdog
            std::this_thread::sleep_for(5ms);
        EXPECT_GE(closer.calls.load(), 10); // blocks came after the refused close
        EXPECT_EQ(h, closer.handleAfterClose.load());
        if (!c.playback) {
            EXPECT_EQ(-3, closer.wakeResult.load());
        }
        closer.close(h);
        EXPECT_EQ(nullptr, h);
        const int closed = closer.calls;
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(closed, closer.calls.load());
    }
}

TEST_F(TunvexTest, LoopbackRunsUntilStoppedAndRestartsAfresh)
{
    static std::atomic<Recorder*> s_capture;
    static std::atomic<Recorder*> s_play;
    struct Hooks
    {
        static long Capture(void*, CRA_DataBlock** block) { return Recorder::OnCapture(s_capture, block); }
        static long Play(void*, CRA_DataBlock** block) { return Recorder::OnPlay(s_play, block); }
    };
    Recorder capture, play;
    s_capture = &capture;
    s_play = &play;
    m_lib->Loopback(kWindow, &Hooks::Capture, &Hooks::Play);
    ASSERT_TRUE(capture.WaitFor(10));
    ASSERT_TRUE(play.WaitFor(10));
    EXPECT_EQ(1280, capture.Calls()[0].length); // 32,000 Hz, 16 bits, mono
    EXPECT_EQ(1280, play.Calls()[0].length);

    size_t before = capture.Count();
    m_lib->Loopback(kWindow, &Hooks::Capture, &Hooks::Play); // restarts both
    ASSERT_TRUE(capture.WaitFor(before + 5));
    ASSERT_TRUE(play.WaitFor(play.Count() + 5));

    m_lib->Loopback(nullptr, nullptr, nullptr); // stop
    size_t captured = capture.Count();
    size_t played = play.Count();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(captured, capture.Count());
    EXPECT_EQ(played, play.Count());

    // One unbroken sequence per start: 0, 1, 2, ... then 0, 1, 2, ... again.
    std::vector<Call> calls = capture.Calls();
    int restarts = 0;
    for (size_t i = 1; i < calls.size(); ++i) {
        if (calls[i].sequence == 0)
            ++restarts;
        else
            EXPECT_EQ(calls[i - 1].sequence + 1, calls[i].sequence) << i;
    }
    EXPECT_EQ(0, calls[0].sequence);
    EXPECT_EQ(1, restarts);

    // The library's own pair, then an unload while it runs: the engines stop with it.
    m_lib->Loopback(kWindow, nullptr, nullptr);
    std::this_thread::sleep_for(150ms);
    std::string log = LogAfterUnload();
    EXPECT_EQ(std::string::npos, log.find("Err:")) << log;
}

} // namespace
