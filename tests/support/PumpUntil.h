// Runs the calling thread's message loop until a condition holds: for tests
// that wait on windows, posted records or media frames.
#pragma once

#include "platform/Sync.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/WindowWnd.h"

#include <atomic>
#include <functional>

namespace testsupport {

// Runs the thread's loop until `done` holds or `ms` pass; a 5 ms timer keeps
// the loop turning. True when `done` held.
inline bool PumpUntil(const std::function<bool()>& done, int ms)
{
    // A window of its own, so the timer's wake-ups reach the loop.
    class Waker : public CWindowWnd
    {
    public:
        LPCTSTR GetWindowClassName() const override { return L"__KiravoTestWaker__"; }
    };
    static std::atomic<HWND> wakeTarget{nullptr};
    Waker waker;
    waker.Create(nullptr, L"waker", 0, 0);
    wakeTarget = waker.GetHWND();
    UINT_PTR timer = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        PostMessageW(wakeTarget.load(), WM_NULL, 0, 0);
    });
    DWORD start = GetTickCount();
    bool ok = done();
    MSG msg;
    while (!ok && GetTickCount() - start < static_cast<DWORD>(ms)) {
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

} // namespace testsupport
