// The window layer's throughput and the client's cold start to a shown main window.
#include "bench/support/BenchEnv.h"
#include "client/core/SessionContext.h"
#include "client/windows/MainWnd.h"
#include "platform/ui/UIlib.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr UINT kMsgCount = WM_USER + 200;

struct Setup : benchsupport::BenchEnv
{
    Setup() : BenchEnv("uibench")
    {
        DuiLib::CPaintManagerUI::SetResourcePath(KIRAVO_SOURCE_DIR);
    }
} g_setup;

class CountingWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoBenchCounter__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kMsgCount) {
            std::unique_ptr<int> record(reinterpret_cast<int*>(lParam));
            ++handled;
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    int64_t handled = 0;
};

// A worker posts heap records to a window; the UI thread's loop handles and
// frees each one.
void BM_PostAndHandle(benchmark::State& state)
{
    platform::ui::EnsureUiApplication();
    CountingWindow wnd;
    wnd.Create(nullptr, L"bench", 0, 0);
    const int64_t count = state.range(0);
    for (auto _ : state) {
        wnd.handled = 0;
        std::thread worker([&]() {
            for (int64_t i = 0; i < count; ++i) {
                auto record = std::make_unique<int>(static_cast<int>(i));
                if (PostMessageW(wnd.GetHWND(), kMsgCount, 0, reinterpret_cast<LPARAM>(record.get())))
                    record.release();
            }
        });
        MSG msg;
        while (wnd.handled < count && GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostAndHandle)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// From nothing to a shown, laid-out and painted main window (offscreen), then
// its teardown; the toolkit's one-time start is measured on the first run.
void BM_MainWindowColdStart(benchmark::State& state)
{
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        DuiLib::CPaintManagerUI::SetInstance(nullptr);
        auto* frame = new CMainWnd;
        HWND hwnd = frame->Create(nullptr, L"KiravoM", 0x10CF0000, 0x60000, 0, 0, 0, 0);
        frame->CenterWindow();
        UpdateWindow(hwnd);
        auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - started).count());
        DestroyWindow(hwnd); // the frame posts the quit of its loop
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, true)) {
        }
    }
}
BENCHMARK(BM_MainWindowColdStart)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
