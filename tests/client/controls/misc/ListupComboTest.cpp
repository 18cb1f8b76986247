// The upward-opening combo box: where its list opens, its keys, and Escape
// in the open list.
#include "MiscTestSupport.h"

#include "client/controls/KRListupComboUI.h"

namespace {

using namespace DuiLib;

std::vector<int> Rect4(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

TEST(ListupComboPlacement, OpensAboveTheBoxAndFallsBelowOnlyWithoutRoomOnItsScreen)
{
    const RECT screen{0, 0, 1920, 1040};
    const RECT lowerScreen{0, 1080, 1920, 2120}; // a second screen under the first
    const struct
    {
        const char* what;
        RECT box;
        SIZE drop;
        int itemsHeight;
        POINT origin;
        RECT workArea;
        std::vector<int> expected;
        bool below;
    } cases[] = {
        // Three items of 20 pixels with room for 200: 70 high, ending 6 above the box.
        {"above", {100, 500, 180, 524}, {0, 200}, 60, {0, 0}, screen, {100, 424, 180, 494}, false},
        {"capped by the drop height", {100, 500, 180, 524}, {0, 50}, 60, {0, 0}, screen, {100, 444, 180, 494}, false},
        {"in screen coordinates", {100, 500, 180, 524}, {0, 200}, 60, {300, 40}, screen, {400, 464, 480, 534}, false},
        // A drop box wider than the box is centred over it.
        {"wider list centred", {100, 500, 180, 524}, {120, 200}, 60, {0, 0}, screen, {80, 424, 200, 494}, false},
        {"narrower list keeps its width", {100, 500, 180, 524}, {40, 200}, 60, {0, 0}, screen, {100, 424, 140, 494},
         false},
        // Near the top of the screen: below the box, without the gap.
        {"below", {100, 30, 180, 54}, {0, 200}, 60, {0, 0}, screen, {100, 54, 180, 124}, true},
        // The screen that holds the box decides, not the primary one.
        {"second screen top", {100, 30, 180, 54}, {0, 200}, 60, {0, 1080}, lowerScreen, {100, 1134, 180, 1204}, true},
        {"second screen room", {100, 500, 180, 524}, {0, 200}, 60, {0, 1080}, lowerScreen, {100, 1504, 180, 1574},
         false},
        // No room above, and the screen ends below before the list does: the
        // list stops at the screen's bottom edge.
        {"below, cut at the bottom", {100, 30, 180, 54}, {0, 200}, 190, {0, 0}, {0, 0, 1920, 200},
         {100, 54, 180, 200}, true},
        // Less room below than above: above, from the screen's top edge.
        {"above, cut at the top", {100, 120, 180, 144}, {0, 200}, 190, {0, 0}, {0, 0, 1920, 200},
         {100, 0, 180, 114}, false},
        {"below fits exactly", {100, 30, 180, 54}, {0, 200}, 60, {0, 0}, {0, 0, 1920, 124}, {100, 54, 180, 124}, true},
    };
    for (const auto& c : cases) {
        bool below = !c.below;
        RECT rc = CKRListupComboUI::PlaceDropRect(c.box, c.drop, c.itemsHeight, c.origin, c.workArea, &below);
        EXPECT_EQ(Rect4(rc), c.expected) << c.what;
        EXPECT_EQ(below, c.below) << c.what;
    }
}

class ListupComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hwnd = misctest::Open(m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
        m_combo = m_wnd.Find<CKRListupComboUI>(L"combo");
        ASSERT_NE(m_combo, nullptr);
        m_wnd.notes.clear();
    }
    void TearDown() override { DestroyWindow(m_hwnd); }
    bool Key(wchar_t vk)
    {
        TEventUI event = misctest::MakeEvent(m_combo, UIEVENT_KEYDOWN, vk);
        m_combo->DoEvent(event);
        return true;
    }

    uitest::Watchdog m_watchdog{30};
    misctest::SkinWindow m_wnd{L"<VerticalLayout bkcolor=\"#FFFFFFFF\"><Control />"
                               L"<KRListupCombo name=\"combo\" height=\"24\" width=\"80\" dropboxsize=\"0,200\" "
                               L"itemheight=\"20\">"
                               L"<ListLabelElement name=\"s\" text=\"Small\" height=\"20\" />"
                               L"<ListLabelElement name=\"m\" text=\"Medium\" height=\"20\" enabled=\"false\" />"
                               L"<ListLabelElement name=\"l\" text=\"Large\" height=\"20\" /></KRListupCombo>"
                               L"</VerticalLayout>",
                               300, 300};
    HWND m_hwnd = nullptr;
    CKRListupComboUI* m_combo = nullptr;
};

TEST_F(ListupComboTest, ClickOpensTheListAboveTheBoxWithDropdown)
{
    EXPECT_STREQ(m_combo->GetClass(), L"KRListupComboUI");
    EXPECT_EQ(m_combo->GetInterface(L"KRListupCombo"), m_combo);
    uitest::Click(m_hwnd, m_combo);
    CComboWnd* drop = m_combo->GetDropWindow();
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(GetClassNameW(drop->GetHWND()), L"__KiravoListUpComboWnd");
    EXPECT_EQ(m_wnd.NoteTexts().front(), L"dropdown:combo");
    RECT box = m_combo->GetPos();
    POINT top{box.left, box.top};
    ClientToScreen(m_hwnd, &top);
    RECT rc;
    GetWindowRect(drop->GetHWND(), &rc);
    EXPECT_EQ(rc.bottom, top.y - 6);
    EXPECT_EQ(rc.bottom - rc.top, 70);
    EXPECT_EQ(rc.left, top.x);
    // A second activation keeps the one list.
    EXPECT_TRUE(m_combo->Activate());
    EXPECT_EQ(m_combo->GetDropWindow(), drop);
    DestroyWindow(drop->GetHWND());
    EXPECT_EQ(m_combo->GetDropWindow(), nullptr);
}

TEST_F(ListupComboTest, TheBoxPaintsNoTextOfItsOwn)
{
    m_combo->SelectItem(2, false, false);
    InvalidateRect(m_hwnd, nullptr, FALSE);
    UpdateWindow(m_hwnd);
    EXPECT_EQ(misctest::CountNear(m_hwnd, m_combo->GetPos(), 0xFF000000, 100), 0);
    EXPECT_EQ(m_combo->GetText(), L"Large");
}

TEST_F(ListupComboTest, KeysSkipItemsThatCannotBeChosen)
{
    m_combo->SelectItem(0, false, false);
    Key(0x28); // Down over the disabled "Medium"
    EXPECT_EQ(m_combo->GetCurSel(), 2);
    Key(0x28);
    EXPECT_EQ(m_combo->GetCurSel(), 2);
    Key(0x26); // Up
    EXPECT_EQ(m_combo->GetCurSel(), 0);
    Key(0x23); // End
    EXPECT_EQ(m_combo->GetCurSel(), 2);
    Key(0x24); // Home
    EXPECT_EQ(m_combo->GetCurSel(), 0);
    Key(0x22); // Page Down
    EXPECT_EQ(m_combo->GetCurSel(), 2);
    EXPECT_EQ(m_combo->GetDropWindow(), nullptr);
    Key(0x73); // F4 opens the list
    ASSERT_NE(m_combo->GetDropWindow(), nullptr);
    DestroyWindow(m_combo->GetDropWindow()->GetHWND());
}

TEST_F(ListupComboTest, EscapeInTheOpenListRestoresThePreviousChoice)
{
    m_combo->SelectItem(0, false, false);
    ASSERT_TRUE(m_combo->Activate());
    HWND drop = m_combo->GetDropWindow()->GetHWND();
    SendMessageW(drop, WM_KEYDOWN, 0x28, 0);
    EXPECT_EQ(m_combo->GetCurSel(), 2);
    SendMessageW(drop, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(m_combo->GetCurSel(), 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return m_combo->GetDropWindow() == nullptr; }, 5000));
    // Return keeps the new choice.
    ASSERT_TRUE(m_combo->Activate());
    drop = m_combo->GetDropWindow()->GetHWND();
    SendMessageW(drop, WM_KEYDOWN, 0x28, 0);
    SendMessageW(drop, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return m_combo->GetDropWindow() == nullptr; }, 5000));
    EXPECT_EQ(m_combo->GetCurSel(), 2);
    // The items are back in the box.
    EXPECT_EQ(m_combo->GetItemAt(0)->GetParent(), m_combo);
}

} // namespace
