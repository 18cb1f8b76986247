// The microphone queue window opened from the teacher's queue button: its
// place just above the button, five rows shown of a longer queue, the three
// lists filled in turn, an empty queue closing it, losing the focus closing
// it, and each row's button going back to the room as a role change.
#include "tests/client/windows/MainWndFixture.h"

#include "client/controls/MicElementUI.h"
#include "client/controls/MicListUI.h"
#include "client/windows/MicSeqWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIScrollBar.h"

namespace {

using namespace wintest;
using RoleSends = std::vector<std::pair<uint32_t, uint8_t>>;

class MicSeqWndTest : public MainWndTest
{
protected:
    void SetUp() override
    {
        MainWndTest::SetUp();
        Join(3, 2, 1); // the teacher, in class, applications allowed
    }
    // The room: the teacher and the queue given as (user id, role).
    void Room(const std::vector<std::pair<uint32_t, uint8_t>>& queue)
    {
        auto* list = new ParticipantList;
        list->push_back(std::make_unique<ParticipantRecord>(Person(kSelf, 3, L"self")));
        for (const auto& [id, role] : queue)
            list->push_back(std::make_unique<ParticipantRecord>(Person(id, role, (L"学生" + std::to_wstring(id)).c_str())));
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(list)));
    }
    HWND QueueHwnd() { return FindWindowW(CMicSeqWnd::kClassName, nullptr); }
    CMicSeqWnd* Queue() { return dynamic_cast<CMicSeqWnd*>(platform::ui::WindowFromHandle(QueueHwnd())); }
    CMicListUI* List(int n)
    {
        std::wstring name = L"MicSeqList0" + std::to_wstring(n);
        return dynamic_cast<CMicListUI*>(Queue()->GetPaintManager()->FindControl(name.c_str()));
    }
    DuiLib::CTabLayoutUI* Pages()
    {
        return dynamic_cast<DuiLib::CTabLayoutUI*>(Queue()->GetPaintManager()->FindControl(L"mainui"));
    }
    void OpenFromTheButton()
    {
        m_wnd->GetPaintManager()->SendNotify(Find(L"MicListBtn"), L"click");
        ASSERT_NE(QueueHwnd(), nullptr);
    }
    void PostQueue(std::vector<ParticipantRecord> queue)
    {
        auto* copy = new std::vector<ParticipantRecord>(std::move(queue));
        ASSERT_TRUE(PostMessageW(QueueHwnd(), WM_CLASSROOM_MIC_QUEUE, 0, reinterpret_cast<LPARAM>(copy)));
    }
    RoleSends TakeSent()
    {
        std::lock_guard guard(m_log.lock);
        RoleSends sent;
        sent.swap(m_log.roleChanges);
        return sent;
    }
};

TEST_F(MicSeqWndTest, ALongQueueShowsFiveRowsAboveItsButtonAndScrolls)
{
    Room({{20, 130}, {21, 130}, {22, 131}, {23, 2}, {24, 130}, {25, 133}, {26, 130}});
    // Opened by a real click on the queue button.
    UpdateWindow(m_hwnd);
    uitest::Click(m_hwnd, Find(L"MicListBtn"));
    ASSERT_TRUE(uitest::PumpUntil([&] { return QueueHwnd() != nullptr; }, 3000));
    EXPECT_TRUE(IsWindowVisible(QueueHwnd()));
    EXPECT_EQ(List(0)->GetCount(), 7);
    EXPECT_EQ(Pages()->GetCurSel(), 0);
    RECT client{};
    GetClientRect(QueueHwnd(), &client);
    EXPECT_EQ(client.bottom, 132);
    // Its lower-left corner 4 pixels above the button's upper-left one.
    const RECT& btn = Find(L"MicListBtn")->GetPos();
    POINT corner{btn.left, btn.top};
    ClientToScreen(m_hwnd, &corner);
    RECT rc{};
    GetWindowRect(QueueHwnd(), &rc);
    EXPECT_EQ(rc.left, corner.x);
    EXPECT_EQ(rc.bottom, corner.y - 4);
    // The list lays its rows out on the loop; a busy machine takes longer.
    auto barShown = [this] {
        DuiLib::CScrollBarUI* bar = List(0)->GetVerticalScrollBar();
        return bar && bar->IsVisible();
    };
    EXPECT_TRUE(uitest::PumpUntil(barShown, 3000));
    ASSERT_TRUE(platform::ui::SaveWindowPng(QueueHwnd(), KIRAVO_TEST_OUTPUT "/MicSeqWnd.png"));
    // The first row's button in the accent colour, its white label inside it.
    uitest::Picture picture = uitest::Grab(QueueHwnd());
    auto* row = dynamic_cast<CMicElementUI*>(List(0)->GetItemAt(0));
    ASSERT_NE(row, nullptr);
    const RECT button = row->GetButtonRect();
    ASSERT_GT(button.right, button.left);
    EXPECT_TRUE(uitest::Near(picture.At(button.left + 4, (button.top + button.bottom) / 2), 0xFF2563EB));
    EXPECT_GT(uitest::CountInk(uitest::InkOf(picture, button, 0xFF2563EB)), 10);
    // The names start at the row's left, the Chinese ones drawn with real glyphs.
    RECT name = row->GetNameRect();
    EXPECT_GT(uitest::CountInk(uitest::InkOf(picture, name, 0xFFFFFFFF)), 40);

    // A shorter queue: the window shrinks towards its button, its lower edge kept.
    const int fills = Queue()->GetFillCount();
    PostQueue({Person(40, 130, L"p")});
    ASSERT_TRUE(uitest::PumpUntil([&] { return Queue()->GetFillCount() == fills + 1; }, 3000));
    RECT after{};
    GetWindowRect(QueueHwnd(), &after);
    EXPECT_EQ(after.bottom, rc.bottom);
    EXPECT_EQ(after.bottom - after.top, 28);
}

TEST_F(MicSeqWndTest, UpdatesTakeTheListsInTurnAndAnEmptyQueueClosesTheWindow)
{
    Room({{20, 130}, {21, 131}});
    OpenFromTheButton();
    struct Step
    {
        size_t rows;
        int page;
        int height;
    };
    const Step kSteps[] = {{1, 1, 28}, {3, 2, 80}, {6, 0, 132}};
    for (const Step& s : kSteps) {
        std::vector<ParticipantRecord> queue;
        for (size_t i = 0; i < s.rows; ++i)
            queue.push_back(Person(40 + static_cast<uint32_t>(i), 130, L"p"));
        const int fills = Queue()->GetFillCount();
        PostQueue(queue);
        ASSERT_TRUE(uitest::PumpUntil([&] { return Queue()->GetFillCount() == fills + 1; }, 3000));
        EXPECT_EQ(Pages()->GetCurSel(), s.page) << s.rows;
        EXPECT_EQ(List(s.page)->GetCount(), static_cast<int>(s.rows));
        RECT client{};
        GetClientRect(QueueHwnd(), &client);
        EXPECT_EQ(client.bottom, s.height) << s.rows;
    }
    EXPECT_EQ(Queue()->GetFillCount(), 4);
    HWND hwnd = QueueHwnd();
    PostQueue({});
    EXPECT_TRUE(uitest::PumpUntil([&] { return !IsWindow(hwnd); }, 3000));
}

TEST_F(MicSeqWndTest, EachRowsButtonGoesToTheRoomAsARoleChange)
{
    // One invited user and one speaker leave a conversation slot for an invitation.
    Room({{20, 130}, {21, 131}, {22, 133}});
    OpenFromTheButton();
    uitest::Grab(QueueHwnd()); // painted: the rows know their buttons
    struct Case
    {
        int row;
        RoleSends sent;
    };
    // An applicant is invited; an invitation is taken back and a speaker stopped.
    const Case kCases[] = {{0, {{20, 131}}}, {1, {{21, 1}}}, {2, {{22, 1}}}};
    for (const Case& c : kCases) {
        auto* row = dynamic_cast<CMicElementUI*>(List(0)->GetItemAt(c.row));
        ASSERT_NE(row, nullptr);
        const RECT& b = row->GetButtonRect();
        ASSERT_GT(b.right, b.left);
        const int x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
        platform::ui::InjectMouse(QueueHwnd(), 3, false, x, y);
        platform::ui::InjectMouse(QueueHwnd(), 0, false, x, y);
        platform::ui::InjectMouse(QueueHwnd(), 1, false, x, y);
        RoleSends sent;
        EXPECT_TRUE(uitest::PumpUntil([&] {
            RoleSends more = TakeSent();
            sent.insert(sent.end(), more.begin(), more.end());
            return !sent.empty();
        }, 3000)) << c.row;
        EXPECT_EQ(sent, c.sent) << c.row;
    }
    // A click on a name decides nothing.
    auto* row = dynamic_cast<CMicElementUI*>(List(0)->GetItemAt(0));
    const RECT& n = row->GetNameRect();
    platform::ui::InjectMouse(QueueHwnd(), 0, false, n.left + 2, (n.top + n.bottom) / 2);
    platform::ui::InjectMouse(QueueHwnd(), 1, false, n.left + 2, (n.top + n.bottom) / 2);
    uitest::PumpUntil([] { return false; }, 60);
    EXPECT_EQ(TakeSent(), RoleSends{});
}

TEST_F(MicSeqWndTest, TheWindowClosesWhenItLosesTheFocus)
{
    Room({{20, 130}});
    OpenFromTheButton();
    HWND hwnd = QueueHwnd();
    SetFocus(hwnd);
    SetFocus(m_hwnd);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !IsWindow(hwnd); }, 3000));
    // Opened again, once at a time.
    OpenFromTheButton();
    HWND again = QueueHwnd();
    OpenFromTheButton();
    EXPECT_FALSE(IsWindow(again));
    EXPECT_TRUE(IsWindow(QueueHwnd()));
}

} // namespace
