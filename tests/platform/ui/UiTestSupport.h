// Shared pieces of the UI tests: data root, skin folder, leak suppressions for
// the toolkit's own caches, a watchdog, a driver window and input helpers.
#pragma once

#include "platform/Sync.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/Watchdog.h"
#include "platform/ui/UIlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

using testsupport::Watchdog;

constexpr UINT kMsgRun = WM_USER + 300;

// A plain window that runs posted jobs; jobs posted before a modal loop
// starts run inside that loop.
class DriverWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoTestDriver__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kMsgRun) {
            auto* job = reinterpret_cast<std::function<void()>*>(lParam);
            std::unique_ptr<std::function<void()>> owned(job);
            (*owned)();
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    bool Run(std::function<void()> job)
    {
        auto owned = std::make_unique<std::function<void()>>(std::move(job));
        if (!PostMessageW(m_hWnd, kMsgRun, 0, reinterpret_cast<LPARAM>(owned.get())))
            return false;
        owned.release();
        return true;
    }
};

// Sets the skin folder of the source tree once per process.
inline void UseSourceSkins()
{
    DuiLib::CPaintManagerUI::SetResourcePath(KIRAVO_SOURCE_DIR);
}

inline POINT CenterOf(DuiLib::CControlUI* control)
{
    const RECT& rc = control->GetPos();
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// A left click at the control's centre through the window's input path.
inline void Click(HWND hwnd, DuiLib::CControlUI* control)
{
    POINT pt = CenterOf(control);
    platform::ui::InjectMouse(hwnd, 3, false, pt.x, pt.y);
    platform::ui::InjectMouse(hwnd, 0, false, pt.x, pt.y);
    platform::ui::InjectMouse(hwnd, 1, false, pt.x, pt.y);
}

using testsupport::PumpUntil;

inline uint8_t Red(uint32_t argb) { return static_cast<uint8_t>(argb >> 16); }
inline uint8_t Green(uint32_t argb) { return static_cast<uint8_t>(argb >> 8); }
inline uint8_t Blue(uint32_t argb) { return static_cast<uint8_t>(argb); }

// True when the pixel is within `tolerance` of the colour on every channel.
inline bool Near(uint32_t pixel, uint32_t color, int tolerance = 8)
{
    return std::abs(Red(pixel) - Red(color)) <= tolerance && std::abs(Green(pixel) - Green(color)) <= tolerance &&
           std::abs(Blue(pixel) - Blue(color)) <= tolerance;
}

// The window's picture at `scale` device pixels per pixel.
struct Picture
{
    std::vector<uint32_t> argb;
    int width = 0;
    int height = 0;
    double scale = 1.0;
    // The pixel at logical point (x, y) (device pixel x*scale, y*scale).
    uint32_t At(double x, double y) const
    {
        int px = static_cast<int>(x * scale);
        int py = static_cast<int>(y * scale);
        if (px < 0 || py < 0 || px >= width || py >= height)
            return 0;
        return argb[static_cast<size_t>(py) * width + px];
    }
};

inline Picture Grab(HWND hwnd, double scale = 1.0)
{
    Picture p;
    p.scale = scale;
    EXPECT_TRUE(platform::ui::GrabWindowPixels(hwnd, scale, &p.argb, &p.width, &p.height));
    return p;
}

// A PNG written by a test (a client's screenshot), at scale 1.
inline Picture LoadPicture(const std::string& path)
{
    Picture p;
    EXPECT_TRUE(platform::ui::LoadImagePixels(path, &p.argb, &p.width, &p.height)) << path;
    return p;
}

// Pixels of the logical rectangle within `tolerance` of the colour; a point
// outside the picture reads as 0 and counts only for a colour near black.
inline int CountNear(const Picture& p, const RECT& rc, uint32_t color, int tolerance)
{
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            n += Near(p.At(x, y), color, tolerance) ? 1 : 0;
    return n;
}

// Which device pixels of the logical rectangle differ from its background
// by more than `tolerance` on some channel: the ink of text or a glyph.
inline std::vector<bool> InkOf(const Picture& p, const RECT& rc, uint32_t background, int tolerance = 40)
{
    std::vector<bool> ink;
    for (int y = static_cast<int>(rc.top * p.scale); y < static_cast<int>(rc.bottom * p.scale); ++y) {
        for (int x = static_cast<int>(rc.left * p.scale); x < static_cast<int>(rc.right * p.scale); ++x) {
            uint32_t px = (x < p.width && y < p.height) ? p.argb[static_cast<size_t>(y) * p.width + x] : background;
            ink.push_back(!Near(px, background, tolerance));
        }
    }
    return ink;
}

inline int CountInk(const std::vector<bool>& ink)
{
    int n = 0;
    for (bool b : ink)
        n += b ? 1 : 0;
    return n;
}

// Pixels where exactly one of two equally sized masks has ink.
inline int InkDifference(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

// A character that no installed font has: text of it draws the missing-glyph
// box ("tofu") of the font.
constexpr wchar_t kNoGlyph = static_cast<wchar_t>(0xF0000);

} // namespace uitest
