// The popup menus: the placement formula, the option menu on the main window
// (its choices posted back, the settings window opened once), and the
// participant menu that a roster row opens: its speaking page by role and its
// choices reaching the main window through the row.
#include "client/controls/BubbleMenu.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/StudentListMenu.h"
#include "client/windows/OptionMenu.h"
#include "client/windows/SettingWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIContainer.h"
#include "tests/client/windows/MainWndFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace wintest;

TEST(BubbleMenuPlacement, CentredBelowTheAnchorButNeverLeftOfTheOwner)
{
    const RECT owner{100, 50, 900, 650};
    const struct
    {
        const char* what;
        POINT anchor;
        SIZE size;
        POINT origin;
    } cases[] = {
        {"in the middle", {400, 40}, {184, 162}, {100 + 400 - 92, 90}},
        {"near the left edge", {60, 200}, {184, 86}, {100, 250}},
        {"exactly half the width", {92, 0}, {184, 86}, {100, 50}},
        {"odd width", {50, 10}, {101, 20}, {100, 60}},
        {"past the right edge stays where the formula puts it", {800, 10}, {184, 86}, {808, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const POINT p = CBubbleMenu::PopupOrigin(c.anchor, c.size, owner);
        EXPECT_EQ(p.x, c.origin.x);
        EXPECT_EQ(p.y, c.origin.y);
    }
}

class MenusTest : public MainWndTest
{
protected:
    DuiLib::CPaintManagerUI* MenuManager(HWND menu)
    {
        auto* wnd = dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(menu));
        return wnd ? wnd->GetPaintManager() : nullptr;
    }
    // Clicks the named control of a menu through the menu window's input.
    void ClickIn(HWND menu, const wchar_t* name)
    {
        DuiLib::CPaintManagerUI* pm = MenuManager(menu);
        ASSERT_NE(pm, nullptr);
        DuiLib::CControlUI* control = pm->FindControl(name);
        ASSERT_NE(control, nullptr);
        UpdateWindow(menu);
        uitest::Click(menu, control);
    }
    bool Gone(HWND hwnd)
    {
        return uitest::PumpUntil([hwnd] { return !IsWindow(hwnd); }, 3000);
    }
    CStudentListElement* RowOf(uint32_t id)
    {
        auto* roster = dynamic_cast<CStudentList*>(Find(L"StudentList"));
        for (int i = 0; roster && i < roster->GetCount(); ++i) {
            auto* row = dynamic_cast<CStudentListElement*>(roster->GetItemAt(i));
            if (row && row->GetParticipant()->m_userId == id)
                return row;
        }
        return nullptr;
    }
    // A teacher's session with the main window shown and a roster of these users.
    void TeacherWithRoster(std::initializer_list<ParticipantRecord> people)
    {
        Join(3, 1, 3);
        auto* users = new ParticipantList;
        for (const ParticipantRecord& r : people)
            users->push_back(std::make_unique<ParticipantRecord>(r));
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(users)));
        // Speakers turn the left part to the conversations; the roster page again.
        static_cast<DuiLib::COptionUI*>(Find(L"PersonnelOp"))->Selected(true);
        ShowWindow(m_hwnd, SW_SHOW);
        MoveWindow(m_hwnd, 40, 30, 1024, 640, TRUE);
        UpdateWindow(m_hwnd);
    }
    // Releases the mouse over the row, as a click ends: the row opens its menu.
    HWND OpenRowMenu(uint32_t id, POINT* at = nullptr)
    {
        CStudentListElement* row = RowOf(id);
        EXPECT_NE(row, nullptr);
        if (!row)
            return nullptr;
        UpdateWindow(m_hwnd);
        const POINT pt = uitest::CenterOf(row);
        platform::ui::InjectMouse(m_hwnd, 3, false, pt.x, pt.y);
        platform::ui::InjectMouse(m_hwnd, 0, false, pt.x, pt.y);
        platform::ui::InjectMouse(m_hwnd, 1, false, pt.x, pt.y);
        if (at)
            *at = POINT{pt.x, row->GetPos().bottom};
        EXPECT_EQ(FindWindowW(CStudentListMenu::kClassName, nullptr), row->GetMenuWindow());
        return row->GetMenuWindow();
    }
};

TEST_F(MenusTest, TheOptionMenuPostsItsChoicesAndOpensTheSettingsWindowOnce)
{
    Join(3, 1, 3);
    ShowWindow(m_hwnd, SW_SHOW);
    MoveWindow(m_hwnd, 40, 30, 1024, 640, TRUE);
    UpdateWindow(m_hwnd);
    // Quit (3) closes the main window and is tested with the other ways of
    // closing; settings (1) is taken below.
    const struct
    {
        const wchar_t* button;
        WPARAM code;
    } choices[] = {{L"ChatRecordBtn", 2}, {L"AboutBtn", 4}, {L"SettingBtn", 1}};
    for (const auto& c : choices) {
        SCOPED_TRACE(std::string(c.button, c.button + wcslen(c.button)));
        EXPECT_EQ(COptionMenu::CodeFor(c.button), c.code);
        uitest::Click(m_hwnd, Find(L"OptionBtn"));
        HWND menu = FindWindowW(COptionMenu::kClassName, nullptr);
        ASSERT_NE(menu, nullptr);
        // Below the button's middle, on top, with black as its colour key.
        RECT main{}, rc{};
        GetWindowRect(m_hwnd, &main);
        GetWindowRect(menu, &rc);
        const RECT& button = Find(L"OptionBtn")->GetPos();
        EXPECT_EQ(rc.left, main.left + std::max<LONG>((button.left + button.right) / 2 - 92, 0));
        EXPECT_EQ(rc.top, main.top + button.bottom);
        EXPECT_EQ(rc.right - rc.left, 184);
        EXPECT_EQ(GetWindowExStyle(menu) & (WS_EX_LAYERED | WS_EX_TOPMOST), WS_EX_LAYERED | WS_EX_TOPMOST);
        EXPECT_EQ(GetWindow(menu, GW_OWNER), m_hwnd);
        DuiLib::CPaintManagerUI* pm = MenuManager(menu);
        if (c.code == 2) {
            UpdateWindow(menu);
            ASSERT_TRUE(platform::ui::SaveWindowPng(menu, std::string(KIRAVO_TEST_OUTPUT) + "/OptionMenu.png"));
            // White rows in a 1-pixel border; no black, the colour key, anywhere.
            uitest::Picture shot = uitest::Grab(menu);
            const RECT about = pm->FindControl(L"AboutBtn")->GetPos();
            EXPECT_TRUE(uitest::Near(shot.At(about.right - 6, about.top + 4), 0xFFFFFFFF));
            EXPECT_TRUE(uitest::Near(shot.At(0, about.top), 0xFFD5DAE1));
            EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, about, 0xFFFFFFFF)), 0);
            int black = 0;
            for (uint32_t px : shot.argb)
                black += uitest::Near(px, 0xFF000000, 0) ? 1 : 0;
            EXPECT_EQ(black, 0);
        }
        // A click beside the choices leaves it open.
        const RECT root = pm->GetRoot()->GetPos();
        platform::ui::InjectMouse(menu, 0, false, root.left + 4, root.top + 2);
        platform::ui::InjectMouse(menu, 1, false, root.left + 4, root.top + 2);
        uitest::PumpUntil([] { return false; }, 50);
        ASSERT_TRUE(IsWindow(menu));
        ClickIn(menu, c.button);
        EXPECT_TRUE(Gone(menu));
    }
    // The choice "settings" reached the main window, which opened the window.
    HWND settings = nullptr;
    ASSERT_TRUE(uitest::PumpUntil([&] { return (settings = FindWindowW(CSettingWnd::kClassName, nullptr)) != nullptr; }, 3000));
    EXPECT_EQ(GetWindow(settings, GW_OWNER), m_hwnd);
    EXPECT_TRUE(IsWindowVisible(settings));
    // Asked again while it is open: no second window (and no second Sonvia handle).
    const int creates = Sonvia().creates;
    const int closes = Sonvia().closes;
    EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, 1, 0));
    EXPECT_EQ(FindWindowW(CSettingWnd::kClassName, nullptr), settings);
    EXPECT_EQ(Sonvia().creates, creates);
    // A code beyond the menu's four is left to default processing.
    EXPECT_FALSE(m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, 5, 0));
    // Its own handle goes with it.
    DestroyWindow(settings);
    EXPECT_EQ(Sonvia().closes, closes + 1);
}

TEST_F(MenusTest, AMenuThatLosesTheFocusClosesWithoutAChoice)
{
    TeacherWithRoster({Person(60, 1, L"pupil")});
    uitest::Click(m_hwnd, Find(L"OptionBtn"));
    HWND option = FindWindowW(COptionMenu::kClassName, nullptr);
    ASSERT_NE(option, nullptr);
    SetFocus(m_hwnd);
    EXPECT_TRUE(Gone(option));
    // A click on the main window takes the focus too.
    uitest::Click(m_hwnd, Find(L"OptionBtn"));
    option = FindWindowW(COptionMenu::kClassName, nullptr);
    ASSERT_NE(option, nullptr);
    uitest::Click(m_hwnd, Find(L"SearchStudentBtn"));
    EXPECT_TRUE(Gone(option));
    HWND participant = OpenRowMenu(60);
    ASSERT_NE(participant, nullptr);
    SetFocus(m_hwnd);
    EXPECT_TRUE(Gone(participant));
    std::lock_guard guard(m_log.lock);
    EXPECT_TRUE(m_log.roleChanges.empty());
    EXPECT_TRUE(m_log.kicks.empty());
}

TEST_F(MenusTest, TheParticipantMenuShowsTheSpeakingChoiceByRoleAndItsChoicesReachTheRow)
{
    TeacherWithRoster({Person(60, 1, L"audience"), Person(61, 2, L"voice"), Person(62, 133, L"video"),
                       Person(63, 131, L"invited"), Person(64, 130, L"applying"), Person(65, 129, L"audience2")});
    // The speaking page: ending the turn for the invited and the speakers.
    const struct
    {
        uint32_t id;
        int speakPage;
    } pages[] = {{60, 0}, {61, 1}, {62, 1}, {63, 1}, {64, 0}, {65, 0}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.id);
        POINT anchor{};
        HWND menu = OpenRowMenu(p.id, &anchor);
        ASSERT_NE(menu, nullptr);
        auto* speakTab = dynamic_cast<DuiLib::CTabLayoutUI*>(MenuManager(menu)->FindControl(L"SpeakTab"));
        ASSERT_NE(speakTab, nullptr);
        EXPECT_EQ(speakTab->GetCurSel(), p.speakPage);
        // Under the point of release, owned by the main window.
        RECT main{}, rc{};
        GetWindowRect(m_hwnd, &main);
        GetWindowRect(menu, &rc);
        EXPECT_EQ(rc.left, main.left + std::max<LONG>(anchor.x - (rc.right - rc.left) / 2, 0));
        EXPECT_EQ(rc.top, main.top + anchor.y);
        EXPECT_EQ(GetWindow(menu, GW_OWNER), m_hwnd);
        if (p.id == 63) {
            UpdateWindow(menu);
            ASSERT_TRUE(platform::ui::SaveWindowPng(menu, std::string(KIRAVO_TEST_OUTPUT) + "/StudentListMenu_invited.png"));
        }
        SetFocus(m_hwnd);
        ASSERT_TRUE(Gone(menu));
    }
    // Each choice goes to the row's window as the row's notification, which
    // the main window carries out; the menu closes.
    const struct
    {
        uint32_t id;
        const wchar_t* button;
        bool box; // the main window refuses with a box
    } choices[] = {{63, L"CancelSpeakBtn", false}, {65, L"ThrowOutBtn", false},
                   // Two speakers and one invited user fill the three slots.
                   {60, L"InviteSpeakBtn", true}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.id);
        HWND menu = OpenRowMenu(c.id);
        ASSERT_NE(menu, nullptr);
        int boxes = 0;
        if (c.box)
            CloseNextBox(&boxes);
        ClickIn(menu, c.button);
        EXPECT_TRUE(Gone(menu));
        if (c.box) {
            EXPECT_TRUE(uitest::PumpUntil([&] { return boxes == 1; }, 3000));
        }
    }
    // A click on the menu that is no choice sends nothing and still closes it.
    HWND menu = OpenRowMenu(64);
    ASSERT_NE(menu, nullptr);
    DuiLib::CControlUI* root = MenuManager(menu)->GetRoot();
    MenuManager(menu)->SendNotify(root, L"click");
    EXPECT_TRUE(Gone(menu));
    std::lock_guard guard(m_log.lock);
    EXPECT_EQ(m_log.roleChanges, (std::vector<std::pair<uint32_t, uint8_t>>{{63, 1}}));
    EXPECT_EQ(m_log.kicks, std::vector<uint32_t>{65});
}

TEST(StudentListMenuChoices, EveryButtonHasItsNotification)
{
    const std::pair<const wchar_t*, const wchar_t*> table[] = {
        {L"SetAssistantBtn", L"SetAssistant"},     {L"UnsetAssistantBtn", L"UnsetAssistant"},
        {L"ForbidSpeakingBtn", L"ForbidSpeaking"}, {L"AllowSpeakingBtn", L"AllowSpeaking"},
        {L"ThrowOutBtn", L"ThrowOut"},             {L"ChangeTeacherBtn", L"ChangeTeacher"},
        {L"InviteSpeakBtn", L"InviteSpeak"},       {L"CancelSpeakBtn", L"CancelSpeak"},
        {L"SpeakTab", nullptr},                    {L"closebtn", nullptr},
    };
    for (const auto& [button, notification] : table) {
        const wchar_t* got = CStudentListMenu::NotificationFor(button);
        if (notification)
            EXPECT_STREQ(got, notification);
        else
            EXPECT_EQ(got, nullptr);
    }
}

} // namespace
