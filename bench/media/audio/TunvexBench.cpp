// Tunvex on the test sources (KIRAVO_MEDIA=test): one second of capture,
// playback or loop-back per run; block cadence, its jitter and the process's
// CPU time per second of sound.
#include "bench/support/BenchEnv.h"
#include "media/audio/Tunvex.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Loads the Tunvex library at run time and drives it through function pointers, so nothing here
// links against it. Each benchmark looks up its entry points and hands a start and a stop action
// to RunOneSecond, which does one warm-up round and then the timed one. Capture and playback pass
// Times::Record as callback, and the gaps between its time stamps become the cadence and jitter
// counters. This object is built before g_lib, as both are globals initialised in order of
// declaration.
benchsupport::BenchEnv g_env("tunvexbench");

struct Library
{
    Library()
    {
        // Set before the library is loaded, so that its code sees the variable from the start.
        setenv("KIRAVO_MEDIA", "test", 1);
        handle = dlopen(KIRAVO_TUNVEX, RTLD_NOW | RTLD_LOCAL);
    }
    // Gives null both when the library did not load and when the symbol is absent, so callers need
    // only test the pointers. The decltype arguments merely name a type and do not pull in the
    // function.
    template <typename F>
    F Get(const char* name) const
    {
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
    void* handle = nullptr;
} g_lib;

struct Times
{
    // Guards the time stamps, since the callback may run on a thread other than the one that
    // evaluates them.
    std::mutex lock;
    std::vector<Clock::time_point> at;

    static long Record(void* user, CRA_DataBlock**)
    {
        auto* self = static_cast<Times*>(user);
        std::lock_guard guard(self->lock);
        self->at.push_back(Clock::now());
        return 0;
    }
};

double CpuSeconds()
{
    rusage usage{};
    // Counts user and system time of all threads in the process, so work done on the library's own
    // threads is included.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs start() for one second of sound, then stop(); fills the counters.
template <typename Start, typename Stop>
void RunOneSecond(benchmark::State& state, Times& times, Start start, Stop stop)
{
    // GStreamer's start and its plug-ins' loading stay out of the figures.
    if (!start()) {
        state.SkipWithError("start failed");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        // Drops the stamps of the warm-up round, which would otherwise add one long gap.
        times.at.clear();
        double cpu0 = CpuSeconds();
        auto t0 = Clock::now();
        if (!start()) {
            state.SkipWithError("start failed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop();
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += CpuSeconds() - cpu0;
    }
    std::lock_guard guard(times.lock);
    std::vector<double> gaps;
    // The first gap used lies between stamps 5 and 6 (counted from 0), so 100 blocks give 94 gaps.
    // With six stamps or fewer there are none, and the three block counters are left out.
    for (size_t i = 6; i < times.at.size(); ++i) // past the start-up
        gaps.push_back(std::chrono::duration<double, std::milli>(times.at[i] - times.at[i - 1]).count());
    double mean = 0;
    for (double g : gaps)
        mean += g;
    mean = gaps.empty() ? 0 : mean / gaps.size();
    double sq = 0;
    for (double g : gaps)
        sq += (g - mean) * (g - mean);
    if (!gaps.empty()) {
        state.counters["blocks"] = static_cast<double>(times.at.size());
        state.counters["interval_ms"] = mean;
        // The standard deviation of the gaps: 9 ms and 11 ms have a mean of 10 and a jitter of 1.
        state.counters["jitter_ms"] = std::sqrt(sq / gaps.size());
    }
    state.counters["cpu_ms_per_s"] = wall > 0 ? 1000 * cpu / wall : 0;
}

void BM_Capture44kStereo(benchmark::State& state)
{
    auto create = g_lib.Get<decltype(&Tunvex_Create)>("Tunvex_Create");
    auto start = g_lib.Get<decltype(&Tunvex_Start)>("Tunvex_Start");
    auto close = g_lib.Get<decltype(&Tunvex_Close)>("Tunvex_Close");
    if (!create || !start || !close) {
        state.SkipWithError("libTunvex.so not loaded");
        return;
    }
    Times times;
    void* h = create();
    // The same handle serves the warm-up and the timed round, so it is closed only after
    // RunOneSecond returns.
    RunOneSecond(state, times, [&] { return start(h, 0, 44100, 16, 2, &Times::Record, &times) == 1; },
        [&] { start(h, 0, 0, 0, 0, nullptr, nullptr); }); // a refused start stops the capture
    close(h);
}

void BM_Playback44kStereo(benchmark::State& state)
{
    auto create = g_lib.Get<decltype(&AudioPlay_Create)>("AudioPlay_Create");
    auto start = g_lib.Get<decltype(&AudioPlay_Start)>("AudioPlay_Start");
    auto close = g_lib.Get<decltype(&AudioPlay_Close)>("AudioPlay_Close");
    if (!create || !start || !close) {
        state.SkipWithError("libTunvex.so not loaded");
        return;
    }
    Times times;
    void* h = nullptr;
    RunOneSecond(state, times,
        [&] {
            // Stopping playback closes its handle, so each start has to create a new one.
            h = create();
            return start(h, reinterpret_cast<HWND>(1), 0, 44100, 16, 2, &Times::Record, &times) == 1;
        },
        [&] { close(h); });
}

void BM_Loopback(benchmark::State& state)
{
    auto loopback = g_lib.Get<decltype(&DoDSound)>("DoDSound");
    if (!loopback) {
        state.SkipWithError("libTunvex.so not loaded");
        return;
    }
    Times times;
    RunOneSecond(state, times,
        [&] {
            // No callback is handed over here, so the stamps stay empty and this benchmark reports
            // only the CPU counter.
            loopback(reinterpret_cast<HWND>(1), nullptr, nullptr);
            return true;
        },
        [&] { loopback(nullptr, nullptr, nullptr); });
}

BENCHMARK(BM_Capture44kStereo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Playback44kStereo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Loopback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
