// The video window: the library's size notice relayed to the parent by its
// low word, and the white picture with the loading text at its origin.
#include "client/windows/VideoWnd.h"
#include "client/windows/WindowMessages.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

// The parent: records the size notices posted to it; a flush posted after an
// action shows that everything before it has arrived.
class CSizeParent : public CWindowWnd
{
public:
    static constexpr UINT kFlush = WM_USER + 400;

    LPCTSTR GetWindowClassName() const override { return L"__KiravoVideoTestParent__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CLASSROOM_VIDEO_SIZE) {
            sizes.emplace_back(wParam, lParam);
            return 0;
        }
        if (msg == kFlush) {
            ++flushes;
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }

    std::vector<std::pair<WPARAM, LPARAM>> sizes;
    int flushes = 0;
};

class VideoWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_parent.Create(nullptr, L"parent", 0x10CF0000, 0, 0, 0, 400, 300));
        m_video = new CVideoWnd; // deletes itself with its window
        m_hwnd = m_video->CreateVideoWindow(m_parent.GetHWND(), L"VideoLive");
        ASSERT_NE(m_hwnd, nullptr);
    }
    void TearDown() override { DestroyWindow(m_parent.GetHWND()); }

    void Flush()
    {
        const int before = m_parent.flushes;
        PostMessageW(m_parent.GetHWND(), CSizeParent::kFlush, 0, 0);
        ASSERT_TRUE(uitest::PumpUntil([&] { return m_parent.flushes > before; }, 3000));
    }

    uitest::Watchdog m_watchdog{30};
    CSizeParent m_parent;
    CVideoWnd* m_video = nullptr;
    HWND m_hwnd = nullptr;
};

TEST_F(VideoWndTest, SizeNoticeIsRelayedByItsLowWord)
{
    EXPECT_EQ(GetWindowTextW(m_hwnd), L"VideoLive");
    EXPECT_EQ(GetClassNameW(m_hwnd), L"__KiravoVideoWnd__");
    EXPECT_EQ(GetParent(m_hwnd), m_parent.GetHWND());
    const LPARAM size = MAKELPARAM(640, 480);
    struct Case
    {
        WPARAM code;
        bool relayed;
    } cases[] = {
        {0x00000001, true},
        {0x00010001, true}, // only the low word is the code
        {0x00000000, false},
        {0x00000002, false},
        {0x00010000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_parent.sizes.clear();
        SendMessageW(m_hwnd, WM_CLASSROOM_AV_NOTIFY, c.code, size);
        Flush();
        if (c.relayed)
            EXPECT_EQ(m_parent.sizes, (std::vector<std::pair<WPARAM, LPARAM>>{{0, size}}));
        else
            EXPECT_TRUE(m_parent.sizes.empty());
    }
}

TEST_F(VideoWndTest, LoadingTextStartsLeftOfAndAboveTheCentre)
{
    EXPECT_EQ(CVideoWnd::LoadingTextOrigin(200, 150).x, 65);
    EXPECT_EQ(CVideoWnd::LoadingTextOrigin(200, 150).y, 60);

    MoveWindow(m_hwnd, 0, 0, 200, 150, TRUE);
    UpdateWindow(m_hwnd);
    uitest::Picture p = uitest::Grab(m_hwnd);
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 150);
    for (POINT pt : {POINT{1, 1}, POINT{198, 1}, POINT{1, 148}, POINT{198, 148}, POINT{100, 100}})
        EXPECT_TRUE(uitest::Near(p.At(pt.x, pt.y), kWhite)) << pt.x << "," << pt.y;
    // The text's ink lies right of and below its origin, on one line.
    EXPECT_GT(uitest::CountInk(uitest::InkOf(p, RECT{65, 60, 200, 76}, kWhite)), 60);
    EXPECT_EQ(uitest::CountInk(uitest::InkOf(p, RECT{0, 0, 65, 150}, kWhite)), 0);
    EXPECT_EQ(uitest::CountInk(uitest::InkOf(p, RECT{0, 0, 200, 60}, kWhite)), 0);
    EXPECT_EQ(uitest::CountInk(uitest::InkOf(p, RECT{0, 78, 200, 150}, kWhite)), 0);
    EXPECT_TRUE(platform::ui::SaveWindowPng(m_hwnd, KIRAVO_TEST_OUTPUT "/VideoWnd_loading.png"));
}

} // namespace
