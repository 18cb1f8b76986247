// Shared pieces of the Lensio tests: test sources, the UI application, a
// watchdog, a plain window and a loop that pumps the UI until a condition holds.
#pragma once

#include "platform/Sync.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace lensiotest {

// Test sources and a headless UI before anything asks for a device.
struct TestMedia
{
    TestMedia()
    {
        setenv("KIRAVO_MEDIA", "test", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
};

// Fails the run instead of letting a wait hang it.
class Watchdog
{
public:
    explicit Watchdog(int seconds = 30)
        : m_thread([this, seconds]() {
              if (!m_done.Wait(static_cast<DWORD>(seconds) * 1000)) {
                  fprintf(stderr, "watchdog: test still running after %d s\n", seconds);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        m_done.Set();
        m_thread.join();
    }

private:
    platform::Event m_done{true, false};
    std::thread m_thread;
};

// A plain top-level window that paints nothing of its own.
class PlainWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__LensioTestWindow__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_PAINT)
            return 0;
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
};

// Runs the thread's loop until `done` holds or the time is up; a 5 ms timer
// keeps the loop turning. True when `done` held.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    static std::atomic<HWND> wakeTarget{nullptr};
    PlainWindow waker;
    waker.Create(nullptr, L"waker", 0, 0);
    wakeTarget = waker.GetHWND();
    UINT_PTR timer = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        PostMessageW(wakeTarget.load(), WM_NULL, 0, 0);
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = done();
    MSG msg;
    while (!ok && std::chrono::steady_clock::now() < end) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        DispatchMessageW(&msg);
        ok = done();
    }
    KillTimer(nullptr, timer);
    return ok;
}

inline int Red(uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }
inline int Green(uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFF); }
inline int Blue(uint32_t argb) { return static_cast<int>(argb & 0xFF); }

} // namespace lensiotest
