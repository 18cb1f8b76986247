// CPageCtrlUI: button numbering, choices by click and by the arrow buttons,
// "pageclick", and the tag factory.
#include "ListsTestWindow.h"

#include "client/controls/PageCtrlUI.h"

#include <memory>

namespace {

using namespace DuiLib;

// Two pagers share one window. "pager" has seven number buttons and both arrows, "small" has four
// and sets no arrow attributes. Each has a group name of its own, because options of one group in
// a window deselect each other. The "prev" text is written as an entity, since a raw less-than
// sign may not stand in an XML attribute value.
const wchar_t kSkin[] =
    L"<Window size=\"400,100\"><VerticalLayout>"
    L"<KRPageCtrl name=\"pager\" height=\"30\" maxpages=\"7\" frontattr=\"name='prev' width='30' text='&lt;'\" "
    L"backattr=\"name='next' width='30' text='&gt;'\" numattr=\"group='pages' width='30'\" />"
    L"<KRPageCtrl name=\"small\" height=\"30\" maxpages=\"4\" numattr=\"group='small' width='30'\" />"
    L"<Control /></VerticalLayout></Window>";

// The visible buttons as the user reads them, the selected one in brackets.
std::wstring Shown(CPageCtrlUI* pager)
{
    std::wstring text;
    for (int i = 0; i < pager->GetVisibleCount(); ++i) {
        COptionUI* b = pager->GetNumberButton(i);
        if (!text.empty())
            text += L' ';
        text += b->IsSelected() ? L"[" + b->GetText() + L"]" : b->GetText();
    }
    return text;
}

// Searches by text, so a page hidden behind an ellipsis gives null: with "1 … 4 [5] 6 … 20" page 6
// is found and page 10 is not. A button is a slot whose number changes with the layout, so look it
// up again after each choice.
COptionUI* ButtonOfPage(CPageCtrlUI* pager, int page)
{
    for (int i = 0; i < pager->GetVisibleCount(); ++i) {
        if (pager->GetNumberButton(i)->GetText() == std::to_wstring(page))
            return pager->GetNumberButton(i);
    }
    return nullptr;
}

class PageCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hwnd = liststest::Open(m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
        m_pager = static_cast<CPageCtrlUI*>(m_wnd.Find(L"pager"));
        ASSERT_NE(m_pager, nullptr);
        // Drops whatever was recorded while the window opened, so that PageClicks counts only what
        // the test itself causes.
        m_wnd.notes.clear();
    }
    // Runs before the members are destroyed, so the window is gone while m_wnd still exists.
    // m_pager must not be used after this.
    void TearDown() override { DestroyWindow(m_hwnd); }
    int PageClicks() const
    {
        // Compares the whole note text, so clicks reported for the "small" pager do not count.
        return static_cast<int>(std::count(m_wnd.notes.begin(), m_wnd.notes.end(), L"pageclick:pager:0"));
    }

    uitest::Watchdog m_watchdog{30};
    liststest::SkinWindow m_wnd{kSkin};
    HWND m_hwnd = nullptr;
    CPageCtrlUI* m_pager = nullptr;
};

TEST_F(PageCtrlTest, BuiltFromItsTagWithNothingSelectedBeforeTheTotalIsSet)
{
    EXPECT_STREQ(m_pager->GetClass(), L"PageCtrlUI");
    EXPECT_EQ(m_pager->GetInterface(L"PageCtrl"), m_pager);
    EXPECT_EQ(Shown(m_pager), L"1 2 3 4 5 6 7");
    // 0 means no page is chosen yet; real pages count from 1.
    EXPECT_EQ(m_pager->GetCurrentPage(), 0);
    EXPECT_EQ(m_pager->GetPrevButton()->GetName(), L"prev");
}

TEST(ListsControls, TheFactoryKnowsItsTagsInAnyCaseAndNothingElse)
{
    // Each row: a tag, the class string of what it builds (null: nothing).
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"KRListEx", L"ListExUI"},           {L"krlistex", L"ListExUI"},
        {L"KRPageCtrl", L"PageCtrlUI"},       {L"KRPAGECTRL", L"PageCtrlUI"},
        {L"KRStudentList", L"CKRStudentList"}, {L"krstudentlist", L"CKRStudentList"},
        {L"MicList", L"MicListUI"},           {L"miclist", L"MicListUI"},
        {L"PageCtrl", nullptr},               {L"List", nullptr},
        {L"", nullptr},                       {nullptr, nullptr},
    };
    for (const auto& [tag, cls] : cases) {
        // The new control has no parent to delete it, so the test owns it.
        std::unique_ptr<CControlUI> control(CreateListsControl(tag));
        if (!cls) {
            EXPECT_EQ(control, nullptr);
            continue;
        }
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->GetClass(), cls);
    }
}

TEST_F(PageCtrlTest, TwentyPagesInSevenButtonsFollowTheChosenPage)
{
    // Setting the total already chooses page 1 and sends one "pageclick", without any mouse input.
    ASSERT_TRUE(m_pager->SetTotalPages(20));
    EXPECT_EQ(Shown(m_pager), L"[1] 2 3 4 5 \u2026 20");
    EXPECT_EQ(PageClicks(), 1);

    // Each row: the page clicked, what the pager shows afterwards.
    struct Step
    {
        int page;
        const wchar_t* shown;
    };
    // The rows build on each other: each page must be visible in the row before, or ButtonOfPage
    // gives null. With 20 pages, page 4 still keeps the opening run 1 to 5, page 5 moves to the
    // middle form with one neighbour on each side, and page 20 shows the closing run 16 to 20.
    const Step steps[] = {
        {5, L"1 \u2026 4 [5] 6 \u2026 20"},
        {6, L"1 \u2026 5 [6] 7 \u2026 20"},
        {20, L"1 \u2026 16 17 18 19 [20]"},
        {1, L"[1] 2 3 4 5 \u2026 20"},
        {4, L"1 2 3 [4] 5 \u2026 20"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.page);
        m_wnd.notes.clear();
        COptionUI* button = ButtonOfPage(m_pager, step.page);
        ASSERT_NE(button, nullptr);
        uitest::Click(m_hwnd, button);
        EXPECT_EQ(Shown(m_pager), step.shown);
        EXPECT_EQ(m_pager->GetCurrentPage(), step.page);
        EXPECT_EQ(PageClicks(), 1);
    }
}

TEST_F(PageCtrlTest, ArrowsStepThePageAndTheEllipsisCannotBeChosen)
{
    m_pager->SetTotalPages(20);
    m_wnd.notes.clear();
    uitest::Click(m_hwnd, m_pager->GetNextButton());
    EXPECT_EQ(Shown(m_pager), L"1 [2] 3 4 5 \u2026 20"); // no renumbering
    EXPECT_EQ(m_pager->GetCurrentPage(), 2);
    uitest::Click(m_hwnd, m_pager->GetPrevButton());
    EXPECT_EQ(m_pager->GetCurrentPage(), 1);
    uitest::Click(m_hwnd, m_pager->GetPrevButton()); // nothing before page 1
    EXPECT_EQ(m_pager->GetCurrentPage(), 1);
    // Next (1 to 2) and the first prev (2 to 1) each send one; the prev on page 1 sends none.
    EXPECT_EQ(PageClicks(), 2);

    m_wnd.notes.clear();
    // In "[1] 2 3 4 5 … 20" the indexes 0 to 4 are pages 1 to 5, index 5 is the ellipsis and index
    // 6 is page 20.
    COptionUI* ellipsis = m_pager->GetNumberButton(5);
    ASSERT_EQ(ellipsis->GetText(), L"\u2026");
    EXPECT_FALSE(ellipsis->IsEnabled());
    uitest::Click(m_hwnd, ellipsis);
    // A direct call does not pass through the disabled button, so the pager itself has to refuse
    // the index.
    m_pager->ChooseButton(5);
    EXPECT_EQ(m_pager->GetCurrentPage(), 1);
    EXPECT_EQ(PageClicks(), 0);
}

TEST_F(PageCtrlTest, TotalChangesShowOnlyTheButtonsNeededAndGoBackToPageOne)
{
    m_pager->SetTotalPages(20);
    uitest::Click(m_hwnd, ButtonOfPage(m_pager, 5));
    m_wnd.notes.clear();

    // A total of zero is refused before anything changes: the page stays at 5 and no note goes
    // out.
    EXPECT_FALSE(m_pager->SetTotalPages(0));
    EXPECT_EQ(m_pager->GetCurrentPage(), 5);
    EXPECT_EQ(PageClicks(), 0);

    // The same total still goes back to page 1 and lays the buttons out again.
    EXPECT_TRUE(m_pager->SetTotalPages(20));
    EXPECT_EQ(Shown(m_pager), L"[1] 2 3 4 5 \u2026 20");
    EXPECT_EQ(m_pager->GetCurrentPage(), 1);
    EXPECT_EQ(PageClicks(), 1);

    EXPECT_TRUE(m_pager->SetTotalPages(3));
    // Lets the shorter row be laid out before a button is clicked at its new place.
    UpdateWindow(m_hwnd);
    EXPECT_EQ(m_pager->GetVisibleCount(), 3);
    EXPECT_EQ(Shown(m_pager), L"[1] 2 3");
    for (int i = 3; i < 7; ++i)
        EXPECT_FALSE(m_pager->GetNumberButton(i)->IsVisible());
    uitest::Click(m_hwnd, ButtonOfPage(m_pager, 3));
    EXPECT_EQ(Shown(m_pager), L"1 2 [3]");
    EXPECT_EQ(m_pager->GetCurrentPage(), 3);
}

TEST_F(PageCtrlTest, TooFewButtonsForEllipsesNeverSelectAnEllipsis)
{
    auto* small = static_cast<CPageCtrlUI*>(m_wnd.Find(L"small"));
    ASSERT_TRUE(small->SetTotalPages(10));
    EXPECT_EQ(Shown(small), L"[1] 2 3 4"); // no room for ellipses: a run of pages
    // Each row: the button index chosen, what the pager shows afterwards.
    struct Step
    {
        int index;
        int page;
        const wchar_t* shown;
    };
    // The chosen page goes to index 2 where the range allows: page 5 starts the run at 5 - 2 = 3,
    // giving "3 4 [5] 6". Page 2 would start it at 0, so the run stays at 1 and the page sits at
    // index 1.
    const Step steps[] = {
        {1, 2, L"1 [2] 3 4"},
        {3, 4, L"2 3 [4] 5"},
        {3, 5, L"3 4 [5] 6"},
        {0, 3, L"1 2 [3] 4"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        small->ChooseButton(step.index);
        EXPECT_EQ(Shown(small), step.shown);
        EXPECT_EQ(small->GetCurrentPage(), step.page);
    }
    // From page 3 the last button moves on one page at a time, so seven choices reach page 10. The
    // limit of 20 ends the loop if the pager gets stuck, and the checks below then fail.
    for (int i = 0; i < 20 && small->GetCurrentPage() != 10; ++i)
        small->ChooseButton(3);
    EXPECT_EQ(Shown(small), L"7 8 9 [10]");
    EXPECT_EQ(small->GetCurrentPage(), 10);
}

} // namespace
