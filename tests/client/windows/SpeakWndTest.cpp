// The conversation window: pages, buttons and Sonvia calls by conversation
// and viewer role, the commands it posts to its parent, the local video
// switch, the role switches of the own conversation, the peer's volume and
// activity, closing, and a picture of each page.
#include "client/controls/ActSliderUI.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/LanguageTable.h"
#include "client/core/SessionContext.h"
#include "client/windows/AvSession.h"
#include "client/windows/SpeakWnd.h"
#include "client/windows/VideoWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIRender.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/PostRecorder.h"
#include "tests/client/windows/RecordingSonvia.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kOwnId = 7;
constexpr uint32_t kPeerId = 55;
constexpr uint32_t kRoom = 77;
constexpr int kCameraIndex = 3;
constexpr int32_t kTeacher = 128;
constexpr int32_t kAttendee = 1;
constexpr uint32_t kStage = 0xFF111827;
constexpr uint32_t kAccent = 0xFF2563EB;
constexpr uint32_t kDanger = 0xFFDC2626;

using wintest::HandleText;
using wintest::ResetSonvia;
using wintest::Sonvia;

using Calls = std::vector<std::string>;
using Posts = wintest::CPostRecorder::Posts;

class SpeakWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        ResetSonvia();
        m_language.SetType(1);
        m_language.Load();
        CSessionContext* context = CSessionContext::GetInstance();
        context->m_avSettings.m_cameraIndex = kCameraIndex;
        m_session.m_handle = wintest::RecordingSonviaHandle(); // joined
        m_session.m_roomId = kRoom;
        ASSERT_TRUE(m_parent.Create(nullptr, L"parent", 0x10CF0000, 0, 0, 0, 400, 300));
    }

    void TearDown() override
    {
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        DestroyWindow(m_parent.GetHWND());
        m_session.Close();
    }

    // Opens a conversation window as the main window does: a child of the
    // parent, laid out at the size of its skin.
    CSpeakWnd* Open(int32_t viewerRole, int32_t role, uint32_t peer, bool withSession = true, uint32_t own = kOwnId)
    {
        SpeakInitRecord init;
        init.m_viewerRole = viewerRole;
        init.m_ownUserId = own;
        init.m_conversationRole = role;
        init.m_peerUserId = peer;
        init.m_avSession = withSession ? &m_session : nullptr;
        init.m_language = &m_language;
        init.m_peerNickName = peer == own ? L"Me" : L"Ada Lovelace";
        m_wnd = new CSpeakWnd(init); // deletes itself
        m_hwnd = m_wnd->Create(m_parent.GetHWND(), L"ConversatonWnd", 0x56000000, 0);
        EXPECT_NE(m_hwnd, nullptr);
        EXPECT_TRUE(uitest::PumpUntil([this] { return m_wnd->GetPaintManager()->GetRoot()->GetPos().bottom > 0; }, 3000));
        return m_wnd;
    }

    DuiLib::CControlUI* Find(const wchar_t* name)
    {
        DuiLib::CControlUI* control = m_wnd->GetPaintManager()->FindControl(name);
        EXPECT_NE(control, nullptr) << std::string(name, name + wcslen(name));
        return control;
    }
    bool Visible(const wchar_t* name) { return Find(name)->IsVisible(); }
    std::wstring Tip(const wchar_t* name) { return Find(name)->GetToolTip(); }
    int Page() { return static_cast<DuiLib::CTabLayoutUI*>(Find(L"SpeakerArea"))->GetCurSel(); }
    CActSliderUI* Slider() { return static_cast<CActSliderUI*>(Find(L"SoundActSlider")->GetInterface(L"ActSlider")); }

    // A click as the user makes it when the button shows, else as the
    // notification a click would send.
    void ClickOn(const wchar_t* name)
    {
        DuiLib::CControlUI* button = Find(name);
        if (button->IsVisible()) {
            UpdateWindow(m_hwnd); // lays out what the last change showed
            uitest::Click(m_hwnd, button);
        }
        else
            m_wnd->GetPaintManager()->SendNotify(button, L"click");
    }

    // Everything posted so far (the flush comes after it).
    Posts Flush()
    {
        EXPECT_TRUE(m_parent.Flush());
        return m_parent.posts;
    }

    Calls TakeCalls() { return std::exchange(Sonvia().calls, {}); }
    std::wstring Text(int id) { return m_language.GetText(id); }

    uitest::Watchdog m_watchdog{60};
    CLanguageTable m_language{std::wstring(KIRAVO_SOURCE_DIR) + L"Language/"};
    AvSession m_session{wintest::RecordingSonviaApi()};
    wintest::CPostRecorder m_parent{WM_CLASSROOM_SPEAK_COMMAND}; // the main window's place
    CSpeakWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

// What a new window shows and asks of Sonvia, by whose conversation it is,
// its role and who looks at it.
TEST_F(SpeakWndTest, InitWindowByConversationAndViewer)
{
    const std::string video = "<video>";
    struct Case
    {
        const char* what;
        bool own;
        int32_t viewer;
        int32_t role;
        int page;
        bool frame, audio, videoBtn, end, volume; // shown (inside a shown frame)
        int audioTip, videoTip; // text ids, 0 none
        Calls calls;            // "<video>" stands for the conversation's video window
    } cases[] = {
        {"own invitation", true, 131, 131, 0, false, false, false, false, false, 0, 0, {}},
        {"own invitation, teacher", true, kTeacher, 131, 0, false, false, false, false, false, 0, 0, {}},
        {"peer invited, teacher", false, kTeacher, 131, 0, true, true, true, true, true, 0, 0, {}},
        {"peer invited, attendee", false, kAttendee, 131, 0, true, true, true, true, true, 0, 0, {}},
        {"own voice", true, 2, 2, 1, true, false, true, true, false, 0, 81, {"role 3", "camera -1"}},
        {"own voice, teacher", true, kTeacher, 2, 1, true, false, true, true, false, 0, 81, {"role 3", "camera -1"}},
        {"peer voice, teacher", false, kTeacher, 2, 1, true, false, false, true, true, 0, 0, {"delvideo 55"}},
        {"peer voice, attendee", false, kAttendee, 2, 1, true, false, false, false, true, 0, 0, {"delvideo 55"}},
        {"own video", true, 133, 133, 2, true, true, false, true, false, 82, 0,
         {"role 3", "camera 3", "screen 77 1 " + video, "streamcast 4 2"}},
        {"own video, teacher", true, kTeacher, 133, 2, true, true, false, true, false, 82, 0,
         {"role 3", "camera 3", "screen 77 1 " + video, "streamcast 4 2"}},
        {"peer video, teacher", false, kTeacher, 133, 2, true, true, false, true, true, 79, 0, {"addvideo 55 " + video}},
        {"peer video, attendee", false, kAttendee, 133, 2, true, true, false, false, true, 79, 0,
         {"addvideo 55 " + video}},
        {"peer video, speaking attendee", false, 2, 133, 2, true, true, false, false, true, 79, 0,
         {"addvideo 55 " + video}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSonvia();
        CSpeakWnd* wnd = Open(c.viewer, c.role, c.own ? kOwnId : kPeerId);
        EXPECT_EQ(wnd->IsOwnConversation(), c.own);
        EXPECT_EQ(Page(), c.page);
        EXPECT_TRUE(Visible(L"SpeakerArea"));
        EXPECT_EQ(Visible(L"ButtonCtrlsFrame"), c.frame);
        EXPECT_EQ(Visible(L"audiobtn"), c.audio);
        EXPECT_EQ(Visible(L"videobtn"), c.videoBtn);
        EXPECT_EQ(Visible(L"endbtn"), c.end);
        EXPECT_EQ(Visible(L"VolumeHor"), c.volume);
        EXPECT_EQ(Tip(L"audiobtn"), c.audioTip ? Text(c.audioTip) : L"");
        EXPECT_EQ(Tip(L"videobtn"), c.videoTip ? Text(c.videoTip) : L"");
        EXPECT_EQ(Find(L"SpeakerNameLabel")->GetText(), c.own ? L"Me" : L"Ada Lovelace");

        // Only a video conversation has a video window: a child of the
        // conversation window, hosted in "VideoWndContainer".
        HWND videoWnd = wnd->GetVideoWindow();
        auto* container = static_cast<CWinContainerUI*>(Find(L"VideoWndContainer")->GetInterface(L"WinContainer"));
        ASSERT_NE(container, nullptr);
        if (c.role == 133) {
            ASSERT_NE(videoWnd, nullptr);
            EXPECT_EQ(GetParent(videoWnd), m_hwnd);
            EXPECT_EQ(GetWindowTextW(videoWnd), L"VideoConversation");
            EXPECT_EQ(container->GetWindow(), videoWnd);
            RECT wr{}, pos = container->GetPos();
            GetWindowRect(videoWnd, &wr);
            POINT origin{0, 0};
            ClientToScreen(m_hwnd, &origin);
            EXPECT_EQ(wr.left - origin.x, pos.left);
            EXPECT_EQ(wr.top - origin.y, pos.top);
            EXPECT_EQ(wr.right - wr.left, pos.right - pos.left);
            EXPECT_EQ(wr.bottom - wr.top, pos.bottom - pos.top);
        } else {
            EXPECT_EQ(videoWnd, nullptr);
        }
        Calls expected = c.calls;
        for (std::string& call : expected)
            if (call.size() >= video.size() && call.compare(call.size() - video.size(), video.size(), video) == 0)
                call.replace(call.size() - video.size(), video.size(), HandleText(videoWnd));
        EXPECT_EQ(TakeCalls(), expected);

        // A peer's conversation polls the peer's level; the own one does not.
        EXPECT_TRUE(uitest::PumpUntil([] { return Sonvia().userLevelQueries > 0; }, c.own ? 450 : 3000) != c.own);
        DestroyWindow(m_hwnd);
        EXPECT_TRUE(Flush().empty());
    }
}

// Without a session the pages still follow the role, and nothing is called.
TEST_F(SpeakWndTest, WithoutSessionOnlyThePagesChange)
{
    CSpeakWnd* wnd = Open(133, 133, kOwnId, false);
    EXPECT_EQ(Page(), 2);
    EXPECT_NE(wnd->GetVideoWindow(), nullptr);
    wnd->SetConversationRole(2);
    EXPECT_EQ(Page(), 1);
    m_wnd->GetPaintManager()->SendNotify(Find(L"SoundActSlider"), L"valuechanged");
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Sonvia().calls.empty());
    EXPECT_FALSE(IsWindow(m_hwnd));
}

// A user id of 0 hides the stage and the buttons and starts nothing.
TEST_F(SpeakWndTest, ZeroUserIdsHideTheAreas)
{
    const struct
    {
        uint32_t own;
        uint32_t peer;
    } cases[] = {{0, kPeerId}, {kOwnId, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + "/" + std::to_string(c.peer));
        ResetSonvia();
        CSpeakWnd* wnd = Open(kTeacher, 133, c.peer, true, c.own);
        EXPECT_FALSE(Visible(L"SpeakerArea"));
        EXPECT_FALSE(Visible(L"ButtonCtrlsFrame"));
        EXPECT_EQ(Find(L"SpeakerNameLabel")->GetText(), L"");
        EXPECT_EQ(wnd->GetVideoWindow(), nullptr);
        wnd->SetConversationRole(2);
        EXPECT_EQ(wnd->GetConversationRole(), 133);
        EXPECT_FALSE(Visible(L"ButtonCtrlsFrame"));
        EXPECT_FALSE(uitest::PumpUntil([] { return Sonvia().userLevelQueries > 0; }, 450));
        EXPECT_TRUE(Sonvia().calls.empty());
        DestroyWindow(m_hwnd);
    }
}

// Every click that asks the main window for something, and those that must not.
TEST_F(SpeakWndTest, ClicksPostSpeakCommandsToTheParent)
{
    const struct
    {
        const char* what;
        bool own;
        int32_t viewer;
        int32_t role;
        const wchar_t* button;
        WPARAM command; // 0: nothing posted
    } cases[] = {
        {"accept with voice", true, 131, 131, L"VoiceSpeak", 3},
        {"accept with video", true, 131, 131, L"VideoSpeak", 4},
        {"decline", true, 131, 131, L"CancelSpeak", 1},
        {"own voice to video", true, 2, 2, L"videobtn", 4},
        {"own voice: audio button", true, 2, 2, L"audiobtn", 0},
        {"own voice ends", true, 2, 2, L"endbtn", 2},
        {"own video to voice", true, 133, 133, L"audiobtn", 3},
        {"own video: video button", true, 133, 133, L"videobtn", 0},
        {"own video ends", true, 133, 133, L"endbtn", 2},
        {"teacher ends a voice", false, kTeacher, 2, L"endbtn", 2},
        {"teacher ends a video", false, 3, 133, L"endbtn", 2},
        {"attendee cannot end a voice", false, kAttendee, 2, L"endbtn", 0},
        {"speaker cannot end a video", false, 133, 133, L"endbtn", 0},
        {"teacher turns a video off", false, kTeacher, 133, L"audiobtn", 0},
        {"peer voice: video button", false, kTeacher, 2, L"videobtn", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t peer = c.own ? kOwnId : kPeerId;
        m_parent.posts.clear();
        Open(c.viewer, c.role, peer);
        ClickOn(c.button);
        Posts expected;
        if (c.command)
            expected.emplace_back(c.command, static_cast<LPARAM>(peer));
        EXPECT_EQ(Flush(), expected);
        EXPECT_TRUE(IsWindow(m_hwnd));
        DestroyWindow(m_hwnd);
    }
}

// A viewer turns a peer's video off and on again for this client alone.
TEST_F(SpeakWndTest, ViewerTurnsPeerVideoOffAndOnLocally)
{
    for (int32_t viewer : {kTeacher, kAttendee}) {
        SCOPED_TRACE(viewer);
        m_parent.posts.clear();
        CSpeakWnd* wnd = Open(viewer, 133, kPeerId);
        const HWND videoWnd = wnd->GetVideoWindow();
        TakeCalls();

        ClickOn(L"audiobtn");
        EXPECT_EQ(Page(), 1);
        EXPECT_FALSE(Visible(L"audiobtn"));
        EXPECT_TRUE(Visible(L"videobtn"));
        EXPECT_EQ(Tip(L"videobtn"), Text(80));
        EXPECT_FALSE(IsWindowVisible(videoWnd));
        EXPECT_EQ(TakeCalls(), Calls{"delvideo 55"});

        ClickOn(L"videobtn");
        EXPECT_EQ(Page(), 2);
        EXPECT_TRUE(Visible(L"audiobtn"));
        EXPECT_FALSE(Visible(L"videobtn"));
        EXPECT_EQ(Tip(L"audiobtn"), Text(79));
        EXPECT_TRUE(IsWindowVisible(videoWnd));
        EXPECT_EQ(wnd->GetVideoWindow(), videoWnd);
        EXPECT_EQ(TakeCalls(), Calls{"addvideo 55 " + HandleText(videoWnd)});
        EXPECT_EQ(wnd->GetConversationRole(), 133);
        EXPECT_TRUE(Flush().empty()); // the server is not asked
        DestroyWindow(m_hwnd);
    }
}

// The own conversation switched by the server's answer: voice to video turns
// the camera on in the conversation's video window, video to voice off.
TEST_F(SpeakWndTest, OwnConversationSwitchesTheCamera)
{
    CSpeakWnd* wnd = Open(2, 2, kOwnId);
    EXPECT_EQ(TakeCalls(), (Calls{"role 3", "camera -1"}));
    EXPECT_EQ(wnd->GetVideoWindow(), nullptr);

    wnd->SetConversationRole(133);
    const HWND videoWnd = wnd->GetVideoWindow();
    ASSERT_NE(videoWnd, nullptr);
    EXPECT_EQ(TakeCalls(), (Calls{"role 3", "camera 3", "screen 77 1 " + HandleText(videoWnd), "streamcast 4 2"}));
    EXPECT_EQ(m_session.m_cameraOn, 1);
    EXPECT_EQ(Page(), 2);
    EXPECT_TRUE(Visible(L"audiobtn"));
    EXPECT_EQ(Tip(L"audiobtn"), Text(82));
    EXPECT_FALSE(Visible(L"videobtn"));

    wnd->SetConversationRole(133); // the same role: nothing
    EXPECT_TRUE(TakeCalls().empty());

    wnd->SetConversationRole(2);
    EXPECT_EQ(TakeCalls(), (Calls{"role 3", "camera -1"}));
    EXPECT_EQ(m_session.m_cameraOn, 0);
    EXPECT_EQ(m_session.m_cameraIndex, -1);
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(Visible(L"videobtn"));
    EXPECT_EQ(Tip(L"videobtn"), Text(81));
    EXPECT_FALSE(Visible(L"audiobtn"));
    EXPECT_FALSE(IsWindowVisible(videoWnd));

    // Back to video: the same video window, made only once.
    wnd->SetConversationRole(133);
    EXPECT_EQ(wnd->GetVideoWindow(), videoWnd);
    EXPECT_EQ(TakeCalls(), (Calls{"role 3", "camera 3", "screen 77 1 " + HandleText(videoWnd), "streamcast 4 2"}));
    EXPECT_TRUE(IsWindowVisible(videoWnd));
    EXPECT_TRUE(Flush().empty());
}

// A peer's conversation switched by the server: its video shown or dropped.
TEST_F(SpeakWndTest, PeerConversationSwitchesItsVideo)
{
    CSpeakWnd* wnd = Open(kAttendee, 2, kPeerId);
    TakeCalls();
    wnd->SetConversationRole(133);
    const HWND videoWnd = wnd->GetVideoWindow();
    ASSERT_NE(videoWnd, nullptr);
    EXPECT_EQ(TakeCalls(), Calls{"addvideo 55 " + HandleText(videoWnd)});
    EXPECT_TRUE(Visible(L"audiobtn"));
    EXPECT_EQ(Tip(L"audiobtn"), Text(79));
    EXPECT_FALSE(Visible(L"endbtn"));
    wnd->SetConversationRole(2);
    EXPECT_EQ(TakeCalls(), Calls{"delvideo 55"});
    EXPECT_FALSE(Visible(L"videobtn"));
    EXPECT_FALSE(Visible(L"audiobtn"));
}

// The slider sets only this peer's playback volume, clamped to 0-100; with
// no peer it is the speaker volume, doubled.
TEST_F(SpeakWndTest, VolumeSliderSetsOnlyThePeersVolume)
{
    Open(kTeacher, 2, kPeerId);
    TakeCalls();
    CActSliderUI* slider = Slider();
    ASSERT_NE(slider, nullptr);

    // A real click on the slider, a third of the way along.
    const RECT rc = slider->GetPos();
    const int x = rc.left + (rc.right - rc.left) / 3;
    const int y = (rc.top + rc.bottom) / 2;
    platform::ui::InjectMouse(m_hwnd, 0, false, x, y);
    platform::ui::InjectMouse(m_hwnd, 1, false, x, y);
    const int value = slider->GetValue();
    EXPECT_GT(value, 20);
    EXPECT_LT(value, 45);
    EXPECT_EQ(TakeCalls(), Calls{"userspkvol " + std::to_string(value) + " 55"});

    // A slider whose range reaches past 100 is still held to 0-100.
    slider->SetMaxValue(200);
    slider->SetValue(150);
    m_wnd->GetPaintManager()->SendNotify(slider, L"valuechanged");
    EXPECT_EQ(TakeCalls(), Calls{"userspkvol 100 55"});
    DestroyWindow(m_hwnd);

    Open(kTeacher, 2, 0);
    TakeCalls();
    Slider()->SetValue(40);
    m_wnd->GetPaintManager()->SendNotify(Slider(), L"valuechanged");
    EXPECT_EQ(TakeCalls(), Calls{"spkvol 80"});

    // Another control's value is not the volume.
    m_wnd->GetPaintManager()->SendNotify(Find(L"SpeakerArea"), L"valuechanged");
    EXPECT_TRUE(TakeCalls().empty());
}

// Timer 7 shows the peer's level (0-9 as 0-100) on the slider's activity bar.
TEST_F(SpeakWndTest, ActivityFollowsThePeersLevel)
{
    Open(kTeacher, 2, kPeerId);
    for (const auto& [level, shown] : {std::pair{9L, 100}, {4L, 44}, {0L, 0}}) {
        Sonvia().level = level;
        const int want = shown;
        EXPECT_TRUE(uitest::PumpUntil([&] { return Slider()->GetActValue() == want; }, 2000)) << level;
    }
}

// Return and Escape never close a conversation: only the main window does.
TEST_F(SpeakWndTest, ReturnAndEscapeAreSwallowed)
{
    Open(kAttendee, 2, kPeerId);
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        SendMessageW(m_hwnd, WM_KEYDOWN, key, 0);
        EXPECT_FALSE(uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 200)) << key;
    }
    EXPECT_TRUE(Flush().empty());
}

// Closing drops the peer's video; the own conversation also goes back to the
// audience role with the camera off. The window then goes away.
TEST_F(SpeakWndTest, CloseDropsVideoAndEndsTheOwnTurn)
{
    const struct
    {
        bool own;
        int32_t role;
        Calls calls;
    } cases[] = {
        {true, 133, {"delvideo 7", "role 4", "camera -1"}},
        {true, 2, {"delvideo 7", "role 4", "camera -1"}},
        {true, 131, {"delvideo 7", "role 4", "camera -1"}},
        {false, 133, {"delvideo 55"}},
        {false, 2, {"delvideo 55"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " " + std::to_string(c.role));
        CSpeakWnd* wnd = Open(c.own ? c.role : kTeacher, c.role, c.own ? kOwnId : kPeerId);
        const HWND videoWnd = wnd->GetVideoWindow();
        TakeCalls();
        m_session.m_cameraOn = 1;
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000));
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(m_session.m_cameraOn, c.own ? 0 : 1);
        if (videoWnd) {
            EXPECT_FALSE(IsWindow(videoWnd)); // its child goes with it
        }
    }
}

// A picture of each page, checked at chosen points.
TEST_F(SpeakWndTest, PagesLookRight)
{
    using uitest::Near;
    // Each page at 1x and as on a 2x screen.
    auto save = [this](const char* name) {
        const std::string base = std::string(KIRAVO_TEST_OUTPUT) + "/SpeakWnd_" + name;
        ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, base + ".png"));
        ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, base + "@2x.png", 2.0));
    };

    // The invitation: the accent voice disc, the quiet video disc and the
    // red decline disc on the stage, each over its word.
    Open(131, 131, kOwnId);
    {
        uitest::Picture p = uitest::Grab(m_hwnd);
        EXPECT_EQ(p.width, 148);
        EXPECT_EQ(p.height, 112);
        EXPECT_TRUE(Near(p.At(2, 2), kStage));
        RECT voice = Find(L"VoiceSpeak")->GetPos();
        RECT cancel = Find(L"CancelSpeak")->GetPos();
        // Left inside each disc (10 to 38 across, 0 to 28 down), clear of the glyph.
        const int mid = voice.top + 14;
        EXPECT_TRUE(Near(p.At(voice.left + 13, mid), kAccent));
        EXPECT_TRUE(Near(p.At(cancel.left + 13, mid), kDanger));
        EXPECT_TRUE(Near(p.At(voice.left + 2, mid), kStage));
        // The glyphs are drawn in white on them.
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, RECT{voice.left + 16, voice.top + 6, voice.left + 32, voice.top + 22}, kAccent)), 10);
        // The name shows in light text on the bar.
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, Find(L"SpeakerNameLabel")->GetPos(), kStage)), 20);
        save("invitation");
    }
    DestroyWindow(m_hwnd);

    // Voice: the mic glyph on the stage, the end button, the volume with the
    // peer's activity up to the thumb.
    Open(kTeacher, 2, kPeerId);
    Slider()->SetValue(70);
    Sonvia().level = 5; // 55 shown
    ASSERT_TRUE(uitest::PumpUntil([this] { return Slider()->GetActValue() == 55; }, 2000));
    {
        uitest::Picture p = uitest::Grab(m_hwnd);
        RECT area = Find(L"SpeakerArea")->GetPos();
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, area, kStage)), 30); // the mic glyph
        RECT bar = Slider()->GetActRect();
        ASSERT_LT(bar.left, bar.right);
        EXPECT_TRUE(Near(p.At((bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2), kAccent));
        RECT end = Find(L"endbtn")->GetPos();
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, end, kStage)), 10);
        RECT slider = Slider()->GetPos();
        // Past the level and past the thumb there is no bar.
        EXPECT_FALSE(Near(p.At(slider.right - 2, (bar.top + bar.bottom) / 2), kAccent));
        save("voice");
    }
    DestroyWindow(m_hwnd);

    // Video: the video window (white, with its loading text until pictures
    // come) over the stage area, the switch and end buttons.
    CSpeakWnd* wnd = Open(kTeacher, 133, kPeerId);
    {
        uitest::Picture p = uitest::Grab(m_hwnd);
        RECT area = Find(L"SpeakerArea")->GetPos();
        EXPECT_TRUE(Near(p.At(area.left + 2, area.top + 2), 0xFFFFFFFF));
        const POINT text = CVideoWnd::LoadingTextOrigin(area.right - area.left, area.bottom - area.top);
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, RECT{area.left + text.x, area.top + text.y, area.right,
                                                         area.top + text.y + 16}, 0xFFFFFFFF)), 30);
        EXPECT_TRUE(IsWindowVisible(wnd->GetVideoWindow()));
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, Find(L"audiobtn")->GetPos(), kStage)), 10);
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, Find(L"endbtn")->GetPos(), kStage)), 10);
        save("video");
    }
}

} // namespace

namespace {

// The own invitation says what it is and names its three buttons, in every
// language, each word inside its button and the sentence in its two lines.
TEST_F(SpeakWndTest, TheInvitationSaysWhatItIsAndNamesItsButtonsInEveryLanguage)
{
    struct Words
    {
        const wchar_t* control;
        int id;
    };
    const Words kWords[] = {{L"InviteTipLabel", 140}, {L"VoiceSpeak", 141}, {L"VideoSpeak", 142}, {L"CancelSpeak", 143}};
    for (int type : {1, 2, 3, 4, 5, 0}) {
        SCOPED_TRACE(type);
        m_language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
        m_language.SetType(type);
        m_language.Load();
        Open(131, 131, kOwnId);
        uitest::Picture p = uitest::Grab(m_hwnd);
        DuiLib::CPaintManagerUI* pm = m_wnd->GetPaintManager();
        for (const Words& w : kWords) {
            SCOPED_TRACE(std::string(w.control, w.control + wcslen(w.control)));
            DuiLib::CControlUI* control = Find(w.control);
            ASSERT_FALSE(Text(w.id).empty());
            EXPECT_EQ(control->GetText(), Text(w.id));
            const RECT rc = control->GetPos();
            const SIZE need = DuiLib::CRenderEngine::GetTextSize(nullptr, pm, Text(w.id), 1, DT_SINGLELINE);
            if (w.id == 140) {
                // Two lines at most, with a word's room to spare for the break.
                EXPECT_LE(need.cx, 2 * (rc.right - rc.left) - 40);
                EXPECT_LE(2 * need.cy, rc.bottom - rc.top + 2);
                EXPECT_GT(uitest::CountInk(uitest::InkOf(p, rc, kStage)), 40);
            } else {
                EXPECT_LE(need.cx, rc.right - rc.left - 2);
                // The word is drawn below the disc, inside the button.
                const RECT word{rc.left, rc.top + 28, rc.right, rc.bottom};
                EXPECT_GT(uitest::CountInk(uitest::InkOf(p, word, kStage)), 10);
            }
        }
        if (type == 0) {
            ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/SpeakWnd_invitation_zh.png",
                                                    2.0));
        }
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }

    // In a slot larger than the tile the page stays centred.
    Open(131, 131, kOwnId);
    SetWindowPos(m_hwnd, nullptr, 0, 0, 216, 148, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(uitest::PumpUntil([this] { return Find(L"SpeakerArea")->GetPos().right == 216; }, 3000));
    UpdateWindow(m_hwnd);
    const RECT area = Find(L"SpeakerArea")->GetPos();
    const RECT voice = Find(L"VoiceSpeak")->GetPos();
    const RECT cancel = Find(L"CancelSpeak")->GetPos();
    const RECT tip = Find(L"InviteTipLabel")->GetPos();
    EXPECT_NEAR(voice.left - area.left, area.right - cancel.right, 1);
    EXPECT_NEAR(tip.top - area.top, area.bottom - voice.bottom, 8);
}

} // namespace
