// Shared pieces of the Lensio tests: test sources, the UI application, a
// watchdog, a plain window and a loop that pumps the UI until a condition holds.
#pragma once

#include "platform/Sync.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/Watchdog.h"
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

// Lensio waits are longer: a pipeline may take seconds to start under load.
class Watchdog : public testsupport::Watchdog
{
public:
    explicit Watchdog(int seconds = 30) : testsupport::Watchdog(seconds) {}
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

using testsupport::PumpUntil;

inline int Red(uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }
inline int Green(uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFF); }
inline int Blue(uint32_t argb) { return static_cast<int>(argb & 0xFF); }

} // namespace lensiotest
