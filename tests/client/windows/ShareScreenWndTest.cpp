// The screen-share frame: made hidden and see-through inside, the start and
// its on-air clock, the class count-down and its end, the captured size
// while resizing, closing, relayed chat lines freed without a chat window,
// and a picture of the frame over another window.
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/ShareScreenWnd.h"
#include "tests/client/windows/RecordingMainWindow.h"
#include "tests/client/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace DuiLib;
using wintest::CRecordingMainWindow;
using Commands = CRecordingMainWindow::Commands;

constexpr UINT kWmSizing = 0x0214;
constexpr uint32_t kAccent = 0xFF2563EB;
constexpr uint32_t kAmber = 0xFFF59E0B;

class CPictureWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoBoardsTestPicture__"; }
};

class ShareScreenWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        wintest::UseEnglish();
        ASSERT_TRUE(m_main.Open(40, 30, 1000, 760));
        m_wnd = new CShareScreenWnd; // deletes itself
        m_hwnd = m_wnd->CreateShareScreenWindow();
        ASSERT_NE(m_hwnd, nullptr);
    }

    void TearDown() override
    {
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        DestroyWindow(m_main.GetHWND());
        wintest::ReleaseWatched();
    }

    CControlUI* Find(const wchar_t* name)
    {
        CControlUI* control = m_wnd->GetPaintManager()->FindControl(name);
        EXPECT_NE(control, nullptr);
        return control;
    }
    std::wstring TimeText() { return Find(L"OnAirTimeLabel")->GetText(); }
    void Start() { SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_SCREENSHARE_START, 0); }
    void Tick(UINT_PTR timer) { SendMessageW(m_hwnd, WM_TIMER, timer, 0); }
    void PostCountdown(uint32_t seconds)
    {
        auto* value = new uint32_t(seconds);
        wintest::Watch(value);
        ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_COUNTDOWN, 0, reinterpret_cast<LPARAM>(value)));
        ASSERT_TRUE(uitest::PumpUntil([value] { return wintest::Deletes(value) > 0; }, 3000));
        EXPECT_EQ(wintest::Deletes(value), 1);
    }

    uitest::Watchdog m_watchdog{60};
    CRecordingMainWindow m_main;
    CShareScreenWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

TEST_F(ShareScreenWndTest, MadeHiddenTopmostAndSeeThroughInside)
{
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    EXPECT_EQ(GetParent(m_hwnd), nullptr);
    EXPECT_EQ(GetClassNameW(m_hwnd), L"__KiravoScreenWnd__");
    EXPECT_EQ(GetWindowStyle(m_hwnd) & WS_POPUP, WS_POPUP);
    EXPECT_EQ(GetWindowExStyle(m_hwnd) & (WS_EX_TOPMOST | WS_EX_LAYERED), WS_EX_TOPMOST | WS_EX_LAYERED);

    RECT rc;
    GetWindowRect(m_hwnd, &rc);
    EXPECT_EQ(rc.right - rc.left, 810);
    EXPECT_EQ(rc.bottom - rc.top, 632);
    EXPECT_EQ(platform::ui::GetWindowPixel(m_hwnd, 400, 300) >> 24, 0u) << "the inside lets through";
    EXPECT_EQ(platform::ui::GetWindowPixel(m_hwnd, 2, 300), kAccent) << "the border";
    EXPECT_EQ(platform::ui::GetWindowPixel(m_hwnd, 400, 26), kAccent) << "the strip";
    EXPECT_TRUE(m_main.TakeCommands().empty());
}

// The start shows the frame centred with the clock at zero; the clock then
// counts hours, minutes and seconds.
TEST_F(ShareScreenWndTest, StartShowsTheFrameAndTheClockCountsTimeOnAir)
{
    MoveWindow(m_hwnd, 0, 0, 500, 400, FALSE); // smaller than the screen, so it can be centred
    Start();
    EXPECT_TRUE(IsWindowVisible(m_hwnd));
    EXPECT_EQ(TimeText(), L"00:00:00");
    RECT rc, area = GetWorkArea(m_hwnd);
    GetWindowRect(m_hwnd, &rc);
    EXPECT_NEAR((rc.left + rc.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, (area.top + area.bottom) / 2, 1);

    // The clock's own timer.
    EXPECT_TRUE(uitest::PumpUntil([&] { return TimeText() == L"00:00:01"; }, 3000));

    // A new start begins at zero again.
    Start();
    EXPECT_EQ(TimeText(), L"00:00:00");
    const struct
    {
        int ticks; // since the last row
        const wchar_t* text;
    } rows[] = {{1, L"00:00:01"}, {58, L"00:00:59"}, {1, L"00:01:00"}, {3665, L"01:02:05"}};
    for (const auto& row : rows) {
        for (int i = 0; i < row.ticks; ++i)
            Tick(CShareScreenWnd::kTimerClock);
        EXPECT_EQ(TimeText(), row.text);
    }
    EXPECT_TRUE(m_main.TakeCommands().empty());
}

// The count-down replaces the clock; at its end the class is over, the frame
// goes and the main window is told the share has ended.
TEST_F(ShareScreenWndTest, CountDownsShowTheTimeLeftThenEndTheShare)
{
    const std::wstring left = wintest::Text(43) + L"--";
    const std::wstring over = wintest::Text(46);
    ASSERT_EQ(over, L"Class Over");
    const struct
    {
        uint32_t seconds;
        std::vector<std::wstring> texts; // after each tick
        bool ends;
    } cases[] = {
        {2, {left + L"00:01", left + L"00:00", over}, true},
        {0, {over}, true},
        {61, {left + L"01:00", left + L"00:59"}, false},
        // An hour and more shows its hours.
        {3700, {left + L"01:01:39", left + L"01:01:38"}, false},
        {3601, {left + L"01:00:00", left + L"59:59"}, false},
        {0xFFFFFFFFu, {left + L"1193046:28:14"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Start();
        m_main.TakeCommands();
        PostCountdown(c.seconds);
        EXPECT_EQ(TimeText(), L"00:00:00") << "nothing changes before the first tick";
        for (const std::wstring& text : c.texts) {
            EXPECT_TRUE(IsWindowVisible(m_hwnd));
            Tick(CShareScreenWnd::kTimerCountdown);
            EXPECT_EQ(TimeText(), text);
        }
        EXPECT_EQ(IsWindowVisible(m_hwnd) != FALSE, !c.ends);
        const Commands told = c.ends ? Commands{{UI_SCREENSHARE_END, 0}} : Commands{};
        EXPECT_EQ(m_main.TakeCommands(), told);
    }
}

TEST_F(ShareScreenWndTest, ResizingShowsTheCapturedSize)
{
    const struct
    {
        RECT proposed;
        const wchar_t* text;
    } cases[] = {
        {{100, 50, 910, 682}, L"800 x 600"},
        {{0, 0, 330, 272}, L"320 x 240"},
        {{-20, -10, 1900, 1070}, L"1910 x 1048"},
    };
    for (const auto& c : cases) {
        RECT proposed = c.proposed;
        SendMessageW(m_hwnd, kWmSizing, 8, reinterpret_cast<LPARAM>(&proposed));
        EXPECT_EQ(Find(L"SizeLabel")->GetText(), c.text);
        EXPECT_EQ(proposed.right - proposed.left, c.proposed.right - c.proposed.left) << "the sizing is left alone";
    }
}

// The close button ends the share; Enter and Escape do not.
TEST_F(ShareScreenWndTest, TheCloseButtonEndsTheShareAndKeysDoNot)
{
    Start();
    for (int i = 0; i < 5; ++i)
        Tick(CShareScreenWnd::kTimerClock);
    for (WPARAM key : {VK_ESCAPE, VK_RETURN})
        SendMessageW(m_hwnd, WM_KEYDOWN, key, 0);
    uitest::PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(IsWindow(m_hwnd));
    EXPECT_TRUE(IsWindowVisible(m_hwnd));
    EXPECT_TRUE(m_main.TakeCommands().empty());

    UpdateWindow(m_hwnd);
    uitest::Click(m_hwnd, Find(L"closebtn"));
    EXPECT_TRUE(IsWindow(m_hwnd)) << "only hidden, kept for the next share";
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    EXPECT_EQ(m_main.TakeCommands(), (Commands{{UI_SCREENSHARE_END, 0}}));

    // The next share's clock starts from zero.
    Start();
    Tick(CShareScreenWnd::kTimerClock);
    EXPECT_EQ(TimeText(), L"00:00:01");
}

// There is no floating chat window yet: relayed lines end here, freed once.
TEST_F(ShareScreenWndTest, RelayedChatLinesWithoutAChatWindowAreFreed)
{
    Start();
    auto* text = new std::wstring(L"a system line");
    auto* message = new ChatMessageRecord;
    message->m_text = L"hello";
    wintest::Watch(text);
    wintest::Watch(message);
    ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_SYSTEM_TEXT, 0, reinterpret_cast<LPARAM>(text)));
    ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_CHAT_MESSAGE, 0, reinterpret_cast<LPARAM>(message)));
    ASSERT_TRUE(uitest::PumpUntil([&] { return wintest::Deletes(text) > 0 && wintest::Deletes(message) > 0; }, 3000));
    uitest::PumpUntil([] { return false; }, 20);
    EXPECT_EQ(wintest::Deletes(text), 1);
    EXPECT_EQ(wintest::Deletes(message), 1);

    // Other commands are not the frame's and are left alone.
    EXPECT_EQ(SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_SWAP_SCREEN, 0), 0);
    EXPECT_TRUE(IsWindowVisible(m_hwnd));
}

// The frame over a coloured window: the window shows through the inside, the
// frame's border and strip stay. The layer draws each window by itself, so
// the picture is put together here as the screen would show it.
TEST_F(ShareScreenWndTest, TheWindowBelowShowsThroughTheFrame)
{
    m_main.colour = kAmber;
    InvalidateRect(m_main.GetHWND(), nullptr, TRUE);
    UpdateWindow(m_main.GetHWND());
    Start();
    UpdateWindow(m_hwnd);
    MoveWindow(m_hwnd, 120, 80, 810, 632, TRUE);
    UpdateWindow(m_hwnd);

    RECT below, frame;
    GetWindowRect(m_main.GetHWND(), &below);
    GetWindowRect(m_hwnd, &frame);
    const uitest::Picture back = uitest::Grab(m_main.GetHWND());
    const uitest::Picture front = uitest::Grab(m_hwnd);
    ASSERT_EQ(back.width, below.right - below.left);
    ASSERT_EQ(front.width, frame.right - frame.left);

    // Source-over of the frame's premultiplied pixels on the window below.
    uitest::Picture screen = back;
    for (int y = 0; y < front.height; ++y) {
        for (int x = 0; x < front.width; ++x) {
            const int sx = x + frame.left - below.left, sy = y + frame.top - below.top;
            if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height)
                continue;
            const uint32_t f = front.argb[static_cast<size_t>(y) * front.width + x];
            uint32_t& b = screen.argb[static_cast<size_t>(sy) * screen.width + sx];
            const uint32_t a = f >> 24;
            uint32_t out = 0xFF000000;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t fc = (f >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
                out |= std::min<uint32_t>(255, fc + bc * (255 - a) / 255) << shift;
            }
            b = out;
        }
    }
    // Written through a layered window that shows exactly these pixels.
    CPictureWindow picture;
    ASSERT_TRUE(picture.Create(nullptr, L"picture", WS_POPUP, 0, 0, 0, screen.width, screen.height));
    ASSERT_TRUE(SetWindowExStyle(picture.GetHWND(), WS_EX_LAYERED));
    ASSERT_TRUE(UpdateLayeredWindowBits(picture.GetHWND(), 0, 0, screen.width, screen.height, screen.argb.data()));
    EXPECT_TRUE(platform::ui::SaveWindowPng(picture.GetHWND(), KIRAVO_TEST_OUTPUT "/ShareScreenOverWindow.png"));
    DestroyWindow(picture.GetHWND());

    // Points of the frame, in frame coordinates.
    const struct
    {
        const char* what;
        int x, y;
        uint32_t colour;
    } probes[] = {
        {"inside, middle", 405, 330, kAmber},
        {"inside, just in from the left border", 5, 300, kAmber},
        {"inside, just below the strip", 300, 27, kAmber},
        {"inside, bottom right corner", 804, 626, kAmber},
        {"left border", 2, 300, kAccent},
        {"bottom border", 400, 629, kAccent},
        {"strip", 300, 13, kAccent},
    };
    for (const auto& p : probes) {
        const uint32_t px = screen.At(p.x + frame.left - below.left, p.y + frame.top - below.top);
        EXPECT_TRUE(uitest::Near(px, p.colour, 2)) << p.what << ": " << std::hex << px;
    }
}

} // namespace
