// The floating chat window: made by the screen-share frame at the top right
// and shown with the share, boxes emptied on every show and hide while the
// cap keeps counting, relayed system lines by the hide options, Escape
// ignored, Enter sending, a line of its own not stored, and a picture with
// Chinese text.
#include "client/controls/StudentList.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/ChatWnd.h"
#include "client/windows/ShareScreenWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"
#include "tests/client/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DuiLib::CRichEditUI;
using wintest::CRecordingLink;

// Makes a roster entry whose user name and nickname are the same. Callers that need another role
// change it afterwards.
ParticipantRecord User(uint32_t id, const wchar_t* nick)
{
    ParticipantRecord r;
    r.m_userId = id;
    r.m_userName = nick;
    r.m_nickName = nick;
    r.m_role = 1;
    return r;
}

// Runs one floating chat window against a roster of two users and a link that writes what is sent
// into m_log. Incoming messages are posted to the window the way the room would post them, with a
// heap record in lParam that the window must free.
class ChatWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        wintest::UseEnglish();
        CSessionContext* ctx = CSessionContext::GetInstance();
        ctx->m_self = User(7, L"self");
        ctx->m_self.m_role = 3;
        // The session is shared by all tests in the process, so the hide options are put back to
        // their defaults here and again in TearDown.
        ctx->m_avSettings = AvSettingsRecord();
        ASSERT_TRUE(m_roster.AddParticipant(ctx->m_self));
        ASSERT_TRUE(m_roster.AddParticipant(User(40, L"Mia")));
        // The context keeps a plain pointer to the fixture's roster, so TearDown has to clear it
        // before the fixture goes.
        ctx->m_roster = &m_roster;
        // The link writes into m_log through a pointer. TearDown destroys the window first, while
        // the log is still there.
        m_wnd = new CChatWnd(std::make_unique<CRecordingLink>(&m_log)); // deletes itself
        m_hwnd = m_wnd->CreateChatWindow();
        ASSERT_NE(m_hwnd, nullptr);
    }
    void TearDown() override
    {
        // One test destroys the window itself, so the handle may already be dead here.
        if (IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        CSessionContext::GetInstance()->m_roster = nullptr;
        CSessionContext::GetInstance()->m_avSettings = AvSettingsRecord();
        wintest::ReleaseWatched();
    }
    CRichEditUI* Edit(const wchar_t* name)
    {
        // The cast gives null for a wrong name or another control type, and the callers use the
        // result without a check.
        return dynamic_cast<CRichEditUI*>(m_wnd->GetPaintManager()->FindControl(name));
    }
    // Posts a system line and waits until the window has deleted the string. From then on the
    // pointer serves just as a key for the delete count and must not be read. More than one delete
    // fails as well.
    void Relay(const std::wstring& text)
    {
        auto* owned = new std::wstring(text);
        // Watching starts before the post, because the window may delete the string as soon as
        // messages are pumped.
        wintest::Watch(owned);
        ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_SYSTEM_TEXT, 0, reinterpret_cast<LPARAM>(owned)));
        ASSERT_TRUE(uitest::PumpUntil([owned] { return wintest::Deletes(owned) > 0; }, 3000));
        EXPECT_EQ(wintest::Deletes(owned), 1);
    }
    // The same handover as Relay, with a chat record. When it returns the message has been
    // handled, so callers can look at the boxes and counters at once.
    void Receive(uint32_t sender, const std::wstring& text)
    {
        auto* m = new ChatMessageRecord;
        m->m_shown = 1;
        m->m_senderId = sender;
        m->m_text = text;
        wintest::Watch(m);
        ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_CHAT_MESSAGE, 0, reinterpret_cast<LPARAM>(m)));
        ASSERT_TRUE(uitest::PumpUntil([m] { return wintest::Deletes(m) > 0; }, 3000));
        EXPECT_EQ(wintest::Deletes(m), 1);
    }

    uitest::Watchdog m_watchdog{60};
    CRecordingLink::Log m_log;
    CStudentList m_roster;
    CChatWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

TEST_F(ChatWndTest, TheShareFrameMakesItAtTheTopRightAndShowsItWithTheShare)
{
    // Only the frame's own chat window is left to find.
    DestroyWindow(m_hwnd);
    // FindWindowW below searches by class alone, so the fixture's window must be gone first or it
    // could be found in place of the frame's.
    ASSERT_TRUE(uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000));
    auto* frame = new CShareScreenWnd; // deletes itself
    HWND frameHwnd = frame->CreateShareScreenWindow();
    ASSERT_NE(frameHwnd, nullptr);
    HWND frameChat = FindWindowW(CChatWnd::kClassName, nullptr);
    ASSERT_NE(frameChat, nullptr);
    EXPECT_FALSE(IsWindowVisible(frameChat));
    RECT rc{};
    GetWindowRect(frameChat, &rc);
    // The work area leaves out the taskbar, so the corner is compared with the space that windows
    // may use and not with the full screen.
    const RECT screen = GetWorkArea(frameChat);
    EXPECT_EQ(rc.right, screen.right);
    EXPECT_EQ(rc.top, screen.top);

    // SendMessageW returns after the frame has handled the command, so the visibility can be
    // checked without pumping.
    SendMessageW(frameHwnd, WM_CLASSROOM_COMMAND, UI_SCREENSHARE_START, 0);
    EXPECT_TRUE(IsWindowVisible(frameChat));
    DestroyWindow(frameHwnd);
    EXPECT_TRUE(uitest::PumpUntil([frameChat] { return !IsWindow(frameChat); }, 3000)) << "closed with the frame";
}

TEST_F(ChatWndTest, EveryShowAndHideEmptiesTheBoxesWhileTheCapCounts)
{
    ShowWindow(m_hwnd, SW_SHOW);
    Relay(L"first notice");
    Receive(40, L"hello from Mia");
    Edit(L"InputEdit")->SetText(L"half written");
    EXPECT_NE(Edit(L"OutputEdit")->GetText().find(L"hello from Mia"), std::wstring::npos);
    // System lines and chat lines have separate counters, and both go towards the cap.
    EXPECT_EQ(m_wnd->GetSystemLineCount(), 1u);
    EXPECT_EQ(m_wnd->GetChatLineCount(), 1u);

    // Hiding and showing again clears the finished lines and the half-written input, while both
    // counters keep their 1.
    ShowWindow(m_hwnd, SW_HIDE);
    ShowWindow(m_hwnd, SW_SHOW);
    EXPECT_TRUE(Edit(L"OutputEdit")->GetText().empty());
    EXPECT_TRUE(Edit(L"InputEdit")->GetText().empty());
    EXPECT_EQ(m_wnd->GetSystemLineCount(), 1u);
    EXPECT_EQ(m_wnd->GetChatLineCount(), 1u);

    // The counts from the earlier share still bring the cap.
    for (int i = 0; i < 298; ++i)
        m_wnd->ShowSystemText(L"n");
    Receive(40, L"empties the box");
    // Both counters fall back to 0 together, even though the message that brought the cap was a
    // chat line.
    EXPECT_EQ(m_wnd->GetChatLineCount(), 0u);
    EXPECT_EQ(m_wnd->GetSystemLineCount(), 0u);
    EXPECT_EQ(Edit(L"OutputEdit")->GetText().find(L"System"), std::wstring::npos);
}

TEST_F(ChatWndTest, SystemLinesHideWithEitherOption)
{
    struct Case
    {
        uint8_t hideSystem;
        uint8_t hideChat;
        bool shown;
    };
    // The four combinations of the two options. A system line is shown just when both are off, so
    // hiding the chat hides system lines too.
    const Case kCases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {1, 1, false}};
    ShowWindow(m_hwnd, SW_SHOW);
    uint32_t count = 0;
    for (const Case& c : kCases) {
        CSessionContext::GetInstance()->m_avSettings.m_tipOption = c.hideSystem;
        CSessionContext::GetInstance()->m_avSettings.m_contentOption = c.hideChat;
        // The box keeps the lines of earlier rounds, so a change against this copy is the sign
        // that the new notice was added.
        const std::wstring before = Edit(L"OutputEdit")->GetText();
        Relay(L"notice");
        EXPECT_EQ(Edit(L"OutputEdit")->GetText() != before, c.shown) << int(c.hideSystem) << int(c.hideChat);
        // A hidden line still raises the counter by one, so hidden notices bring the cap closer as
        // well.
        EXPECT_EQ(m_wnd->GetSystemLineCount(), ++count) << "counted shown or not";
    }
}

TEST_F(ChatWndTest, EscapeDoesNothingAndEnterSends)
{
    ShowWindow(m_hwnd, SW_SHOW);
    UpdateWindow(m_hwnd);
    SendMessageW(m_hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    // The condition is never true, so this pumps for its full time. A close that Escape had posted
    // would arrive in it and fail the next check.
    uitest::PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(IsWindow(m_hwnd));
    EXPECT_TRUE(IsWindowVisible(m_hwnd));

    POINT at = uitest::CenterOf(Edit(L"InputEdit"));
    ASSERT_TRUE(platform::ui::InjectTyping(m_hwnd, at.x, at.y, L"on the share", true));
    // What reaches the link is the proof of sending. The line must also appear in the output
    // without any echo from the room, and the input must be left empty.
    ASSERT_TRUE(uitest::PumpUntil([this] { return !m_log.chats.empty(); }, 3000));
    EXPECT_EQ(m_log.chats.back().second, L"on the share");
    EXPECT_NE(Edit(L"OutputEdit")->GetText().find(L"on the share"), std::wstring::npos);
    EXPECT_TRUE(Edit(L"InputEdit")->GetText().empty());
}

TEST_F(ChatWndTest, PictureWithChineseText)
{
    ShowWindow(m_hwnd, SW_SHOW);
    // The sender joins the roster first, so the message comes from a known user with a Chinese
    // nickname.
    ASSERT_TRUE(m_roster.AddParticipant(User(41, L"张同学")));
    Receive(41, L"老师，这一页能再讲一遍吗？[\\confused]");
    Relay(L"Mia(online)");
    uitest::PumpUntil([] { return false; }, 200);
    const std::string file = std::string(KIRAVO_TEST_OUTPUT) + "/ChatWnd.png";
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, file));
    // The system line's green (COLORREF 0x2C9939: RGB 57, 153, 44) shows in the output.
    std::vector<uint32_t> argb;
    int w = 0;
    int h = 0;
    // At scale 1.0 a pixel of the picture matches a coordinate of the window, so the control's
    // rectangle can be used directly as an index range.
    ASSERT_TRUE(platform::ui::GrabWindowPixels(m_hwnd, 1.0, &argb, &w, &h));
    const RECT out = Edit(L"OutputEdit")->GetPos();
    int green = 0;
    // The limits w and h keep the index inside the grabbed picture if the box reaches beyond it.
    for (int y = out.top; y < out.bottom && y < h; ++y)
        for (int x = out.left; x < out.right && x < w; ++x) {
            // The pixel has red in bits 16 to 23 and blue in the lowest byte, the reverse of a
            // COLORREF, so red is compared with 0x39 and blue with 0x2C.
            const uint32_t px = argb[size_t(y) * size_t(w) + size_t(x)];
            // Smoothed text blends with its background, so a pixel counts when each channel is
            // less than 40 away from the full colour.
            green += (std::abs(int((px >> 16) & 0xFF) - 0x39) < 40 && std::abs(int((px >> 8) & 0xFF) - 0x99) < 40 &&
                      std::abs(int(px & 0xFF) - 0x2C) < 40)
                         ? 1
                         : 0;
        }
    EXPECT_GT(green, 10);
}

} // namespace
