// The video window: the library's size notice relayed to the parent by its
// low word, and the white picture with the loading text at its origin.
#include "client/windows/VideoWnd.h"
#include "client/windows/WindowMessages.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/PostRecorder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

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

    void Flush() { ASSERT_TRUE(m_parent.Flush()); }

    uitest::Watchdog m_watchdog{30};
    wintest::CPostRecorder m_parent{WM_CLASSROOM_VIDEO_SIZE}; // records the size notices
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
        m_parent.posts.clear();
        SendMessageW(m_hwnd, WM_CLASSROOM_AV_NOTIFY, c.code, size);
        Flush();
        if (c.relayed)
            EXPECT_EQ(m_parent.posts, (std::vector<std::pair<WPARAM, LPARAM>>{{0, size}}));
        else
            EXPECT_TRUE(m_parent.posts.empty());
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
