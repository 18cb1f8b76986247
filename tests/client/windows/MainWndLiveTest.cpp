// The main window's live area: where the presenter's content goes and what
// reaches the room, swapping, the background, closing the camera, the live
// events from the room, and a picture of a document page with the camera
// beside it.
#include "tests/client/windows/MainWndFixture.h"

#include "client/controls/WinContainerUI.h"
#include "client/core/DocRecords.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/ShareItemRecord.h"
#include "client/windows/ShareScreenWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace wintest;
using Bytes = std::vector<uint8_t>;

ShareItemRecord* Camera(int32_t index)
{
    auto* r = new ShareItemRecord(nullptr, ShareItemRecord::kCamera);
    *r->CameraIndex() = index;
    return r;
}

ShareItemRecord* Document(uint64_t id, uint16_t total, uint16_t current, std::vector<std::wstring> paths = {})
{
    auto* r = new ShareItemRecord(nullptr, ShareItemRecord::kDocument);
    r->Document()->m_docId = id;
    r->Document()->m_pages.m_total = total;
    r->Document()->m_pages.m_current = current;
    r->Document()->m_pages.m_paths = std::move(paths);
    return r;
}

ShareItemRecord* Whiteboard()
{
    return new ShareItemRecord(nullptr, ShareItemRecord::kWhiteboard);
}

LivingStateRecord* Living(std::initializer_list<uint8_t> bytes)
{
    auto* r = new LivingStateRecord{};
    std::copy(bytes.begin(), bytes.end(), r->m_bytes);
    return r;
}

// The 17 bytes: flags, document page, id and byte, board and its byte, camera and its byte.
std::initializer_list<uint8_t> kDocMainCameraVice = {0x09, 1, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0x42};
std::initializer_list<uint8_t> kShareDocCamera = {0x0D, 1, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0x42};

std::string LogText()
{
    const std::wstring path = CLogFile::GetInstance().GetPath();
    std::ifstream log(std::string(path.begin(), path.end()));
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

// A small PNG of solid rows (stored deflate blocks, no compression library).
void WritePng(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& rgb)
{
    auto crc = [](const Bytes& b, size_t from) {
        uint32_t c = 0xFFFFFFFF;
        for (size_t i = from; i < b.size(); ++i) {
            c ^= b[i];
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return c ^ 0xFFFFFFFF;
    };
    auto be32 = [](Bytes& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
    };
    auto chunk = [&](Bytes& out, const char* type, const Bytes& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, crc(body, 0));
    };
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rgb(x, y);
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    }
    Bytes z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    }
    be32(z, (b << 16) | a);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    be32(header, static_cast<uint32_t>(w));
    be32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
}

enum Hosted { kNone, kVideo, kDoc, kBoard };

class MainWndLiveTest : public MainWndTest
{
protected:
    CWinContainerUI* Screen(const wchar_t* name) { return dynamic_cast<CWinContainerUI*>(Find(name)); }
    HWND WindowOf(Hosted h)
    {
        switch (h) {
        case kVideo: return m_wnd->GetVideoLiveWindow();
        case kDoc: return m_wnd->GetDocLiveWindow();
        case kBoard: return m_wnd->GetWhiteboardLiveWindow();
        default: return nullptr;
        }
    }
    // What each screen hosts, as kind and window; the vice screen shows exactly when it hosts something.
    void ExpectScreens(Hosted main, Hosted vice, const std::string& what)
    {
        const int kinds[] = {0, 1, 2, 3};
        EXPECT_EQ(m_wnd->GetMainScreenKind(), kinds[main]) << what;
        EXPECT_EQ(m_wnd->GetViceScreenKind(), kinds[vice]) << what;
        EXPECT_EQ(Screen(L"MainScreenCtner")->GetWindow(), WindowOf(main)) << what;
        EXPECT_EQ(Screen(L"ViceScreenCtner")->GetWindow(), WindowOf(vice)) << what;
        EXPECT_EQ(Find(L"ViceScreenArea")->IsVisible(), vice != kNone) << what;
        EXPECT_EQ(Find(L"TeacherInfo")->IsVisible(), vice == kNone) << what;
        // Content that is on no screen is not shown.
        for (Hosted h : {kVideo, kDoc, kBoard}) {
            if (h != main && h != vice) {
                EXPECT_FALSE(IsWindowVisible(WindowOf(h))) << what << " window " << h;
            }
        }
    }
    bool Share(bool live, ShareItemRecord* item)
    {
        return m_wnd->Dispatch(WM_CLASSROOM_SHARE_ITEM, live ? 1 : 0, reinterpret_cast<LPARAM>(item));
    }
    // The live commands sent (820 to 823 and 827), in order.
    std::vector<SentCommand> LiveSent()
    {
        std::lock_guard guard(m_log.lock);
        std::vector<SentCommand> out;
        for (const SentCommand& c : m_log.commands)
            if ((c.type >= 820 && c.type <= 823) || c.type == 827)
                out.push_back(c);
        return out;
    }
    const uint8_t* Held() { return m_wnd->GetLivingState().Bytes(); }
};

// The presenter puts content live: the document on the main screen, then the
// camera beside it on the vice screen; 821 and 822 reach the room only in class.
TEST_F(MainWndLiveTest, CameraGoesBesideTheDocumentAndTheRoomHearsOfItOnlyInClass)
{
    for (uint8_t state : {uint8_t(2), uint8_t(1)}) {
        const std::string what = state == 2 ? "in class" : "before class";
        Join(3, state, 3);
        Ctx()->m_room.m_state = state;
        Ctx()->m_videoBitrate = 0;
        ASSERT_TRUE(Share(true, Document(77, 3, 2)));
        ExpectScreens(kDoc, kNone, what + ": document");
        ASSERT_TRUE(Share(true, Camera(2)));
        ExpectScreens(kDoc, kVideo, what + ": camera");
        EXPECT_EQ(Held()[16], 0x42) << what;
        EXPECT_EQ(Held()[15], 2) << what;
        const std::vector<SentCommand> sent = LiveSent();
        if (state == 2) {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0].type, 821);
            EXPECT_EQ(sent[0].payload, (Bytes{2, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0x41}));
            EXPECT_EQ(sent[1].type, 822);
            EXPECT_EQ(sent[1].payload, (Bytes{2, 0x42}));
            EXPECT_EQ(sent[1].destination, kRoom);
            // The camera's picture is the presenter's own source, encoded small beside the document.
            EXPECT_EQ(SonviaCalls("camera"),
                      std::vector<std::string>{"camera " + std::to_string(Ctx()->m_avSettings.m_cameraIndex)});
            // An unset bit rate is the session's 240 kbit/s, a quarter of it beside the document.
            EXPECT_EQ(SonviaCalls("enc").back(), "enc 320x240 60");
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // Both down again for the next round.
        ASSERT_TRUE(Share(false, Camera(2)));
        ASSERT_TRUE(Share(false, Document(77, 3, 2)));
        ExpectScreens(kNone, kNone, what + ": taken down");
        std::lock_guard guard(m_log.lock);
        m_log.commands.clear();
    }
}

// With the camera on the main screen and the whiteboard on the vice screen,
// the document takes the whiteboard's place.
TEST_F(MainWndLiveTest, TheDocumentReplacesTheWhiteboardBesideTheCamera)
{
    Join(3, 1, 3);
    struct Step
    {
        const char* what;
        std::function<bool()> act;
        Hosted main, vice;
    };
    const Step kSteps[] = {
        {"whiteboard", [this] { return Share(true, Whiteboard()); }, kBoard, kNone},
        {"swapped", [this] { return m_wnd->Dispatch(WM_CLASSROOM_COMMAND, UI_SWAP_SCREEN, 0); }, kNone, kBoard},
        {"camera", [this] { return Share(true, Camera(0)); }, kVideo, kBoard},
        {"document", [this] { return Share(true, Document(77, 3, 1)); }, kVideo, kDoc},
    };
    for (const Step& s : kSteps) {
        ASSERT_TRUE(s.act()) << s.what;
        ExpectScreens(s.main, s.vice, s.what);
    }
    // Document live on the vice screen, the whiteboard no longer live, the camera on the main screen.
    EXPECT_EQ(Held()[11], 0x42);
    EXPECT_EQ(Held()[14], 0x02);
    EXPECT_EQ(Held()[16], 0x41);
    EXPECT_TRUE(LiveSent().empty());
    // The camera on the main screen is encoded at full size.
    EXPECT_EQ(SonviaCalls("enc").back(), "enc 640x480 240");
}

struct SwapCase
{
    const char* what;
    uint8_t role;
    uint8_t state;
    UINT msg; // the cover's sub-code or the room's event
    int swaps827;
};

TEST_F(MainWndLiveTest, SwappingExchangesTheScreensAndOnlyThePresentersOwnSwapInClassIsSent)
{
    const SwapCase kCases[] = {
        {"teacher in class", 3, 2, WM_CLASSROOM_COMMAND, 1},
        {"host in class", 128, 2, WM_CLASSROOM_COMMAND, 1},
        {"teacher before class", 3, 1, WM_CLASSROOM_COMMAND, 0},
        {"student in class", 1, 2, WM_CLASSROOM_COMMAND, 0},
        {"the room's swap reaching a teacher", 3, 2, WM_CLASSROOM_SWAP_SCREEN, 0},
    };
    Join(1, 2, 3);
    for (const SwapCase& c : kCases) {
        Ctx()->m_self.m_role = c.role;
        Ctx()->m_room.m_state = c.state;
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVING_STATE, 0, reinterpret_cast<LPARAM>(Living(kDocMainCameraVice))));
        ExpectScreens(kDoc, kVideo, std::string(c.what) + ": before");
        const size_t before = LiveSent().size();
        ASSERT_TRUE(m_wnd->Dispatch(c.msg, c.msg == WM_CLASSROOM_COMMAND ? WPARAM(UI_SWAP_SCREEN) : WPARAM(0), 0));
        ExpectScreens(kVideo, kDoc, c.what);
        EXPECT_EQ(Held()[11], 0x42) << c.what;
        EXPECT_EQ(Held()[16], 0x41) << c.what;
        const std::vector<SentCommand> sent = LiveSent();
        ASSERT_EQ(sent.size(), before + c.swaps827) << c.what;
        if (c.swaps827) {
            EXPECT_EQ(sent.back().type, 827) << c.what;
            EXPECT_TRUE(sent.back().payload.empty()) << c.what;
        }
    }
    // While a screen is shared nothing swaps.
    Ctx()->m_self.m_role = 1;
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVING_STATE, 0, reinterpret_cast<LPARAM>(Living(kShareDocCamera))));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COMMAND, UI_SWAP_SCREEN, 0));
    ExpectScreens(kVideo, kNone, "screen shared");
}

TEST_F(MainWndLiveTest, TheBackgroundSitsInTheMiddleOfALargeAreaAndFillsASmallOne)
{
    Join(1, 1, 3);
    struct Case
    {
        RECT area;
        const wchar_t* image;
    };
    const Case kCases[] = {
        {{0, 0, 1024, 700}, L"file='bk.png' dest='147,50,877,650'"},
        {{10, 20, 710, 520}, L"file='bk.png'"},
        {{0, 0, 800, 600}, L"file='bk.png' dest='35,0,765,600'"},
    };
    CControlUI* area = Find(L"LiveArea");
    for (const Case& c : kCases) {
        area->SetPos(c.area);
        EXPECT_EQ(area->GetBkImage(), c.image);
    }
}

// "RightCtrlBtn" folds the right part in and out with the chevron turned;
// content for the vice screen unfolds it.
TEST_F(MainWndLiveTest, TheRightPartFoldsAndTheViceScreenUnfoldsIt)
{
    Join(3, 1, 3);
    CControlUI* right = Find(L"RightPart");
    auto* button = dynamic_cast<DuiLib::CButtonUI*>(Find(L"RightCtrlBtn"));
    ASSERT_NE(button, nullptr);
    const std::wstring shown = button->GetNormalImage();
    m_wnd->GetPaintManager()->SendNotify(button, L"click");
    EXPECT_FALSE(right->IsVisible());
    EXPECT_NE(std::wstring(button->GetNormalImage()).find(L"source='9,510,19,538'"), std::wstring::npos);
    ASSERT_TRUE(Share(true, Camera(0)));
    EXPECT_TRUE(right->IsVisible());
    EXPECT_EQ(std::wstring(button->GetNormalImage()), shown);
    ExpectScreens(kNone, kVideo, "camera beside");
}

TEST_F(MainWndLiveTest, ClosingTheCameraBeforeClassChangesTheHeldByteAndSendsNothing)
{
    Join(3, 1, 3);
    ASSERT_TRUE(Share(true, Camera(1)));
    ExpectScreens(kNone, kVideo, "camera live");
    ASSERT_EQ(Held()[16], 0x42);
    Sonvia().calls.clear();
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COMMAND, UI_CLOSE_VIDEO, 0));
    EXPECT_EQ(Held()[16], 0x02);
    ExpectScreens(kNone, kNone, "camera closed");
    EXPECT_TRUE(LiveSent().empty());
    // The presenter's camera is off in the session.
    EXPECT_EQ(SonviaCalls("camera"), std::vector<std::string>{"camera -1"});
}

// The end of the class empties both screens (the room keeps its live state).
TEST_F(MainWndLiveTest, TheEndOfTheClassTakesBothScreensDown)
{
    Join(3, 1, 3);
    ASSERT_TRUE(Share(true, Document(77, 3, 2)));
    ASSERT_TRUE(Share(true, Camera(1)));
    ExpectScreens(kDoc, kVideo, "before the end");
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COUNTDOWN, 0, reinterpret_cast<LPARAM>(new uint32_t(1))));
    for (int tick = 0; tick < 3 && !m_wnd->IsSessionEnded(); ++tick)
        SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerCountdown, 0);
    ASSERT_TRUE(m_wnd->IsSessionEnded());
    ExpectScreens(kNone, kNone, "after the end");
}

struct EventCase
{
    const char* what;
    std::vector<std::pair<UINT, std::function<LPARAM()>>> before;
    UINT msg;
    std::function<LPARAM()> make;
    Hosted main, vice;
    bool share;
    const char* logged;                      // a line the event writes, or null
    std::vector<std::pair<int, uint8_t>> held; // bytes of the held live state afterwards
};

TEST_F(MainWndLiveTest, LiveEventTable)
{
    Join(1, 2, 3);
    auto living = [](std::initializer_list<uint8_t> b) { return [b] { return reinterpret_cast<LPARAM>(Living(b)); }; };
    auto doc = [](LiveDocRecord r) { return [r] { return reinterpret_cast<LPARAM>(new LiveDocRecord(r)); }; };
    const EventCase kCases[] = {
        {"a shared screen with a document: both screens emptied, the share shown as the video",
         {{WM_CLASSROOM_LIVE_DOC, doc({1, 77, 0x41})},
          {WM_CLASSROOM_LIVE_CAMERA, [] { return reinterpret_cast<LPARAM>(new LiveCameraRecord{0, 0x42}); }}},
         WM_CLASSROOM_LIVING_STATE, living(kShareDocCamera), kVideo, kNone, true,
         "On Living State Changed--- wb(live--0,page--0,pos--0); doc(live--1,page--1,pos--1,fileid=77); "
         "camera(live--1,index=0,pos--2)", {{0, 0x0D}}},
        {"the share ends: taken down, then the document and the camera come back",
         {{WM_CLASSROOM_LIVING_STATE, living(kShareDocCamera)}},
         WM_CLASSROOM_LIVING_STATE, living(kDocMainCameraVice), kDoc, kVideo, false, nullptr, {{0, 0x09}}},
        {"a document whose pages are not here: placed, no pages posted", {}, WM_CLASSROOM_LIVE_DOC,
         doc({2, 88, 0x42}), kNone, kDoc, false, "Infor : On Live Doc, Get Doc Infor, code = 3", {{11, 0x42}}},
        {"the whiteboard at position 3: logged, off both screens", {{WM_CLASSROOM_LIVE_DOC, doc({1, 77, 0x41})}},
         WM_CLASSROOM_LIVE_WB, [] { return reinterpret_cast<LPARAM>(new LiveWBRecord{2, 0x43}); }, kNone, kNone, false,
         "Error : On Live WB, pos = 3, return", {{14, 0x43}, {11, 0x03}, {12, 2}}},
        {"the camera live at position 0: held, not placed", {}, WM_CLASSROOM_LIVE_CAMERA,
         [] { return reinterpret_cast<LPARAM>(new LiveCameraRecord{1, 0x40}); }, kNone, kNone, false, nullptr,
         {{15, 1}, {16, 0x40}}},
        {"the screen share event: the camera leaves the vice screen for the main one",
         {{WM_CLASSROOM_LIVING_STATE, living(kDocMainCameraVice)}}, WM_CLASSROOM_LIVE_SCREEN_SHARE, [] { return LPARAM(1); },
         kVideo, kNone, true, "Infor : On Live Screen Share---live=1", {{0, 0x0D}}},
    };
    for (const EventCase& c : kCases) {
        // Every case starts from an empty live state.
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVING_STATE, 0, reinterpret_cast<LPARAM>(Living({}))));
        ExpectScreens(kNone, kNone, std::string(c.what) + ": emptied");
        for (const auto& [msg, make] : c.before) {
            ASSERT_TRUE(m_wnd->Dispatch(msg, 0, make())) << c.what;
        }
        const size_t logged = LogText().size();
        ASSERT_TRUE(m_wnd->Dispatch(c.msg, 0, c.make())) << c.what;
        ExpectScreens(c.main, c.vice, c.what);
        EXPECT_EQ(m_wnd->GetLivingState().IsScreenShareOn(), c.share) << c.what;
        if (c.logged) {
            EXPECT_NE(LogText().find(c.logged, logged), std::string::npos) << c.what;
        }
        for (const auto& [offset, value] : c.held)
            EXPECT_EQ(Held()[offset], value) << c.what << " byte " << offset;
    }
}

// A join shows what is live: always for a presenter, for students only in class.
TEST_F(MainWndLiveTest, AJoinShowsWhatTheRoomHasLive)
{
    struct Case
    {
        const char* what;
        uint8_t role;
        uint8_t state;
        bool shown;
    };
    const Case kCases[] = {
        {"student in class", 1, 2, true},
        {"student before class", 1, 1, false},
        {"teacher before class", 3, 1, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // First a join with nothing live, which takes down what a previous case placed.
        Join(c.role, c.state, 3);
        Ctx()->m_roleAtSessionStart = c.role;
        Ctx()->m_self.m_role = c.role;
        ExpectScreens(kNone, kNone, "nothing live");
        auto reply = std::make_unique<JoinRoomReply>();
        *reply = JoinRoomReply{};
        reply->m_room.m_roomId = kRoom;
        reply->m_room.m_classState = c.state;
        reply->m_room.m_mode = 3;
        std::copy(kDocMainCameraVice.begin(), kDocMainCameraVice.end(), reply->m_livingState);
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_JOIN_ROOM_RESULT, 1, reinterpret_cast<LPARAM>(reply.release())));
        if (c.shown)
            ExpectScreens(kDoc, kVideo, c.what);
        else
            ExpectScreens(kNone, kNone, c.what);
        // The held state is the room's in any case; a board page 0 reads as board 1.
        EXPECT_EQ(Held()[11], 0x41);
        EXPECT_EQ(Held()[12], 1);
    }
}

// The first join gives the whiteboard its tabs for a presenter and hides them from attendees.
void ExpectBoardTabsAfterJoin(CProbeMainWnd* wnd, uint8_t role)
{
    auto* board = dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(wnd->GetWhiteboardLiveWindow()));
    ASSERT_NE(board, nullptr);
    CControlUI* tabs = board->GetPaintManager()->FindControl(L"TabArea");
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(uitest::PumpUntil([&] { return tabs->IsVisible() == IsTeacherRole(role); }, 3000)) << int(role);
}

TEST_F(MainWndLiveTest, TheFirstJoinHidesTheBoardTabsFromAStudent)
{
    Join(1, 1, 3);
    ExpectBoardTabsAfterJoin(m_wnd, 1);
}

TEST_F(MainWndLiveTest, TheFirstJoinShowsTheBoardTabsToAHost)
{
    Join(128, 1, 3);
    ExpectBoardTabsAfterJoin(m_wnd, 128);
}

// The video's size notice fits the main screen to the picture: a camera keeps
// its shape, a shared screen shows at its own size; elsewhere nothing changes.
TEST_F(MainWndLiveTest, TheVideoSizeFitsTheMainScreenOnlyWhenItShowsTheVideo)
{
    Join(1, 2, 3);
    struct Case
    {
        const char* what;
        std::initializer_list<uint8_t> living;
        uint32_t width; // content size afterwards, 0 untouched
        bool keepAspect;
    };
    const Case kCases[] = {
        {"camera on the main screen", {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41}, 800, true},
        {"a shared screen", {0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}, 800, false},
        {"camera on the vice screen", {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}, 0, true},
    };
    for (const Case& c : kCases) {
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVING_STATE, 0, reinterpret_cast<LPARAM>(Living(c.living))));
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_VIDEO_SIZE, 0, MAKELPARAM(800, 600))) << c.what;
        CWinContainerUI* main = Screen(L"MainScreenCtner");
        EXPECT_EQ(main->GetContentWidth(), c.width) << c.what;
        EXPECT_EQ(main->GetContentHeight(), c.width ? 600u : 0u) << c.what;
        EXPECT_EQ(main->IsKeepAspect(), c.keepAspect) << c.what;
        EXPECT_EQ(Ctx()->m_smallVideoWidth, 800) << c.what;
    }
}

// While the presenter shares the screen, the class count-down runs on the share frame too.
TEST_F(MainWndLiveTest, TheCountDownReachesThePresentersShareFrame)
{
    Join(3, 2, 3);
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVING_STATE, 0, reinterpret_cast<LPARAM>(Living({0x04}))));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COUNTDOWN, 0, reinterpret_cast<LPARAM>(new uint32_t(90))));
    HWND frame = m_wnd->GetShareScreenWindow();
    auto* wnd = dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(frame));
    ASSERT_NE(wnd, nullptr);
    CControlUI* label = wnd->GetPaintManager()->FindControl(L"OnAirTimeLabel");
    ASSERT_NE(label, nullptr);
    // The copy is posted: the frame starts its count-down once the loop delivers it.
    EXPECT_TRUE(uitest::PumpUntil([&] {
        SendMessageW(frame, WM_TIMER, CShareScreenWnd::kTimerCountdown, 0);
        return std::wstring(label->GetText()).find(L"01:2") != std::wstring::npos;
    }, 3000));
}

// A document page on the main screen and the camera on the vice screen:
// MainWnd_live.png (and its 2x twin), checked at points.
TEST_F(MainWndLiveTest, PictureOfADocumentPageWithTheCameraBeside)
{
    const std::string page = std::string(KIRAVO_TEST_OUTPUT) + "/live_page1.png";
    // A white slide with a blue title band and three bars.
    WritePng(page, 800, 600, [](int x, int y) -> uint32_t {
        if (y >= 40 && y < 110 && x >= 40 && x < 760)
            return 0x2563EB;
        for (int i = 0; i < 3; ++i) {
            const int left = 120 + i * 200, top = 520 - (i + 2) * 70;
            if (x >= left && x < left + 120 && y >= top && y < 520)
                return i == 1 ? 0xF59E0B : 0x33BB44;
        }
        return 0xFFFFFF;
    });
    Join(3, 2, 3);
    std::wstring path(page.begin(), page.end());
    ASSERT_TRUE(Share(true, Document(77, 1, 1, {path})));
    ASSERT_TRUE(Share(true, Camera(0)));
    ExpectScreens(kDoc, kVideo, "picture");
    // Layout and the page's first paint: the page's white on the main screen.
    auto pageWhite = [this] {
        const uitest::Picture shot = uitest::Grab(m_hwnd);
        const RECT main = Screen(L"MainScreenCtner")->GetPos();
        int white = 0;
        for (int y = main.top; y < main.bottom; y += 4) {
            for (int x = main.left; x < main.right; x += 4)
                white += uitest::Near(shot.At(x, y), 0xFFFFFFFF, 6) ? 1 : 0;
        }
        return white;
    };
    EXPECT_TRUE(uitest::PumpUntil([&] { return pageWhite() > 1000; }, 5000));
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_live.png"));
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_live@2x.png", 2.0));
    uitest::Picture shot = uitest::Grab(m_hwnd);
    // The vice screen sits where the cover goes: 257 from the right, 57 from the top, 240 x 160.
    RECT client{};
    GetClientRect(m_hwnd, &client);
    const RECT vice = Screen(L"ViceScreenCtner")->GetPos();
    EXPECT_EQ(client.right - vice.left, 257);
    EXPECT_EQ(vice.top, 57);
    EXPECT_EQ(vice.right - vice.left, 240);
    EXPECT_EQ(vice.bottom - vice.top, 160);
    // The page's title band somewhere on the main screen.
    const RECT main = Screen(L"MainScreenCtner")->GetPos();
    int blue = 0;
    for (int y = main.top; y < main.bottom; y += 4) {
        for (int x = main.left; x < main.right; x += 4)
            blue += uitest::Near(shot.At(x, y), 0xFF2563EB, 12) ? 1 : 0;
    }
    EXPECT_GT(blue, 100);
    // The right part's top is the vice screen now, not the teacher's picture.
    EXPECT_FALSE(Find(L"TeacherInfo")->IsVisible());
    EXPECT_TRUE(IsWindowVisible(m_wnd->GetVideoLiveWindow()));
}

} // namespace
