// Lists and combo boxes: selection by click and by code, scrolling, and the
// combo's drop window.
#include "UiTestSupport.h"

#include <vector>

namespace {

using namespace DuiLib;

// Checks list and combo controls in a real window built from inline skin markup, driven by
// injected clicks and by direct calls. The window turns each notification into a short string, and
// the tests compare those strings and the controls' state with what they expect. The fixture opens
// a new window for each test and empties the notes first, so a test sees just what it caused
// itself. Where closing, layout or painting happens later, the tests pump messages until the
// result appears and only then read positions or pointers.
class ListWindow : public WindowImplBase
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoListTest__"; }
    void Notify(TNotifyUI& msg) override
    {
        // Focus changes would add entries to the exact note sequences compared below, and a note
        // without a sender has no name to record.
        if (msg.sType == L"setfocus" || msg.sType == L"killfocus" || !msg.pSender)
            return;
        // Format is type:sender:wParam, so selecting row 1 of the list gives "itemselect:list:1".
        notes.push_back(msg.sType + L":" + msg.pSender->GetName() + L":" + std::to_wstring(static_cast<int>(msg.wParam)));
    }
    CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    std::vector<std::wstring> notes;

protected:
    CDuiString GetSkinFolder() override { return L"skin\\"; }
    CDuiString GetSkinFile() override
    {
        // Twelve rows of height 20 need 240 in a list 100 high, so five fit and item11 can only be
        // seen after scrolling.
        std::wstring items;
        for (int i = 0; i < 12; ++i)
            items += L"<ListLabelElement name=\"item" + std::to_wstring(i) + L"\" text=\"Item " + std::to_wstring(i) + L"\" />";
        return L"<Window size=\"300,300\"><VerticalLayout>"
               L"<VerticalLayout height=\"100\"><List name=\"list\" height=\"100\" itemheight=\"20\" "
               L"itemselectedbkcolor=\"#FF3366CC\">" + items + L"</List></VerticalLayout>"
               L"<Combo name=\"combo\" height=\"24\" dropboxsize=\"0,80\" itemheight=\"20\">"
               L"<ListLabelElement name=\"c0\" text=\"Small\" /><ListLabelElement name=\"c1\" text=\"Medium\" />"
               L"<ListLabelElement name=\"c2\" text=\"Large\" /></Combo>"
               L"<Control /></VerticalLayout></Window>";
    }
};

class ListComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        m_hwnd = m_wnd.Create(nullptr, L"lists", WS_VISIBLE, 0);
        ASSERT_NE(m_hwnd, nullptr);
        UpdateWindow(m_hwnd);
        // Drops whatever creation and the first paint reported; the tests compare the whole
        // vector.
        m_wnd.notes.clear();
    }
    void TearDown() override { DestroyWindow(m_hwnd); }

    uitest::Watchdog m_watchdog{30};
    ListWindow m_wnd;
    HWND m_hwnd = nullptr;
};

TEST_F(ListComboTest, ClickSelectsWithItemclickThenItemselectAndCodeCanSelectQuietly)
{
    auto* list = static_cast<CListUI*>(m_wnd.Find(L"list"));
    uitest::Click(m_hwnd, m_wnd.Find(L"item1"));
    // The order matters: the row reports the click first, then the list reports the new index in
    // wParam.
    EXPECT_EQ(m_wnd.notes, (std::vector<std::wstring>{L"itemclick:item1:0", L"itemselect:list:1"}));
    EXPECT_EQ(list->GetCurSel(), 1);
    m_wnd.notes.clear();
    // With both flags false the selection changes without a note, whereas SelectItem(11) below
    // uses the defaults and does report.
    EXPECT_TRUE(list->SelectItem(2, false, false));
    EXPECT_TRUE(m_wnd.notes.empty());
    EXPECT_EQ(list->GetCurSel(), 2);
    auto item = [&](const wchar_t* n) { return static_cast<IListItemUI*>(m_wnd.Find(n)->GetInterface(L"ListItem")); };
    EXPECT_TRUE(item(L"item2")->IsSelected());
    EXPECT_FALSE(item(L"item1")->IsSelected());
    // A selection far down scrolls it into view.
    EXPECT_TRUE(list->SelectItem(11));
    EXPECT_GT(list->GetScrollPos().cy, 0);
    const RECT& rcItem = m_wnd.Find(L"item11")->GetPos();
    EXPECT_LE(rcItem.bottom, list->GetPos().bottom);
    EXPECT_GE(rcItem.top, list->GetPos().top);
    EXPECT_EQ(m_wnd.notes.back(), L"itemselect:list:11");
    // Removing the selected row clears the selection; the rest are indexed again.
    list->RemoveAt(11);
    EXPECT_EQ(list->GetCurSel(), -1);
    list->RemoveAt(0);
    // item5 moves from index 5 to 4 because row 0 before it is gone.
    EXPECT_EQ(item(L"item5")->GetIndex(), 4);
}

TEST_F(ListComboTest, ComboOpensItsDropListAndAChoiceThereSelectsAndCloses)
{
    auto* combo = static_cast<CComboUI*>(m_wnd.Find(L"combo"));
    EXPECT_TRUE(combo->SelectItem(0, false, false));
    EXPECT_TRUE(m_wnd.notes.empty());
    EXPECT_EQ(combo->GetText(), L"Small");

    uitest::Click(m_hwnd, combo);
    EXPECT_EQ(m_wnd.notes, (std::vector<std::wstring>{L"dropdown:combo:0"}));
    CComboWnd* drop = combo->GetDropWindow();
    ASSERT_NE(drop, nullptr);
    // Keep the handle, since the drop window object is gone after the choice and only the handle
    // can still be asked about.
    HWND dropHwnd = drop->GetHWND();
    EXPECT_TRUE(IsWindowVisible(dropHwnd));
    CControlUI* large = drop->GetPaintManager()->FindControl(L"c2");
    ASSERT_NE(large, nullptr); // the items are shown in the drop window
    UpdateWindow(dropHwnd);
    uitest::Click(dropHwnd, large);
    // The window may close after the click returns, so messages are pumped until the handle is
    // dead; drop must not be used from here on.
    ASSERT_TRUE(uitest::PumpUntil([&]() { return !IsWindow(dropHwnd); }, 5000));
    EXPECT_EQ(combo->GetDropWindow(), nullptr);
    EXPECT_EQ(m_wnd.notes.back(), L"itemselect:combo:2");
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetText(), L"Large");
    // The same pointer shows that the row itself moved between the windows and was not copied.
    EXPECT_EQ(m_wnd.Find(L"c2"), large); // the items are back in the combo box
    EXPECT_EQ(large->GetManager(), m_wnd.GetPaintManager());
}

// Records the area of every paint the layer asks the window for.
class PaintRecorder : public IMessageFilterUI
{
public:
    // The rectangle is copied during the call, and handled stays false so that the window still
    // does its normal painting.
    LRESULT MessageHandler(UINT msg, WPARAM, LPARAM lParam, bool& handled) override
    {
        if (msg == WM_PAINT && lParam)
            areas.push_back(*reinterpret_cast<const RECT*>(lParam));
        handled = false;
        return 0;
    }
    std::vector<RECT> areas;
};

// Shared edges count as inside, so a rectangle lies inside itself.
bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

TEST_F(ListComboTest, AListLaidOutWithinItselfPlacesANewRowAndRepaintsOnlyItsOwnArea)
{
    auto* list = static_cast<CListUI*>(m_wnd.Find(L"list"));
    PaintRecorder paints;
    m_wnd.GetPaintManager()->AddMessageFilter(&paints);
    RECT client;
    GetClientRect(m_hwnd, &client);
    const RECT listArea = list->GetPos();
    // By default a new row lays out and repaints the whole window; laid out
    // within itself, the list alone.
    for (bool within : {false, true}) {
        SCOPED_TRACE(within);
        list->SetLayoutWithin(within);
        // Taken before the add, so it is the row the new one must follow; in the second round it
        // is the row added in the first.
        CControlUI* last = list->GetItemAt(list->GetCount() - 1);
        // Cleared before the add, so the wait below ends on a paint that follows it.
        paints.areas.clear();
        auto* row = new CListLabelElementUI;
        row->SetText(L"Added");
        ASSERT_TRUE(list->Add(row));
        ASSERT_TRUE(uitest::PumpUntil([&]() { return !paints.areas.empty(); }, 5000));
        EXPECT_EQ(row->GetPos().top, last->GetPos().bottom);
        EXPECT_EQ(row->GetPos().bottom - row->GetPos().top, 20);
        int whole = 0;
        for (const RECT& area : paints.areas) {
            // The arguments are swapped compared with the check below: this counts paints that
            // cover the entire client area.
            whole += Inside(client, area) ? 1 : 0;
            if (within) {
                EXPECT_TRUE(Inside(area, listArea));
            }
        }
        // Expects at least one full-window paint in the default round and none when the list is
        // laid out within itself.
        EXPECT_EQ(whole > 0, !within);
    }
    // A list waiting for its layout that goes before the paint is forgotten
    // (its box, laid out within itself too, is laid out and painted alone).
    list->RemoveAt(0);
    auto* box = static_cast<CContainerUI*>(list->GetParent());
    box->SetLayoutWithin(true);
    ASSERT_TRUE(box->Remove(list));
    paints.areas.clear();
    ASSERT_TRUE(uitest::PumpUntil([&]() { return !paints.areas.empty(); }, 5000));
    EXPECT_EQ(box->GetCount(), 0);
    for (const RECT& area : paints.areas)
        EXPECT_TRUE(Inside(area, box->GetPos()));
    // The recorder is a local, so the manager must let go of it before the test returns.
    m_wnd.GetPaintManager()->RemoveMessageFilter(&paints);
}

TEST_F(ListComboTest, DestroyingTheWindowWithAnOpenDropListFreesEverythingOnce)
{
    auto* combo = static_cast<CComboUI*>(m_wnd.Find(L"combo"));
    uitest::Click(m_hwnd, combo);
    ASSERT_NE(combo->GetDropWindow(), nullptr);
    // Read before the destruction, as the combo goes with its window. At this point the rows are
    // shown in the drop window, so both windows are involved in the teardown.
    HWND dropHwnd = combo->GetDropWindow()->GetHWND();
    DestroyWindow(m_hwnd);
    EXPECT_FALSE(IsWindow(dropHwnd));
}

} // namespace
