// CMicListUI and CMicElementUI: filling, texts per role, the button's states
// and colours, and the queued "micstatechanged" with the user and role by value.
#include "ListsTestWindow.h"

#include "client/controls/MicElementUI.h"
#include "client/controls/MicListUI.h"
#include "client/core/LanguageTable.h"
#include "client/core/SessionContext.h"
#include "platform/ui/UIRender.h"

namespace {

using namespace DuiLib;

// The user name is made from the id, so a person without a nick name is still recognisable: id 9
// becomes "user9".
ParticipantRecord Person(uint32_t userId, uint8_t role, const wchar_t* nick)
{
    ParticipantRecord r;
    r.m_userId = userId;
    r.m_role = role;
    r.m_userName = L"user" + std::to_wstring(userId);
    r.m_nickName = nick;
    return r;
}

const wchar_t kSkin[] = L"<Window size=\"300,200\"><VerticalLayout>"
                        L"<MicList name=\"mics\" height=\"150\" itembkcolor=\"#FFFFFFFF\" itemtextcolor=\"#FF000000\" "
                        L"itemselectedbkcolor=\"#FF3366CC\" />"
                        L"<Control /></VerticalLayout></Window>";

// Each test starts with three painted rows, one for each role the button treats differently: 130
// applicant, 131 invited and 2.
class MicListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hwnd = liststest::Open(m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
        m_list = static_cast<CMicListUI*>(m_wnd.Find(L"mics"));
        ASSERT_NE(m_list, nullptr);
        ASSERT_EQ(m_list->Fill({Person(7, 130, L"Applicant"), Person(8, 131, L"Invited"), Person(9, 2, L"")}), 3);
        UpdateWindow(m_hwnd);
        // Notifications that arrived while the window was being opened are dropped, so the tests
        // see only what they cause themselves.
        m_wnd.notes.clear();
    }
    void TearDown() override { DestroyWindow(m_hwnd); }
    CMicElementUI* Row(int i) { return static_cast<CMicElementUI*>(m_list->GetItemAt(i)->GetInterface(L"MicElement")); }
    // The position is read anew on each call, because filling the list again or changing a label
    // can move the button.
    POINT ButtonCentre(int i)
    {
        const RECT& rc = Row(i)->GetButtonRect();
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    uint32_t Pixel(POINT pt) { return platform::ui::GetWindowPixel(m_hwnd, pt.x, pt.y); }

    uitest::Watchdog m_watchdog{30};
    liststest::SkinWindow m_wnd{kSkin};
    HWND m_hwnd = nullptr;
    CMicListUI* m_list = nullptr;
};

TEST_F(MicListTest, FillMakesOneRowPerRecordNamedByDisplayOrUserName)
{
    EXPECT_STREQ(m_list->GetClass(), L"MicListUI");
    EXPECT_EQ(m_list->GetInterface(L"MicList"), m_list);
    EXPECT_STREQ(Row(0)->GetClass(), L"MicElementUI");
    EXPECT_EQ(Row(0)->GetText(), L"Applicant");
    EXPECT_EQ(Row(2)->GetText(), L"user9"); // no display name
    EXPECT_EQ(Row(1)->GetRecord().m_userId, 8u);
    EXPECT_EQ(Row(1)->GetFixedHeight(), 26);
    EXPECT_EQ(Row(1)->GetPos().bottom - Row(1)->GetPos().top, 26);
    // Button: 20 high, 10 pixels inside the right edge, centred, at least 30 wide.
    const RECT& row = Row(0)->GetPos();
    const RECT& button = Row(0)->GetButtonRect();
    EXPECT_EQ(button.right, row.right - 10);
    EXPECT_GE(button.right - button.left, 30);
    EXPECT_EQ(button.bottom - button.top, 20);
    // The row is 26 high and the button 20, which leaves (26 - 20) / 2 = 3 pixels above it.
    EXPECT_EQ(button.top, row.top + 3);
    EXPECT_EQ(Row(0)->GetNameRect().left, row.left + 10);
    // Filling replaces the earlier rows, so an empty queue clears the list.
    EXPECT_EQ(m_list->Fill({}), 0);
    EXPECT_EQ(m_list->GetCount(), 0);
}

TEST_F(MicListTest, TooltipIsTheNameOnlyOverTheName)
{
    const RECT& name = Row(0)->GetNameRect();
    liststest::MoveTo(m_hwnd, POINT{name.left + 2, (name.top + name.bottom) / 2});
    EXPECT_EQ(Row(0)->GetToolTip(), L"Applicant");
    // Both points are in the same row, so the tooltip has to change while the pointer moves within
    // one control.
    liststest::MoveTo(m_hwnd, ButtonCentre(0));
    EXPECT_EQ(Row(0)->GetToolTip(), L"");
}

// Giving the microphone is the accent button, taking it back the plain one.
TEST_F(MicListTest, ButtonShowsNormalPushedAndHotColoursOfThePalette)
{
    struct Case
    {
        int row;
        // The colours are for the button at rest, held down, and with the pointer over it, in that
        // order; the loop passes through them in the same order.
        uint32_t normal, pushed, hot;
    };
    const Case kCases[] = {
        {0, 0xFF2563EB, 0xFF1E40AF, 0xFF1D4ED8}, // "Speak": accent
        {1, 0xFFFFFFFF, 0xFFE4E8EE, 0xFFF3F5F8}, // "Cancel": plain
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.row);
        const POINT centre = ButtonCentre(c.row);
        // Left of the label, inside the rounded corners.
        const POINT fill{Row(c.row)->GetButtonRect().left + 4, centre.y};
        UpdateWindow(m_hwnd);
        EXPECT_TRUE(uitest::Near(Pixel(fill), c.normal, 2));
        liststest::MoveTo(m_hwnd, centre);
        // The second argument is the mouse action: 0 presses, 1 releases and 3 moves. The button
        // is held here so that the pushed colour can be read before the release.
        platform::ui::InjectMouse(m_hwnd, 0, false, centre.x, centre.y);
        EXPECT_EQ(Row(c.row)->GetButtonColor(), c.pushed);
        UpdateWindow(m_hwnd);
        EXPECT_TRUE(uitest::Near(Pixel(fill), c.pushed, 2));
        // After the release the pointer is still on the button, so it turns hot and not normal.
        // Only moving away brings back the first colour.
        platform::ui::InjectMouse(m_hwnd, 1, false, centre.x, centre.y);
        EXPECT_EQ(Row(c.row)->GetButtonColor(), c.hot);
        liststest::MoveTo(m_hwnd, POINT{centre.x - 80, centre.y});
        EXPECT_EQ(Row(c.row)->GetButtonColor(), c.normal);
        // The state bits are checked too, since a matching colour alone would not show that both
        // flags are gone.
        EXPECT_EQ(Row(c.row)->GetButtonState() & (UISTATE_HOT | UISTATE_PUSHED), 0u);
    }
}

// Each language's "Speak" and "Cancel" fit their buttons with room on both sides.
TEST_F(MicListTest, ButtonLabelsFitInEveryLanguage)
{
    // This is the session's shared table, replaced in place for each language. The loop ends with
    // type 0, which therefore remains loaded when the test is over.
    CLanguageTable* language = CSessionContext::GetInstance()->GetLanguage();
    for (int type : {1, 2, 3, 4, 5, 0}) {
        *language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
        language->SetType(type);
        language->Load();
        SCOPED_TRACE(type);
        // The list is not told that the texts have changed, so it is repainted before the button
        // rectangles are read.
        m_list->Invalidate();
        UpdateWindow(m_hwnd);
        for (int row = 0; row < 3; ++row) {
            const std::wstring label = Row(row)->GetButtonText();
            ASSERT_FALSE(label.empty());
            const SIZE need = CRenderEngine::GetTextSize(nullptr, m_wnd.GetPaintManager(), label,
                                                         m_list->GetListInfo()->nFont, DT_SINGLELINE);
            const RECT& b = Row(row)->GetButtonRect();
            // The extra 12 pixels leave 6 on each side of a centred label: a text 40 wide needs a
            // button at least 52 wide.
            EXPECT_GE(b.right - b.left, need.cx + 12) << row;
            EXPECT_GE(b.bottom - b.top, need.cy) << row;
        }
    }
}

TEST_F(MicListTest, TheButtonShowsTheHandCursorAndTheRestOfTheRowTheArrow)
{
    const POINT centre = ButtonCentre(0);
    liststest::MoveTo(m_hwnd, centre);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    // 60 pixels to the left of the centre is outside the button but still in the same row.
    liststest::MoveTo(m_hwnd, POINT{centre.x - 60, centre.y});
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(MicListTest, PressesAreQueuedWithUserAndRoleByValueAndTheNameDoesNotSelect)
{
    // Each row: the row pressed, wParam (1 give, 0 take back), the role carried.
    const struct
    {
        int row;
        WPARAM give;
        uint8_t role;
        uint32_t userId;
    } presses[] = {{0, 1, 130, 7}, {1, 0, 131, 8}, {2, 0, 2, 9}};
    for (const auto& p : presses)
        liststest::ClickAt(m_hwnd, ButtonCentre(p.row));
    EXPECT_TRUE(m_wnd.notes.empty()); // queued, not yet delivered
    // The queue is refilled before the notes arrive: they need nothing of the old rows.
    m_list->Fill({Person(20, 1, L"Other")});
    // The notes arrive only when messages are pumped. Waiting stops at the third one, and the
    // exact count is checked afterwards.
    ASSERT_TRUE(uitest::PumpUntil([&]() { return m_wnd.notes.size() >= 3; }, 5000));
    ASSERT_EQ(m_wnd.notes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // SkinWindow records the type, the sender's name and wParam, so giving the microphone
        // reads "micstatechanged:mics:1".
        EXPECT_EQ(m_wnd.notes[i], L"micstatechanged:mics:" + std::to_wstring(presses[i].give));
        // The user and the role are unpacked from lParam itself. The rows that were pressed no
        // longer exist at this point, so a pointer to one of them would be invalid.
        EXPECT_EQ(MicStateUserId(m_wnd.params[i]), presses[i].userId);
        EXPECT_EQ(MicStateRole(m_wnd.params[i]), presses[i].role);
    }

    // A role outside the queue sends nothing; a press on the name selects nothing.
    m_wnd.notes.clear();
    // Painted first, because the list was refilled and the new row's button and name rectangles
    // are read next.
    UpdateWindow(m_hwnd);
    liststest::ClickAt(m_hwnd, ButtonCentre(0));
    const RECT& name = Row(0)->GetNameRect();
    liststest::ClickAt(m_hwnd, POINT{name.left + 2, (name.top + name.bottom) / 2});
    // The condition is never true, so this pumps for the full 50 milliseconds and gives an
    // unwanted note time to arrive.
    uitest::PumpUntil([]() { return false; }, 50);
    EXPECT_TRUE(m_wnd.notes.empty());
    EXPECT_EQ(m_list->GetCurSel(), -1);
}

TEST_F(MicListTest, ButtonAndStatusTextsFollowTheRole)
{
    // Without any language table the English texts are used.
    CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kClosed);
    // Role 130 is offered the microphone and has no status, 131 can be cancelled and shows that it
    // is connecting, and 2 can be cancelled without a status.
    EXPECT_EQ(Row(0)->GetButtonText(), L"Speak");
    EXPECT_EQ(Row(0)->GetStatusText(), L"");
    EXPECT_EQ(Row(1)->GetButtonText(), L"Cancel");
    EXPECT_EQ(Row(1)->GetStatusText(), L"[Connecting]");
    EXPECT_EQ(Row(2)->GetButtonText(), L"Cancel");
    EXPECT_EQ(Row(2)->GetStatusText(), L"");
    // The status sits left of the button: the name ends before it.
    UpdateWindow(m_hwnd);
    EXPECT_LT(Row(1)->GetNameRect().right, Row(0)->GetNameRect().right);
    // Without a status text the name ends a fixed 30 pixels before the button; row 1 gives up
    // further width for its status.
    EXPECT_EQ(Row(0)->GetNameRect().right, Row(0)->GetButtonRect().left - 30);
}

} // namespace
