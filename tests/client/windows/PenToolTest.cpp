// The pen tool on the main window: the lock box's arithmetic and its show
// and hide as the main screen changes, the lock reaching the document window,
// the colour and width choices going to the room as the 31-byte pen, and the
// pens the main window hands over (the stored one included).
#include "tests/client/windows/MainWndFixture.h"

#include "client/classroom/PaintEntries.h"
#include "client/controls/PaintControlUI.h"
#include "client/core/DrawRecords.h"
#include "client/core/ShareItemRecord.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/PenToolWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/RenderContext.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

using namespace wintest;
using Bytes = std::vector<uint8_t>;

// The pen as it goes out in command 818: entry kind 1, the user, colour index
// (1 to 5, 0 outside the table), width, style, sequence, zeros to 31 bytes.
Bytes PenBytes(uint8_t colourIndex, uint8_t width)
{
    Bytes b(31, 0);
    b[0] = 0x01;
    b[1] = kSelf;
    b[5] = colourIndex;
    b[6] = width;
    return b;
}

TEST(PenToolGeometry, TheLockBoxWidensOrNarrowsTheWindowAroundItsMiddle)
{
    struct Case
    {
        const char* what;
        RECT window;
        int box;
        bool show;
        RECT expected;
    };
    const Case kCases[] = {
        {"hidden: 40 narrower, 20 further right", {100, 10, 340, 54}, 40, false, {120, 10, 320, 54}},
        {"shown: 40 wider, 20 further left", {100, 10, 340, 54}, 40, true, {80, 10, 360, 54}},
        {"odd width hidden: the half rounds down", {100, 10, 340, 54}, 41, false, {120, 10, 319, 54}},
        {"odd width shown", {100, 10, 340, 54}, 41, true, {80, 10, 361, 54}},
        {"no box", {5, 0, 50, 20}, 0, false, {5, 0, 50, 20}},
    };
    for (const Case& c : kCases) {
        RECT rc = CPenToolWnd::LockBoxRect(c.window, c.box, c.show);
        EXPECT_EQ(rc.left, c.expected.left) << c.what;
        EXPECT_EQ(rc.top, c.expected.top) << c.what;
        EXPECT_EQ(rc.right, c.expected.right) << c.what;
        EXPECT_EQ(rc.bottom, c.expected.bottom) << c.what;
    }
}

class PenToolTest : public MainWndTest
{
protected:
    // The user's store lives as long as the process and keeps the pen an
    // earlier test chose: each test begins with the pen a new user has.
    void SetUp() override
    {
        MainWndTest::SetUp();
        StorePen(PenRecord{});
    }
    // The pen kept in the user's store from an earlier session (the store lives as long as the process).
    void StorePen(const PenRecord& pen)
    {
        ASSERT_TRUE(CSqliteMgr::GetInstance()->InitDB(kSelf));
        ASSERT_TRUE(CSqliteMgr::GetInstance()->SavePenInfo(pen));
    }
    HWND PenHwnd() { return m_wnd->GetPenToolWindow(); }
    CPenToolWnd* Pen() { return dynamic_cast<CPenToolWnd*>(platform::ui::WindowFromHandle(PenHwnd())); }
    DuiLib::CControlUI* PenControl(const wchar_t* name) { return Pen()->GetPaintManager()->FindControl(name); }
    DuiLib::CComboUI* Combo(const wchar_t* name) { return dynamic_cast<DuiLib::CComboUI*>(PenControl(name)); }
    // The pen tool's rectangle in the main window's client coordinates.
    RECT PenRect()
    {
        RECT rc{};
        GetWindowRect(PenHwnd(), &rc);
        POINT a{rc.left, rc.top}, b{rc.right, rc.bottom};
        ScreenToClient(m_hwnd, &a);
        ScreenToClient(m_hwnd, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }
    bool Share(ShareItemRecord* item)
    {
        return m_wnd->Dispatch(WM_CLASSROOM_SHARE_ITEM, 1, reinterpret_cast<LPARAM>(item));
    }
    std::vector<Bytes> Pens()
    {
        std::lock_guard guard(m_log.lock);
        std::vector<Bytes> out;
        for (const SentCommand& c : m_log.commands)
            if (c.type == 818 && c.payload.size() == 31 && c.payload[0] == 0x01)
                out.push_back(c.payload);
        return out;
    }
    // Waits until `n` pens went out in all, then a little longer to see that no more follow.
    std::vector<Bytes> PensAfter(size_t n)
    {
        EXPECT_TRUE(uitest::PumpUntil([&] { return Pens().size() >= n; }, 3000)) << n;
        uitest::PumpUntil([] { return false; }, 60);
        return Pens();
    }
    bool DocumentDrawingAllowed()
    {
        auto* doc = dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(m_wnd->GetDocLiveWindow()));
        auto* view = doc ? dynamic_cast<CPaintControlUI*>(doc->GetPaintManager()->FindControl(L"ImageView")) : nullptr;
        return view && view->IsDrawEnabled();
    }
    // The pen tool's look as the presenter sees it.
    void ExpectToolsEnabled(bool enabled, const std::string& what)
    {
        for (const wchar_t* name : {L"ColorCombo", L"PenSizeCombo", L"ClearAllBtn", L"TextCheck", L"EraserCheck"})
            EXPECT_EQ(PenControl(name)->IsEnabled(), enabled) << what << " " << static_cast<char>(name[0]);
    }
};

TEST_F(PenToolTest, TheLockBoxFollowsTheMainScreenAndUnlocksDrawingOnTheDocument)
{
    Join(3, 2, 3);
    ASSERT_NE(PenHwnd(), nullptr);
    // It starts locked, hidden, the box shown.
    EXPECT_TRUE(Pen()->IsLocked());
    EXPECT_FALSE(IsWindowVisible(PenHwnd()));
    ExpectToolsEnabled(false, "at start");
    const RECT start = PenRect();
    const int box = PenControl(L"LockCheck")->GetFixedWidth();
    ASSERT_GT(box, 0);
    ASSERT_GT(start.right - start.left, box);

    // The whiteboard: no box, narrower around the same middle, drawing allowed.
    ASSERT_TRUE(Share(new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard)));
    EXPECT_TRUE(IsWindowVisible(PenHwnd()));
    EXPECT_FALSE(PenControl(L"LockCheck")->IsVisible());
    RECT rc = PenRect();
    EXPECT_EQ(rc.right - rc.left, start.right - start.left - box);
    const int edge = rc.left; // docked: the box comes and goes on the right
    EXPECT_FALSE(Pen()->IsLocked());
    ExpectToolsEnabled(true, "whiteboard");

    // A document: the box again, unchecked, and drawing on the document locked.
    auto* doc = new ShareItemRecord(nullptr, ShareItemRecord::kDocument);
    doc->Document()->m_docId = 77;
    doc->Document()->m_pages.m_total = 3;
    doc->Document()->m_pages.m_current = 1;
    ASSERT_TRUE(Share(doc));
    EXPECT_TRUE(PenControl(L"LockCheck")->IsVisible());
    rc = PenRect();
    EXPECT_EQ(rc.right - rc.left, start.right - start.left);
    EXPECT_EQ(rc.left, edge);
    EXPECT_TRUE(Pen()->IsLocked());
    ExpectToolsEnabled(false, "document");
    EXPECT_TRUE(uitest::PumpUntil([&] { return !DocumentDrawingAllowed(); }, 3000));

    // The presenter checks the box with the mouse: tools and the document open for drawing.
    uitest::Grab(PenHwnd()); // laid out at its new width
    uitest::Click(PenHwnd(), PenControl(L"LockCheck"));
    EXPECT_FALSE(Pen()->IsLocked());
    ExpectToolsEnabled(true, "box checked");
    EXPECT_TRUE(uitest::PumpUntil([&] { return DocumentDrawingAllowed(); }, 3000));
    uitest::PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(platform::ui::SaveWindowPng(PenHwnd(), KIRAVO_TEST_OUTPUT "/PenToolWnd.png"));
    // The look: white palette, the checked lock box in the accent tint, the
    // palette icon's ink on the first tool, nothing but the surface at the far left.
    uitest::Picture picture = uitest::Grab(PenHwnd());
    const RECT lock = PenControl(L"LockCheck")->GetPos();
    EXPECT_TRUE(uitest::Near(picture.At(lock.left + 6, (lock.top + lock.bottom) / 2), 0xFFDBE6FD)) << std::hex << picture.At(lock.left + 6, (lock.top + lock.bottom) / 2);
    EXPECT_TRUE(uitest::Near(picture.At(3, 22), 0xFFFFFFFF));
    const RECT colours = PenControl(L"ColorCombo")->GetPos();
    EXPECT_GT(uitest::CountInk(uitest::InkOf(picture, colours, 0xFFFFFFFF)), 20);

    // The colour list opens with a swatch of each table colour.
    ASSERT_TRUE(Combo(L"ColorCombo")->Activate());
    HWND drop = FindWindowW(L"__KiravoListUpComboWnd", nullptr);
    ASSERT_NE(drop, nullptr);
    uitest::PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(platform::ui::SaveWindowPng(drop, KIRAVO_TEST_OUTPUT "/PenToolWnd_colours.png"));
    uitest::Picture swatches = uitest::Grab(drop);
    for (int i = 0; i < 5; ++i) {
        POINT mid = uitest::CenterOf(Combo(L"ColorCombo")->GetItemAt(i));
        EXPECT_TRUE(uitest::Near(swatches.At(mid.x, mid.y), kPenColours[i])) << i << " " << std::hex << swatches.At(mid.x, mid.y);
    }
    DestroyWindow(drop);
    uitest::PumpUntil([] { return false; }, 20);

    // Unchecked again: locked.
    dynamic_cast<DuiLib::CCheckBoxUI*>(PenControl(L"LockCheck"))->SetCheck(false);
    EXPECT_TRUE(Pen()->IsLocked());
    EXPECT_TRUE(uitest::PumpUntil([&] { return !DocumentDrawingAllowed(); }, 3000));

    // Students get no pen tool.
    Ctx()->m_self.m_role = 1;
    ASSERT_TRUE(Share(new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard)));
    EXPECT_FALSE(IsWindowVisible(PenHwnd()));
}

// On a board the tool sits at the live area's lower left edge, above the
// control panel while that is open, and never over the middle of the page.
TEST_F(PenToolTest, TheToolDocksAtTheBoardsEdgeClearOfThePagesMiddle)
{
    MoveWindow(m_hwnd, 0, 0, 1280, 800, TRUE);
    ::ShowWindow(m_hwnd, SW_SHOW);
    ASSERT_TRUE(uitest::PumpUntil([this] { return Find(L"LiveArea")->GetPos().right > 0; }, 3000));
    Join(3, 1, 3);
    HWND panel = m_wnd->GetControlPanel()->GetHWND();
    ASSERT_TRUE(IsWindowVisible(panel));
    ASSERT_TRUE(Share(new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard)));
    ASSERT_TRUE(IsWindowVisible(PenHwnd()));
    for (bool panelOpen : {true, false}) {
        SCOPED_TRACE(panelOpen ? "panel open" : "panel closed");
        ASSERT_EQ(IsWindowVisible(panel) != FALSE, panelOpen);
        const RECT a = Find(L"LiveArea")->GetPos();
        const int w = a.right - a.left;
        const int h = a.bottom - a.top;
        ASSERT_GT(w, 400);
        ASSERT_GT(h, 300);
        const RECT middle{a.left + w / 3, a.top + h / 3, a.right - w / 3, a.bottom - h / 3}; // the middle third each way
        const RECT pen = PenRect();
        const bool overlaps = pen.left < middle.right && middle.left < pen.right && pen.top < middle.bottom &&
                              middle.top < pen.bottom;
        EXPECT_FALSE(overlaps)
            << pen.left << "," << pen.top << "," << pen.right << "," << pen.bottom;
        EXPECT_EQ(pen.left, a.left);
        if (panelOpen) {
            RECT p{};
            GetWindowRect(panel, &p);
            POINT top{p.left, p.top};
            ScreenToClient(m_hwnd, &top);
            EXPECT_EQ(pen.bottom, top.y); // on the panel, not under it
        } else {
            EXPECT_EQ(pen.bottom, a.bottom);
        }
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COMMAND, UI_CTRLPANEL_TOGGLE, 0));
    }
}

TEST_F(PenToolTest, ChosenColourAndWidthGoToTheRoomOnlyFromPresentersAndSpeakers)
{
    StorePen(PenRecord{});
    Join(3, 2, 3);
    // The stored pen is the one the pen tool has: it goes back out once.
    EXPECT_EQ(PensAfter(1), std::vector<Bytes>{PenBytes(5, 3)});
    EXPECT_EQ(Combo(L"ColorCombo")->GetCurSel(), 4);
    EXPECT_EQ(Combo(L"PenSizeCombo")->GetCurSel(), 1);
    ASSERT_TRUE(Share(new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard)));
    ASSERT_FALSE(Pen()->IsLocked());
    struct Case
    {
        const char* what;
        uint8_t role;
        int colour; // entry of "ColorCombo"
        int width;  // entry of "PenSizeCombo"
        PenRecord pen;
        std::vector<Bytes> sent; // after the colour, after the width
    };
    const Case kCases[] = {
        {"student: the lists and the pen change, nothing goes out", 1, 0, 0, {0xFFFF5522, 0, 2, 0}, {}},
        {"teacher", 3, 2, 4, {0xFF33BB44, 0, 6, 0}, {PenBytes(3, 2), PenBytes(3, 6)}},
        {"speaker", 2, 3, 1, {0xFF0099FF, 0, 3, 0}, {PenBytes(4, 6), PenBytes(4, 3)}},
        {"host, black", 128, 4, 0, {0xFF000000, 0, 2, 0}, {PenBytes(5, 3), PenBytes(5, 2)}},
    };
    PenRecord session = Ctx()->m_pen;
    for (const Case& c : kCases) {
        Ctx()->m_self.m_role = c.role;
        const size_t before = Pens().size();
        Combo(L"ColorCombo")->SelectItem(c.colour);
        Combo(L"PenSizeCombo")->SelectItem(c.width);
        std::vector<Bytes> pens = PensAfter(before + c.sent.size());
        EXPECT_EQ(std::vector<Bytes>(pens.begin() + static_cast<long>(before), pens.end()), c.sent) << c.what;
        EXPECT_EQ(Pen()->GetPen(), c.pen) << c.what;
        // What went out is the session's pen, and the store keeps it for the next session.
        if (!c.sent.empty())
            session = c.pen;
        EXPECT_EQ(Ctx()->m_pen, session) << c.what;
        PenRecord stored;
        CSqliteMgr::GetInstance()->GetPenInfo(stored);
        EXPECT_EQ(stored.m_colour, session.m_colour) << c.what;
        EXPECT_EQ(stored.m_width, session.m_width) << c.what;
    }
}

// A left click at a screen point, sent to the main window's native window as
// the window system sends it: the toolkit hands it on to the child under the
// mouse, or to an open pop-up, which holds the mouse.
void ClickOnScreen(HWND top, POINT screen)
{
    QWidget* widget = platform::ui::NativeWidgetOf(top);
    widget->winId();
    QWindow* window = widget->windowHandle();
    const QPointF global(screen.x, screen.y);
    const QPointF local = window->mapFromGlobal(global.toPoint());
    for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent ev(type, local, local, global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &ev);
        uitest::PumpUntil([] { return false; }, 30);
    }
}

POINT ScreenCenterOf(HWND hwnd, DuiLib::CControlUI* control)
{
    POINT pt = uitest::CenterOf(control);
    ClientToScreen(hwnd, &pt);
    return pt;
}

TEST_F(PenToolTest, ARealClickOpensEachListAndAClickOnAnEntryChoosesIt)
{
    Join(3, 2, 3);
    ASSERT_TRUE(Share(new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard)));
    ASSERT_FALSE(Pen()->IsLocked());
    ShowWindow(m_hwnd, SW_SHOWNORMAL);
    uitest::PumpUntil([] { return false; }, 50);
    struct Case
    {
        const wchar_t* list;
        int entry;
        PenRecord after;
    };
    const Case kCases[] = {
        {L"ColorCombo", 2, {0xFF33BB44, 0, 3, 0}},
        {L"PenSizeCombo", 4, {0xFF33BB44, 0, 6, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.list);
        ClickOnScreen(m_hwnd, ScreenCenterOf(PenHwnd(), Combo(c.list)));
        HWND drop = FindWindowW(L"__KiravoListUpComboWnd", nullptr);
        ASSERT_NE(drop, nullptr) << "no list opened";
        EXPECT_TRUE(uitest::PumpUntil([&] { return IsWindowVisible(drop) != FALSE; }, 1000)) << "the list closed again";
        ClickOnScreen(m_hwnd, ScreenCenterOf(drop, Combo(c.list)->GetItemAt(c.entry)));
        EXPECT_TRUE(uitest::PumpUntil([] { return !FindWindowW(L"__KiravoListUpComboWnd", nullptr); }, 1000));
        EXPECT_EQ(Combo(c.list)->GetCurSel(), c.entry);
        EXPECT_EQ(Pen()->GetPen(), c.after);
    }
}

TEST_F(PenToolTest, PensFromTheMainWindowMoveTheListsOrComeBackOnce)
{
    StorePen(PenRecord{});
    Join(3, 2, 3);
    PensAfter(1); // the join's stored pen, sent back
    ASSERT_TRUE(Share(new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard)));
    struct Case
    {
        const char* what;
        uint8_t role;
        PenRecord in;
        PenRecord after;          // the window's pen
        int colourEntry, widthEntry; // kAny: not looked at
        std::vector<Bytes> sent;
    };
    constexpr int kAny = -2;
    const Case kCases[] = {
        {"the pen it has: sent back once", 3, {0xFF000000, 0, 3, 0}, {0xFF000000, 0, 3, 0}, kAny, kAny, {PenBytes(5, 3)}},
        {"a student with the pen it has: nothing", 1, {0xFF000000, 0, 3, 0}, {0xFF000000, 0, 3, 0}, kAny, kAny, {}},
        {"another pen: both lists move, each sends", 3, {0xFF0099FF, 0, 5, 0}, {0xFF0099FF, 0, 5, 0}, 3, 3,
         {PenBytes(4, 3), PenBytes(4, 5)}},
        {"width 7: the width list stays", 3, {0xFF0099FF, 0, 7, 0}, {0xFF0099FF, 0, 5, 0}, 3, 3, {}},
        {"a colour outside the table: no colour entry, the width still moves", 2, {0xFF123456, 0, 2, 0},
         {0xFF0099FF, 0, 2, 0}, -1, 0, {PenBytes(4, 2)}},
        {"a student's lists move, nothing goes out", 1, {0xFFFFCC33, 0, 4, 0}, {0xFFFFCC33, 0, 4, 0}, 1, 2, {}},
    };
    for (const Case& c : kCases) {
        Ctx()->m_self.m_role = c.role;
        const size_t before = Pens().size();
        ASSERT_TRUE(PostMessageW(PenHwnd(), WM_CLASSROOM_PEN_CHANGED, 0, reinterpret_cast<LPARAM>(new PenRecord(c.in))));
        std::vector<Bytes> pens = PensAfter(before + c.sent.size());
        EXPECT_EQ(std::vector<Bytes>(pens.begin() + static_cast<long>(before), pens.end()), c.sent) << c.what;
        EXPECT_EQ(Pen()->GetPen(), c.after) << c.what;
        if (c.colourEntry != kAny) {
            EXPECT_EQ(Combo(L"ColorCombo")->GetCurSel(), c.colourEntry) << c.what;
        }
        if (c.widthEntry != kAny) {
            EXPECT_EQ(Combo(L"PenSizeCombo")->GetCurSel(), c.widthEntry) << c.what;
        }
    }
}

TEST_F(PenToolTest, TheStoredPenReachesThePenToolAtTheTeachersJoinAndForANewSpeaker)
{
    StorePen(PenRecord{0xFFFFCC33, 0, 4, 0});
    Join(3, 2, 3);
    EXPECT_TRUE(uitest::PumpUntil([&] { return Pen()->GetPen() == PenRecord{0xFFFFCC33, 0, 4, 0}; }, 3000));
    EXPECT_EQ(PensAfter(2), (std::vector<Bytes>{PenBytes(2, 3), PenBytes(2, 4)}));
    EXPECT_EQ(Combo(L"ColorCombo")->GetCurSel(), 1);
    EXPECT_EQ(Combo(L"PenSizeCombo")->GetCurSel(), 2);
}

TEST_F(PenToolTest, AnInvitedStudentWhoSpeaksGetsTheStoredPen)
{
    StorePen(PenRecord{0xFF33BB44, 0, 6, 0});
    Join(1, 2, 3);
    auto* users = new ParticipantList;
    users->push_back(std::make_unique<ParticipantRecord>(Person(kSelf, 1, L"self")));
    users->push_back(std::make_unique<ParticipantRecord>(Person(30, 3, L"teacher")));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(users)));
    // A student gets no stored pen at the join.
    uitest::PumpUntil([] { return false; }, 60);
    EXPECT_EQ(Pen()->GetPen(), PenRecord{});
    for (uint8_t role : {uint8_t(131), uint8_t(2)}) {
        auto* change = new RoleChangeRecord{kSelf, role, kRoom};
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROLE_CHANGED, 0, reinterpret_cast<LPARAM>(change)));
    }
    ASSERT_TRUE(m_wnd->HasConversation(kSelf));
    EXPECT_TRUE(uitest::PumpUntil([&] { return Pen()->GetPen() == PenRecord{0xFF33BB44, 0, 6, 0}; }, 3000));
    // Now a speaker: the lists' changes go out.
    EXPECT_EQ(PensAfter(2), (std::vector<Bytes>{PenBytes(3, 3), PenBytes(3, 6)}));
}

} // namespace
