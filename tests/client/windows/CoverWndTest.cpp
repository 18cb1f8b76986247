// The cover windows: clicks on the preview cover and the vice-screen cover
// become sub-codes for their windows, the lock and the selection, the marks
// they draw under the mouse, and the picture read once per cover.
#include "client/core/SessionContext.h"
#include "client/windows/PreviewCoverWnd.h"
#include "client/windows/ViceScreenCoverWnd.h"
#include "client/windows/WindowMessages.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/PostRecorder.h"
#include "tests/client/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Posts = wintest::CPostRecorder::Posts;

void Move(HWND hwnd, int x, int y)
{
    platform::ui::InjectMouse(hwnd, 3, false, x, y);
}

void Click(HWND hwnd, int x, int y)
{
    Move(hwnd, x, y);
    platform::ui::InjectMouse(hwnd, 0, false, x, y);
    platform::ui::InjectMouse(hwnd, 1, false, x, y);
}

void Leave(HWND hwnd)
{
    SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
}

uint32_t PixelOf(const CTransparentCoverWnd& cover, int x, int y)
{
    const std::vector<uint32_t>& pixels = cover.GetComposed();
    return pixels.empty() ? 0 : pixels[static_cast<size_t>(y) * cover.GetImageWidth() + x];
}

std::string OutputPath(const char* name)
{
    return std::string(KIRAVO_TEST_OUTPUT) + "/" + name;
}

class CoverWndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uitest::UseSourceSkins(); }

    void SetUp() override
    {
        wintest::UseEnglish();
        ASSERT_TRUE(m_owner.Create(nullptr, L"owner", 0x10CF0000, 0, 100, 100, 400, 300));
    }
    void TearDown() override
    {
        for (HWND hwnd : m_covers) {
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        }
        DestroyWindow(m_owner.GetHWND());
    }

    CPreviewCoverWnd* MakePreview()
    {
        auto* cover = new CPreviewCoverWnd; // deletes itself with its window
        HWND hwnd = cover->CreateCover(m_owner.GetHWND(), 120, 120, 120, 90);
        EXPECT_NE(hwnd, nullptr);
        cover->SetNotifyWindow(m_owner.GetHWND());
        m_covers.push_back(hwnd);
        return cover;
    }
    CViceScreenCoverWnd* MakeVice()
    {
        auto* cover = new CViceScreenCoverWnd;
        HWND hwnd = cover->CreateCover(m_owner.GetHWND(), 140, 110, 240, 160);
        EXPECT_NE(hwnd, nullptr);
        m_covers.push_back(hwnd);
        return cover;
    }

    uitest::Watchdog m_watchdog{60};
    wintest::CPostRecorder m_owner{WM_CLASSROOM_COMMAND};
    std::vector<HWND> m_covers;
};

TEST_F(CoverWndTest, PreviewCoverClicksBecomeSelectAndClose)
{
    CPreviewCoverWnd* cover = MakePreview();
    HWND hwnd = cover->GetHWND();
    ASSERT_EQ(cover->GetImageWidth(), 120);
    ASSERT_EQ(cover->GetImageHeight(), 90);
    // The boxes are known from the first picture on, before the mouse came.
    EXPECT_EQ(cover->GetSelectRect().left, 5);
    EXPECT_EQ(cover->GetCloseRect().left, 102);

    struct Step
    {
        const char* what;
        int lock;   // -1 leave, 0 unlock, 1 lock before the click
        POINT at;
        Posts posts;
        uint32_t selected;
    } steps[] = {
        {"a click on the picture selects", -1, {60, 50}, {{UI_ITEM_SELECT, 1}}, CPreviewCoverWnd::kSelected},
        {"a second click posts nothing", -1, {60, 50}, {}, CPreviewCoverWnd::kSelected},
        {"the close box of a selected cover hands its state over", -1, {110, 10}, {{UI_ITEM_CLOSE, 0}},
         CPreviewCoverWnd::kSelected},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Click(hwnd, s.at.x, s.at.y);
        Posts posts = m_owner.Take();
        if (!s.posts.empty() && s.posts[0].first == UI_ITEM_CLOSE) {
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_EQ(posts[0].first, static_cast<WPARAM>(UI_ITEM_CLOSE));
            EXPECT_TRUE(posts[0].second & CPreviewCoverWnd::kSelected);
        } else {
            EXPECT_EQ(posts, s.posts);
        }
        EXPECT_EQ(cover->GetState() & CPreviewCoverWnd::kSelected, s.selected);
    }

    // Deselecting is silent; selecting in silence posts nothing either.
    cover->SetSelected(false, true);
    cover->SetSelected(true, true);
    EXPECT_TRUE(m_owner.Take().empty());
    EXPECT_TRUE(cover->GetState() & CPreviewCoverWnd::kSelected);
    cover->SetSelected(false, false);
    EXPECT_FALSE(cover->GetState() & CPreviewCoverWnd::kSelected);
    cover->SetSelected(true, false);
    EXPECT_EQ(m_owner.Take(), (Posts{{UI_ITEM_SELECT, 1}}));
    cover->SetSelected(false, true);

    // Locked (while uploading): no selection, but the close box still closes.
    cover->SetLocked(true);
    cover->Redraw();
    Click(hwnd, 60, 50);
    cover->SetSelected(true, false);
    EXPECT_TRUE(m_owner.Take().empty());
    EXPECT_FALSE(cover->GetState() & CPreviewCoverWnd::kSelected);
    Click(hwnd, 110, 10);
    Posts posts = m_owner.Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, static_cast<WPARAM>(UI_ITEM_CLOSE));
    EXPECT_FALSE(posts[0].second & CPreviewCoverWnd::kSelected);
}

TEST_F(CoverWndTest, PreviewCoverMarksFollowTheMouseWithoutReadingThePictureAgain)
{
    CPreviewCoverWnd* cover = MakePreview();
    HWND hwnd = cover->GetHWND();
    // The palette's colours: accent for the lit marks, red for closing.
    const uint32_t accent = 0xFF2563EB;
    const uint32_t danger = 0xFFDC2626;
    const uint32_t border = 0xFFD5DAE1;
    const uint32_t grey = 0xFF5B6472;
    // Away: a 1-pixel border, the grey select box, no close box.
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 0, 45), border));
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 6, 15), grey));
    EXPECT_EQ(PixelOf(*cover, 2, 45) >> 24, 1u); // the see-through inside
    EXPECT_EQ(PixelOf(*cover, 114, 16) >> 24, 1u);

    Move(hwnd, 60, 50);
    EXPECT_TRUE(cover->GetState() & CPreviewCoverWnd::kMouseInside);
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 2, 45), accent)); // the 3-pixel border
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 114, 16), grey));

    Move(hwnd, 110, 10);
    EXPECT_TRUE(cover->GetState() & CPreviewCoverWnd::kOverSecond);
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 114, 16), danger));
    Move(hwnd, 10, 10);
    EXPECT_TRUE(cover->GetState() & CPreviewCoverWnd::kOverFirst);
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 6, 15), accent));
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, OutputPath("PreviewCover_hover.png")));

    Leave(hwnd);
    EXPECT_FALSE(cover->GetState() & (CPreviewCoverWnd::kMouseInside | CPreviewCoverWnd::kOverFirst));
    EXPECT_EQ(PixelOf(*cover, 114, 16) >> 24, 1u);
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 2, 45), 0xFF000000, 2) || (PixelOf(*cover, 2, 45) >> 24) == 1);

    // A selected cover does not light its select box; one lit before the
    // click that selects stays lit while the mouse stays on it.
    cover->SetSelected(true, true);
    Move(hwnd, 10, 10);
    EXPECT_FALSE(cover->GetState() & CPreviewCoverWnd::kOverFirst);
    Leave(hwnd);
    cover->SetSelected(false, true);
    Move(hwnd, 10, 10);
    ASSERT_TRUE(cover->GetState() & CPreviewCoverWnd::kOverFirst);
    Click(hwnd, 11, 11);
    EXPECT_EQ(m_owner.Take(), (Posts{{UI_ITEM_SELECT, 1}}));
    EXPECT_TRUE(cover->GetState() & CPreviewCoverWnd::kOverFirst);
    Leave(hwnd);
    cover->SetSelected(false, true);

    for (int i = 0; i < 50; ++i)
        Move(hwnd, 20 + i, 30 + i % 40);
    EXPECT_EQ(cover->GetImageReads(), 1);
}

TEST_F(CoverWndTest, ViceCoverButtonsPostToTheParentOnceHovered)
{
    CViceScreenCoverWnd* cover = MakeVice();
    HWND hwnd = cover->GetHWND();
    ASSERT_EQ(cover->GetImageWidth(), 240);
    // Before the mouse has moved over it there are no buttons to hit.
    for (int x : {30, 200}) {
        platform::ui::InjectMouse(hwnd, 0, false, x, 144);
        platform::ui::InjectMouse(hwnd, 1, false, x, 144);
    }
    EXPECT_TRUE(m_owner.Take().empty());

    Move(hwnd, 100, 60);
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 120, 145), 0xFF1F2937)); // the bar, in the caption's colour
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 0, 60), 0xFFD5DAE1));    // the border
    struct Case
    {
        const char* what;
        POINT at;
        Posts posts;
    } cases[] = {
        {"swap", {30, 144}, {{UI_SWAP_SCREEN, 0}}},
        {"close the camera", {200, 144}, {{UI_CLOSE_VIDEO, 0}}},
        {"the bar between them", {120, 144}, {}},
        {"above the bar", {120, 60}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Click(hwnd, c.at.x, c.at.y);
        EXPECT_EQ(m_owner.Take(), c.posts);
    }
    Move(hwnd, 30, 144);
    EXPECT_TRUE(cover->GetState() & CViceScreenCoverWnd::kOverFirst);
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, OutputPath("ViceScreenCover_hover.png")));
    // The swap label lights under the mouse as a caption button does; the
    // other stays on the bar; both in the caption's light text.
    int lit = 0;
    int text = 0;
    for (int y = 135; y < 153; ++y) {
        for (int x = 10; x < 70; ++x)
            lit += uitest::Near(PixelOf(*cover, x, y), 0xFF3A424F, 6) ? 1 : 0;
        for (int x = 180; x < 230; ++x)
            text += uitest::Near(PixelOf(*cover, x, y), 0xFFF3F4F6, 40) ? 1 : 0;
    }
    EXPECT_GT(lit, 200);
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 7, 144), 0xFF3A424F, 6));   // the lit label's edge
    EXPECT_TRUE(uitest::Near(PixelOf(*cover, 177, 144), 0xFF1F2937, 6)); // the other's: plain bar
    EXPECT_GT(text, 10);
    Leave(hwnd);
    EXPECT_EQ(PixelOf(*cover, 120, 145) >> 24, 1u);
    EXPECT_EQ(cover->GetImageReads(), 1);
}

} // namespace
