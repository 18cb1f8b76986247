// Lensio's engines on the test sources: camera to callback at 640x480, 15 fps
// (latency from the frame's time stamp to the callback, CPU per second), and
// 1280x720 RGB32 frames pushed at 30 fps into a window (CPU per second,
// frames pushed but never shown).
#include "bench/support/BenchEnv.h"
#include "bench/support/CpuTime.h"
#include "media/video/CxVideoCapture.h"
#include "media/video/CxVideoRender.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs capture and rendering for a fixed number of seconds each and reports rates, latencies and
// CPU time as counters. In the capture benchmark OnFrame collects one latency per frame in a
// shared log, which is sorted and summarised after the capture has been closed. In the render
// benchmark a second thread pushes frames on a fixed schedule while the main thread runs the
// message loop, until each accepted frame is accounted for or a deadline passes. Both run a single
// iteration, since the length is set by the clock.
constexpr int kSeconds = 4;

// As a global, this sets the media variable before main and so before an engine is created.
struct Setup : benchsupport::BenchEnv
{
    Setup() : BenchEnv("lensiobench")
    {
        setenv("KIRAVO_MEDIA", "test", 1);
    }
} g_setup;

struct LatencyLog
{
    CxVideoCapture* capture = nullptr;
    std::mutex lock;
    std::vector<double> latenciesMs;
};

// The sample time is in seconds and the graph's running time in nanoseconds. A frame stamped 2.0 s
// and seen at 2,012,000,000 ns gives 12 ms. A negative running time is no usable clock reading, so
// that frame is not logged.
long OnFrame(double sampleTime, BYTE*, long, int, void* user, BITMAPINFOHEADER*, void*, void*)
{
    auto* log = static_cast<LatencyLog*>(user);
    // Read before taking the lock, so that waiting for the lock does not count as latency.
    int64_t now = log->capture->Graph().RunningTimeNs();
    std::lock_guard guard(log->lock);
    if (now >= 0)
        log->latenciesMs.push_back((static_cast<double>(now) - sampleTime * 1e9) / 1e6);
    return 0;
}

void BM_Capture640x480At15Fps(benchmark::State& state)
{
    for (auto _ : state) {
        CxVideoCapture capture;
        LatencyLog log;
        // Must be set before Create, because the callback follows this pointer and frames may
        // arrive as soon as the capture starts.
        log.capture = &capture;
        double cpu0 = benchsupport::CpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        if (FAILED(capture.Create(0, 640, 480, 15, OnFrame, &log, nullptr))) {
            state.SkipWithError("capture did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        // Closed before the log is copied below, because that copy is made without the lock.
        capture.Close();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = benchsupport::CpuSeconds() - cpu0;
        std::vector<double> l = log.latenciesMs;
        if (l.empty()) {
            state.SkipWithError("no frames");
            return;
        }
        std::sort(l.begin(), l.end());
        double mean = 0;
        for (double v : l)
            mean += v;
        mean /= static_cast<double>(l.size());
        state.counters["frames_per_s"] = static_cast<double>(l.size()) / wall;
        state.counters["latency_ms_mean"] = mean;
        // With 60 frames the index is 60 * 95 / 100 = 57, the 58th smallest value. The integer
        // division keeps it below the size for every log that is not empty.
        state.counters["latency_ms_p95"] = l[l.size() * 95 / 100];
        state.counters["latency_ms_max"] = l.back();
        state.counters["cpu_ms_per_s"] = cpu * 1000.0 / wall;
    }
}
BENCHMARK(BM_Capture640x480At15Fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class PlainWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__LensioBenchWindow__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Paint messages end here, so the base class does no drawing of its own for this window;
        // everything else takes the normal route.
        return msg == WM_PAINT ? 0 : CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
};

void BM_Render1280x720Rgb32At30Fps(benchmark::State& state)
{
    platform::ui::EnsureUiApplication();
    const int width = 1280;
    const int height = 720;
    std::vector<BYTE> frame(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<BYTE>(i * 7);
    for (auto _ : state) {
        PlainWindow window;
        window.Create(nullptr, L"render", WS_POPUP | WS_VISIBLE, 0, 0, 0, 640, 360);
        CxVideoRender render;
        BITMAPINFOHEADER format;
        format.biWidth = width;
        format.biHeight = height;
        format.biBitCount = 32;
        if (FAILED(render.Start(format, window.GetHWND()))) {
            state.SkipWithError("render did not start");
            return;
        }
        std::atomic<bool> done{false};
        std::atomic<int> pushed{0};
        double cpu0 = benchsupport::CpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        // The caller's decoder thread: one frame every 1/30 s.
        std::thread pusher([&] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < 30 * kSeconds; ++i) {
                // Flips one byte in a different pixel of the first row each time, so no frame
                // equals the one before it, at almost no cost to the CPU figure.
                frame[static_cast<size_t>(i) * 4] ^= 0xFF;
                int strides[3] = {0, 0, 0};
                if (SUCCEEDED(render.Draw(frame.data(), nullptr, nullptr, nullptr, strides,
                                          static_cast<int>(frame.size()), width, height, 32, false)))
                    pushed.fetch_add(1);
                // The deadline advances by a fixed step instead of counting from now, so a slow
                // Draw delays one frame without shifting the schedule. The 120 steps take just
                // under 4 s.
                next += std::chrono::microseconds(33333);
                std::this_thread::sleep_until(next);
            }
            done.store(true);
        });
        // The UI thread paints what arrives; a 10 ms timer keeps its loop turning.
        static std::atomic<HWND> waker{nullptr};
        // Static because a lambda that captures nothing is needed as timer callback, and it can
        // reach only variables of static duration.
        waker = window.GetHWND();
        // GetMessageW blocks while the queue is empty. The posted null message makes it return, so
        // that the deadline and the end condition are checked even when no frame comes in.
        UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
            PostMessageW(waker.load(), WM_NULL, 0, 0);
        });
        MSG msg;
        // Two seconds more than the pusher needs, so late frames can still be shown, while a frame
        // that never arrives cannot hold the loop for ever.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds + 2);
        while (std::chrono::steady_clock::now() < end && GetMessageW(&msg, nullptr, 0, 0)) {
            DispatchMessageW(&msg);
            // The done flag is tested first: before it is set, shown and dropped frames can match
            // the pushed count for a moment although more are to come.
            if (done.load() && render.VideoWindow().FramesShown() + render.VideoWindow().FramesDropped() >=
                                   static_cast<uint64_t>(pushed.load()))
                break;
        }
        KillTimer(nullptr, timer);
        // The thread uses the renderer, the frame and the counters by reference, so it must have
        // ended before the renderer is closed and the totals are read.
        pusher.join();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = benchsupport::CpuSeconds() - cpu0;
        uint64_t shown = render.VideoWindow().FramesShown();
        render.Close();
        state.counters["pushed"] = pushed.load();
        state.counters["shown"] = static_cast<double>(shown);
        // Taken as pushed minus shown rather than from FramesDropped(), so frames still waiting at
        // the deadline count as well: 120 pushed and 118 shown give 2.
        state.counters["dropped"] = static_cast<double>(pushed.load()) - static_cast<double>(shown);
        state.counters["cpu_ms_per_s"] = cpu * 1000.0 / wall;
        DestroyWindow(window.GetHWND());
    }
}
BENCHMARK(BM_Render1280x720Rgb32At30Fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
