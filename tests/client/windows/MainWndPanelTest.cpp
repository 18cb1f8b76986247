// The control panel, its toggle tab and the vice-screen cover in the main
// window: made with it, placed and shown by role, the whiteboard box and the
// screen share following the room, and the cover's swap reaching the screens.
#include "tests/client/windows/MainWndFixture.h"

#include "client/core/ShareItemRecord.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/DocWnd.h"
#include "client/windows/PreviewCoverWnd.h"
#include "client/windows/ViceScreenCoverWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIContainer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace wintest;

// Shared ground for the panel tests: a shown window of fixed size whose layout has settled, a
// lookup for the panel's check boxes, and the server's role change for the own user.
class MainWndPanelTest : public MainWndTest
{
protected:
    // The base set-up must run first because it provides m_hwnd. The wait ends once the live area
    // has a real position. Without it, the placement checks could read an empty rectangle.
    void SetUp() override
    {
        MainWndTest::SetUp();
        MoveWindow(m_hwnd, 0, 0, 1280, 800, TRUE);
        ::ShowWindow(m_hwnd, SW_SHOW);
        ASSERT_TRUE(uitest::PumpUntil([this] { return Find(L"LiveArea")->GetPos().right > 0; }, 3000));
    }
    // The boxes belong to the panel's own window, so the lookup goes through its paint manager and
    // not through Find. The result is not checked for null, so the name must exist in the panel's
    // skin.
    DuiLib::COptionUI* Check(const wchar_t* name)
    {
        CControlPanelWnd* panel = m_wnd->GetControlPanel();
        return static_cast<DuiLib::COptionUI*>(panel->GetPaintManager()->FindControl(name)->GetInterface(L"Option"));
    }
    // The record is allocated on the heap because the handler of this message frees it; the caller
    // must not keep or delete it.
    void Role(uint8_t role)
    {
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROLE_CHANGED, 0,
                                    reinterpret_cast<LPARAM>(new RoleChangeRecord{kSelf, role, kRoom})));
    }
};

// The three windows exist from creation but stay hidden until the join. Join(3, 1, 3) enters as
// presenter before the class has begun, so the panel does not wait for the class.
TEST_F(MainWndPanelTest, ThePresenterGetsThePanelOnTheLiveArea)
{
    CControlPanelWnd* panel = m_wnd->GetControlPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(m_wnd->GetControlPanelButton(), nullptr);
    ASSERT_NE(m_wnd->GetViceCover(), nullptr);
    EXPECT_EQ(GetClassNameW(m_wnd->GetViceCover()), L"__KiravoSmallScreenCoverWnd__");
    EXPECT_FALSE(IsWindowVisible(panel->GetHWND()));
    EXPECT_FALSE(IsWindowVisible(m_wnd->GetControlPanelButton()));
    EXPECT_FALSE(IsWindowVisible(m_wnd->GetViceCover()));

    Join(3, 1, 3);
    EXPECT_TRUE(IsWindowVisible(panel->GetHWND()));
    EXPECT_TRUE(IsWindowVisible(m_wnd->GetControlPanelButton()));
    const RECT a = Find(L"LiveArea")->GetPos();
    // The panel is inset by one pixel: it starts at left + 1 and is 2 narrower than the area. With
    // its top 120 above the area's bottom and a height of 119, it ends one pixel above that
    // bottom.
    POINT corner{a.left + 1, a.bottom - 120};
    // The area's position is in client coordinates while GetWindowRect answers in screen
    // coordinates, so the corner is converted before the comparison.
    ClientToScreen(m_hwnd, &corner);
    RECT rc{};
    GetWindowRect(panel->GetHWND(), &rc);
    EXPECT_EQ(rc.left, corner.x);
    EXPECT_EQ(rc.top, corner.y);
    EXPECT_EQ(rc.right - rc.left, a.right - a.left - 2);
    EXPECT_EQ(rc.bottom - rc.top, 119);
    RECT button{};
    GetWindowRect(m_wnd->GetControlPanelButton(), &button);
    EXPECT_EQ(button.bottom, corner.y); // the tab sits on the panel

    // The tab hides the panel with its thumbnails' covers and brings them back.
    DocInfoRecord doc;
    doc.m_fileId = 3003;
    panel->AddRoomDocuments(0, {doc});
    auto* thumb = dynamic_cast<CDocWnd*>(platform::ui::WindowFromHandle(panel->FindDocumentWindow(3003)));
    ASSERT_NE(thumb, nullptr);
    ASSERT_NE(thumb->GetCover(), nullptr);
    // The cover has its own window handle, so its visibility is checked apart from the panel's.
    // The panel must have changed when Dispatch returns; the cover gets up to three seconds of
    // message loop to follow.
    HWND cover = thumb->GetCover()->GetHWND();
    ASSERT_TRUE(uitest::PumpUntil([&] { return IsWindowVisible(cover); }, 3000));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COMMAND, UI_CTRLPANEL_TOGGLE, 0));
    EXPECT_FALSE(IsWindowVisible(panel->GetHWND()));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !IsWindowVisible(cover); }, 3000));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COMMAND, UI_CTRLPANEL_TOGGLE, 0));
    EXPECT_TRUE(IsWindowVisible(panel->GetHWND()));
    ASSERT_TRUE(uitest::PumpUntil([&] { return IsWindowVisible(cover); }, 3000));

    // Once the panel has settled where it shows, the cover lies on its thumbnail.
    for (HWND layer : {m_hwnd, panel->GetHWND(), m_wnd->GetControlPanelButton(), cover})
        UpdateWindow(layer);
    // Compares all four edges in screen coordinates, so a cover of the right size in the wrong
    // place fails too.
    auto onThumbnail = [&] {
        RECT d{}, c{};
        GetWindowRect(thumb->GetHWND(), &d);
        GetWindowRect(cover, &c);
        return d.left == c.left && d.top == c.top && d.right == c.right && d.bottom == c.bottom;
    };
    EXPECT_TRUE(uitest::PumpUntil(onThumbnail, 3000));

    // The picture as the user sees it: the panel, its tab and the thumbnail's cover on the window.
    UpdateWindow(m_hwnd);
    uitest::Picture whole = uitest::Grab(m_hwnd);
    QImage shot(reinterpret_cast<const uchar*>(whole.argb.data()), whole.width, whole.height,
                QImage::Format_ARGB32);
    // The image so far only wraps the pixels held by the grabbed picture; the copy gives it
    // storage of its own to draw on.
    shot = shot.copy();
    QPainter painter(&shot);
    // Later layers are painted over earlier ones, so the cover has to come last to appear on top
    // of the panel.
    for (HWND layer : {panel->GetHWND(), m_wnd->GetControlPanelButton(), cover}) {
        UpdateWindow(layer);
        uitest::Picture part = uitest::Grab(layer);
        RECT at{};
        GetWindowRect(layer, &at);
        POINT origin{at.left, at.top};
        ScreenToClient(m_hwnd, &origin);
        // This image borrows the pixels of part, which lives for one pass of the loop, so it must
        // be drawn within that pass.
        painter.drawImage(origin.x, origin.y,
                          QImage(reinterpret_cast<const uchar*>(part.argb.data()), part.width, part.height,
                                 QImage::Format_ARGB32));
    }
    painter.end();
    ASSERT_TRUE(shot.save(QString::fromStdString(std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_panel.png")));
    // The panel's colour under the camera button's row, the cover's border on the thumbnail.
    RECT thumbRect{};
    GetWindowRect(cover, &thumbRect);
    // The x is the cover's leftmost column, where its one-pixel border would be; 45 rows down
    // keeps the probe away from the top corner.
    POINT thumbAt{thumbRect.left, thumbRect.top + 45};
    ScreenToClient(m_hwnd, &thumbAt);
    GetWindowRect(panel->GetHWND(), &rc);
    // Row 112 of the panel's 119 lies close to its lower edge.
    POINT panelAt{rc.left + 4, rc.top + 112};
    ScreenToClient(m_hwnd, &panelAt);
    EXPECT_TRUE(uitest::Near(shot.pixel(panelAt.x, panelAt.y), 0xFF1F2937, 12));
    EXPECT_TRUE(uitest::Near(shot.pixel(thumbAt.x, thumbAt.y), 0xFFD5DAE1, 12)); // the palette's control border
}

TEST_F(MainWndPanelTest, TheBoxesFollowTheRoomAndTheScreens)
{
    Join(3, 1, 3);
    CControlPanelWnd* panel = m_wnd->GetControlPanel();
    // The room puts the whiteboard on air: the box is checked and its item places the board.
    auto* board = new LiveWBRecord{};
    board->m_livePosition = 0x41;
    board->m_board = 2;
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVE_WB, 0, reinterpret_cast<LPARAM>(board)));
    EXPECT_TRUE(Check(L"WhiteBoardCheck")->IsSelected());
    ASSERT_TRUE(uitest::PumpUntil([this] { return m_wnd->GetMainScreenKind() == 3; }, 3000));

    // Taking the board down releases the box.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SHARE_ITEM, 0,
                                reinterpret_cast<LPARAM>(new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard))));
    // Read without pumping the loop: the main screen must already be empty when Dispatch returns.
    EXPECT_EQ(m_wnd->GetMainScreenKind(), 0);
    EXPECT_FALSE(Check(L"WhiteBoardCheck")->IsSelected());

    // The share frame's end clears the share box.
    panel->SetScreenShareCheck(true);
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COMMAND, UI_SCREENSHARE_END, 0));
    EXPECT_FALSE(Check(L"ScreenShareCheck")->IsSelected());
}

TEST_F(MainWndPanelTest, TheViceCoverSwapsTheScreens)
{
    Join(3, 1, 3);
    // Bytes 1-2 hold page 1 and bytes 3-10 document 77, both low byte first. The document ends up
    // on the vice screen, as the kind 1 asserted below shows.
    const uint8_t bytes[17] = {0x09, 1, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0x42};
    auto* living = new LivingStateRecord{};
    std::copy(bytes, bytes + 17, living->m_bytes);
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVING_STATE, 0, reinterpret_cast<LPARAM>(living)));
    ASSERT_EQ(m_wnd->GetViceScreenKind(), 1);
    HWND cover = m_wnd->GetViceCover();
    ASSERT_TRUE(IsWindowVisible(cover));
    RECT rc{}, main{};
    GetWindowRect(cover, &rc);
    GetWindowRect(m_hwnd, &main);
    // Both rectangles are in screen coordinates. With the window at the origin and 1280 wide, the
    // cover starts at (1023, 57).
    EXPECT_EQ(rc.left, main.right - 257);
    EXPECT_EQ(rc.top, main.top + 57);
    // The three events share one point of the cover. Afterwards kind 1 has moved from the vice
    // screen to the main one, and kind 2 has taken its place.
    platform::ui::InjectMouse(cover, 3, false, 30, 144);
    platform::ui::InjectMouse(cover, 0, false, 30, 144);
    platform::ui::InjectMouse(cover, 1, false, 30, 144);
    ASSERT_TRUE(uitest::PumpUntil([this] { return m_wnd->GetMainScreenKind() == 1; }, 3000));
    EXPECT_EQ(m_wnd->GetViceScreenKind(), 2);
}

// The user joins as audience with the panel hidden, so its appearance can only come from the
// change to role 2, and going back to role 1 must hide the panel and its tab again.
TEST_F(MainWndPanelTest, ASpeakerGetsTheParticipantStripAndLosesItAgain)
{
    auto* users = new ParticipantList;
    users->push_back(std::make_unique<ParticipantRecord>(Person(kSelf, 1, L"self")));
    Join(1, 1, 3);
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(users)));
    CControlPanelWnd* panel = m_wnd->GetControlPanel();
    EXPECT_FALSE(IsWindowVisible(panel->GetHWND()));
    Role(2);
    EXPECT_TRUE(IsWindowVisible(panel->GetHWND()));
    EXPECT_TRUE(IsWindowVisible(m_wnd->GetControlPanelButton()));
    auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(panel->GetPaintManager()->FindControl(L"SwitchTab"));
    // A speaker gets page 1 of the panel's tab layout, the participant strip.
    EXPECT_EQ(tab->GetCurSel(), 1);
    Role(1);
    EXPECT_FALSE(IsWindowVisible(panel->GetHWND()));
    EXPECT_FALSE(IsWindowVisible(m_wnd->GetControlPanelButton()));
}

} // namespace
