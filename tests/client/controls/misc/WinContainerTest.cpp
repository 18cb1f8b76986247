// The hosted window container: fitting maths, following moves and
// visibility, forgetting the content size, closing the window it hosts.
#include "MiscTestSupport.h"

#include "client/controls/WinContainerUI.h"
#include "client/core/LogFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace DuiLib;

size_t CountLogLines(const std::string& needle)
{
    std::ifstream in(std::filesystem::path(CLogFile::GetInstance().GetPath()));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(WinContainerFit, ContentIsFittedByAspectOrCentredAtItsOwnSize)
{
    const struct
    {
        RECT control;
        uint32_t w, h;
        bool keep;
        RECT expected;
    } cases[] = {
        {{0, 0, 400, 400}, 320, 240, true, {0, 50, 400, 350}},     // taller control: bands above and below
        {{0, 0, 400, 400}, 320, 240, false, {40, 80, 360, 320}},   // own size, centred
        {{10, 20, 410, 220}, 320, 240, true, {77, 20, 343, 220}},  // wider control: 266 wide, centred
        {{0, 0, 200, 150}, 320, 240, true, {0, 0, 200, 150}},      // same ratio: the whole control
        {{0, 0, 200, 150}, 320, 240, false, {0, 0, 200, 150}},     // bigger content takes the control
        {{0, 0, 300, 100}, 200, 240, false, {50, 0, 250, 100}},    // only the width is smaller
        {{0, 0, 400, 400}, 0, 240, true, {0, 0, 400, 400}},        // no content size
    };
    for (const auto& c : cases) {
        RECT r = CWinContainerUI::FitRect(c.control, c.w, c.h, c.keep);
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.w << "x" << c.h << " keep " << c.keep;
    }
}

// A child window to host; it closes itself on WM_CLOSE.
class HostedWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoHostedTest__"; }
};

class WinContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hwnd = misctest::Open(m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
        m_box = m_wnd.Find<CWinContainerUI>(L"box");
        m_area = m_wnd.Find<CVerticalLayoutUI>(L"area");
        ASSERT_NE(m_box, nullptr);
        ASSERT_NE(m_area, nullptr);
        m_child = m_hosted.Create(m_hwnd, L"hosted", WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, 10);
        ASSERT_NE(m_child, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(m_child))
            DestroyWindow(m_child);
        DestroyWindow(m_hwnd);
    }
    // The hosted window's rectangle in the host's client coordinates.
    std::vector<int> ChildRect()
    {
        RECT rc;
        GetWindowRect(m_child, &rc);
        POINT origin{0, 0};
        ClientToScreen(m_hwnd, &origin);
        return {rc.left - origin.x, rc.top - origin.y, rc.right - origin.x, rc.bottom - origin.y};
    }

    uitest::Watchdog m_watchdog{30};
    misctest::SkinWindow m_wnd{L"<VerticalLayout><VerticalLayout name=\"area\" height=\"400\">"
                               L"<WinContainer name=\"box\" width=\"400\" height=\"400\" /></VerticalLayout>"
                               L"<Control /></VerticalLayout>",
                               400, 450};
    HostedWindow m_hosted;
    HWND m_hwnd = nullptr;
    HWND m_child = nullptr;
    CWinContainerUI* m_box = nullptr;
    CVerticalLayoutUI* m_area = nullptr;
};

TEST_F(WinContainerTest, HostedWindowFollowsMovesKeepsAspectAndEachMoveSendsPoschange)
{
    EXPECT_STREQ(m_box->GetClass(), L"WinContainerUI");
    EXPECT_EQ(m_box->GetInterface(L"WinContainer"), m_box);
    m_box->SetWindow(m_child);
    EXPECT_EQ(ChildRect(), (std::vector<int>{0, 0, 400, 400}));

    m_box->SetContentSize(320, 240);
    m_wnd.notes.clear();
    m_box->SetPos(RECT{0, 0, 400, 400});
    EXPECT_EQ(ChildRect(), (std::vector<int>{0, 50, 400, 350}));
    EXPECT_EQ(m_wnd.NoteTexts(), (std::vector<std::wstring>{L"poschange:box"}));

    m_box->SetKeepAspect(false);
    EXPECT_FALSE(m_box->IsKeepAspect());
    EXPECT_EQ(ChildRect(), (std::vector<int>{40, 80, 360, 320}));
    m_box->SetPos(RECT{10, 10, 410, 410});
    EXPECT_EQ(ChildRect(), (std::vector<int>{50, 90, 370, 330}));

    // The same window again keeps what is known; a new one forgets it.
    m_box->SetWindow(m_child);
    EXPECT_EQ(m_box->GetContentWidth(), 320u);
    EXPECT_FALSE(m_box->IsKeepAspect());
    HostedWindow other;
    HWND second = other.Create(m_hwnd, L"other", WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, 10);
    m_box->SetWindow(second);
    EXPECT_EQ(m_box->GetContentWidth(), 0u);
    EXPECT_EQ(m_box->GetContentHeight(), 0u);
    EXPECT_TRUE(m_box->IsKeepAspect());
    // Without a content size the flag stays as it was.
    m_box->SetKeepAspect(false);
    EXPECT_TRUE(m_box->IsKeepAspect());
    m_box->SetWindow(nullptr);
    DestroyWindow(second);
}

TEST_F(WinContainerTest, HidingTheLayoutHidesTheHostedWindowAndAStaleHandleIsLeftAlone)
{
    m_box->SetWindow(m_child);
    ASSERT_TRUE(IsWindowVisible(m_child));
    m_area->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(m_child));
    m_area->SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(m_child));
    m_box->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(m_child));
    // A hidden container keeps its window hidden when its layout comes back,
    // and a shown one inside a hidden layout does not show it.
    m_area->SetVisible(false);
    m_area->SetVisible(true);
    EXPECT_FALSE(IsWindowVisible(m_child));
    m_area->SetVisible(false);
    m_box->SetVisible(true);
    EXPECT_FALSE(IsWindowVisible(m_child));
    m_area->SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(m_child));

    DestroyWindow(m_child);
    const std::string line = "Error : Win Container(box) Set Visible, but embed window is invalid";
    size_t before = CountLogLines(line);
    m_box->SetVisible(true); // logs; never touches the dead handle
    EXPECT_EQ(CountLogLines(line), before + 1);
    m_box->SetPos(RECT{0, 0, 200, 200});
    m_box->SetKeepAspect(true);
    EXPECT_TRUE(m_box->IsVisible());
}

TEST_F(WinContainerTest, DestroyingTheContainerClosesTheHostedWindow)
{
    m_box->SetWindow(m_child);
    m_area->Remove(m_box);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !IsWindow(m_child); }, 5000));
}

} // namespace
