// The main window's dispatch and the handlers behind it: every message to its
// handler with each record freed exactly once (or, when not the main
// window's, left alone), the count-down, the close guard, class state, mute,
// presence, and removal or a second login ending the session. Roles,
// conversations and the audio/video session are in MainWndRolesTest.cpp.
#include "tests/client/windows/MainWndFixture.h"

#include "client/controls/KRMessageBox.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/core/DocRecords.h"
#include "client/core/DrawRecords.h"
#include "client/core/ShareItemRecord.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/LoginWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "client/core/LogFile.h"
#include "client/core/TextHelpers.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace wintest;
using DuiLib::CControlUI;

// One record per case: what is posted, whether the main window takes the
// message, and how often each of its heap parts is deleted by the dispatch.
struct DispatchCase
{
    // Printed with every failed check of the row, since all rows share the same few assertions and
    // the source line alone would not tell which one failed.
    const char* what;
    UINT msg;
    // A function and not a ready payload, so that each record is made just before its own
    // dispatch. Built with the table, the records of all rows would be allocated and watched
    // together, and one row's count would be checked against another row's records.
    WPARAM wParam;
    // Makes the payload; every heap part it makes is watched.
    std::function<LPARAM()> make;
    // What Dispatch must return. For most numbers this depends on the message alone: an unknown
    // prompt such as 9 is still taken. WM_CLASSROOM_COMMAND is the exception, where the code in
    // wParam decides: UI_ITEM_CLOSE and UI_PAINT_CHANGED come back false.
    bool handled;
    // One number for the whole row, so a row cannot mix parts that are freed with parts that are
    // kept. In rows whose payload is a plain number nothing is watched, and the 0 is not compared
    // with anything.
    int deletes; // of every watched part: 1 taken and freed, 0 left alone
};

// Watches only the address it is given. A record that owns others needs a separate Watch call for
// each of them, made while their addresses can still be reached. The watch has to come before the
// cast, because an LPARAM no longer tells that it holds a pointer.
template <typename T>
LPARAM Watched(T* p)
{
    Watch(p);
    return reinterpret_cast<LPARAM>(p);
}

// Counterpart of Watched for messages that carry a number in lParam: it registers nothing, so such
// a row checks only the return value of Dispatch.
LPARAM Value(LPARAM v)
{
    return v;
}

// All rows run in table order on one joined window and nothing is reset between them, so a row can
// depend on what earlier ones left behind. User 21, for example, enters with the room users row
// and is the one whose role changes in the +141 row. The offline row stands last for the same
// reason: a row added after it would meet a window that has lost its connection.
TEST_F(MainWndTest, EveryMessageReachesItsHandlerAndEachRecordIsFreedExactlyOnce)
{
    // The arguments are the role, the class state and the mode flags. ClassStateTable shows the
    // last two: after Join(1, 1, 0) an ignored message leaves state 1 and mode 0.
    Join(1, 1, 3);
    const DispatchCase kCases[] = {
        {"+100 docinfo changed", WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, [] { return Watched(new DocPagesRecord); }, true, 1},
        {"+100 doc uploaded", WM_CLASSROOM_COMMAND, UI_DOC_UPLOADED, [] { return Watched(new uint64_t(9)); }, true, 1},
        {"+100 swap screen", WM_CLASSROOM_COMMAND, UI_SWAP_SCREEN, [] { return Value(0); }, true, 0},
        {"+100 close video", WM_CLASSROOM_COMMAND, UI_CLOSE_VIDEO, [] { return Value(0); }, true, 0},
        {"+100 whiteboard tab", WM_CLASSROOM_COMMAND, UI_WBTAB_CHANGED, [] { return Value(2); }, true, 0},
        {"+100 control panel toggle", WM_CLASSROOM_COMMAND, UI_CTRLPANEL_TOGGLE, [] { return Value(0); }, true, 0},
        {"+100 paint lock", WM_CLASSROOM_COMMAND, UI_PAINT_LOCK, [] { return Value(1); }, true, 0},
        {"+100 screen share end", WM_CLASSROOM_COMMAND, UI_SCREENSHARE_END, [] { return Value(0); }, true, 0},
        {"+100 item close (not the main window's)", WM_CLASSROOM_COMMAND, UI_ITEM_CLOSE, [] { return Value(1); }, false, 0},
        {"+100 paint changed (not the main window's)", WM_CLASSROOM_COMMAND, UI_PAINT_CHANGED, [] { return Value(0); }, false, 0},
        {"+101 share item", WM_CLASSROOM_SHARE_ITEM, 1, [] { return Watched(new ShareItemRecord(nullptr, ShareItemRecord::kDocument)); }, true, 1},
        {"+101 share item taken down", WM_CLASSROOM_SHARE_ITEM, 0, [] { return Watched(new ShareItemRecord(nullptr, ShareItemRecord::kCamera)); }, true, 1},
        {"+101 share item of no kind", WM_CLASSROOM_SHARE_ITEM, 1, [] { return Watched(new ShareItemRecord(nullptr, 9)); }, true, 1},
        {"+102 pen", WM_CLASSROOM_PEN_CHANGED, 0, [] { return Watched(new PenRecord); }, true, 1},
        {"+103 paint change", WM_CLASSROOM_PAINT_CHANGED, 0, [] { return Watched(new PaintChangeRecord); }, true, 1},
        {"+109 clear page, other wParam", WM_CLASSROOM_CLEAR_PAGE, 0, [] { return Value(0); }, true, 0},
        {"+104 login status (the login window's)", WM_CLASSROOM_LOGIN_STATUS, 1, [] { return Watched(new int(1)); }, false, 0},
        {"+108 download failed", WM_CLASSROOM_PROMPT, 1, [] { return Watched(new uint64_t(5)); }, true, 1},
        {"+108 unknown prompt", WM_CLASSROOM_PROMPT, 9, [] { return Value(0); }, true, 0},
        {"+108 prompt 0", WM_CLASSROOM_PROMPT, 0, [] { return Value(0); }, true, 0},
        {"+106 volume", WM_CLASSROOM_SET_VOLUME, 1, [] { return Value(80); }, true, 0},
        {"+110 video size by value", WM_CLASSROOM_VIDEO_SIZE, 1, [] { return Value(MAKELPARAM(320, 240)); }, true, 0},
        {"+112 settings changed", WM_CLASSROOM_SETTINGS_CHANGED, 2, [] { return Value(0); }, true, 0},
        {"+114 microphone state", WM_CLASSROOM_MIC_STATE, 2, [] { return Value(21); }, true, 0},
        {"+116 speak command", WM_CLASSROOM_SPEAK_COMMAND, 3, [] { return Value(kSelf); }, true, 0},
        {"+113 system text (the share frame's)", WM_CLASSROOM_SYSTEM_TEXT, 0, [] { return Watched(new int(1)); }, false, 0},
        {"+115 mic queue (the queue window's)", WM_CLASSROOM_MIC_QUEUE, 0, [] { return Watched(new int(1)); }, false, 0},
        {"+117 unused", WM_USER + 117, 0, [] { return Value(0); }, false, 0},
        {"+118 connect result", WM_CLASSROOM_CONNECT_RESULT, 1, [] { return Value(0); }, true, 0},
        {"+119 join refused after the join", WM_CLASSROOM_JOIN_ROOM_RESULT, 0, [] { return Value(-1993); }, true, 0},
        {"+120 update notice", WM_CLASSROOM_UPDATE_APP, 0, [] { return Watched(new UpdateNoticeRecord{L"http://h/u;x", L"", L""}); }, true, 1},
        {"+121 room users", WM_CLASSROOM_ROOM_USERS, 1, [] {
             // The list owns its records through unique_ptr, but the message carries only the raw
             // list pointer. Three parts are watched here, the list and both users, and each must
             // be deleted exactly once by the one dispatch.
             auto* list = new ParticipantList;
             list->push_back(std::make_unique<ParticipantRecord>(Person(20, 3, L"teacher")));
             list->push_back(std::make_unique<ParticipantRecord>(Person(21, 1, L"pupil")));
             Watch((*list)[0].get());
             Watch((*list)[1].get());
             return Watched(list);
         }, true, 1},
        {"+121 user list refused", WM_CLASSROOM_ROOM_USERS, 0, [] { return Value(-5); }, true, 0},
        {"+122 presence online", WM_USER_PRESENCE, 805, [] { return Watched(new PresenceRecord{1, Person(22, 1, L"late"), kRoom}); }, true, 1},
        {"+122 presence offline of a stranger", WM_USER_PRESENCE, 806, [] { return Watched(new PresenceRecord{0, Person(99, 1, L"who"), kRoom}); }, true, 1},
        {"+122 presence of another kind", WM_USER_PRESENCE, 999, [] { return Watched(new PresenceRecord{}); }, true, 1},
        {"+123 chat message", WM_CLASSROOM_CHAT_MESSAGE, 0, [] { return Watched(new ChatMessageRecord); }, true, 1},
        {"+125 paint list", WM_CLASSROOM_PAINT_LIST, 0, [] {
             auto* list = new PaintEntryList;
             list->push_back(std::make_unique<PaintEntryRecord>());
             Watch((*list)[0].get());
             return Watched(list);
         }, true, 1},
        {"+125 paint list with a pen and a stroke", WM_CLASSROOM_PAINT_LIST, 0, [] {
             // Five parts are watched: the list, two entries, the pen of one and the shape of the
             // other. The addresses are taken with get() before std::move, since the local
             // pointers are null once the entries are in the list.
             auto* list = new PaintEntryList;
             auto pen = std::make_unique<PaintEntryRecord>();
             pen->m_opKind = 0x01;
             pen->m_userId = 30;
             pen->m_pen = std::make_unique<PaintPenRecord>();
             Watch(pen->m_pen.get());
             auto stroke = std::make_unique<PaintEntryRecord>();
             stroke->m_opKind = 0x12;
             stroke->m_userId = 30;
             stroke->m_shape = std::make_unique<PaintShapeRecord>();
             Watch(stroke->m_shape.get());
             Watch(pen.get());
             Watch(stroke.get());
             list->push_back(std::move(pen));
             list->push_back(std::move(stroke));
             return Watched(list);
         }, true, 1},
        {"+126 live document", WM_CLASSROOM_LIVE_DOC, 0, [] { return Watched(new LiveDocRecord{}); }, true, 1},
        {"+127 live whiteboard", WM_CLASSROOM_LIVE_WB, 0, [] { return Watched(new LiveWBRecord{}); }, true, 1},
        {"+128 paint pen", WM_CLASSROOM_PAINT_PEN, 0, [] { return Watched(new PaintEntryRecord); }, true, 1},
        {"+129 paint add", WM_CLASSROOM_PAINT_ADD, 0, [] { return Watched(new PaintEntryRecord); }, true, 1},
        {"+129 paint add with its stroke", WM_CLASSROOM_PAINT_ADD, 0, [] {
             // The entry owns its shape, so a single pointer goes into the message and two
             // deletions are expected. Size and points are filled in so that the handler gets a
             // stroke with content, unlike the empty entry of the row before.
             auto* e = new PaintEntryRecord;
             e->m_opKind = 0x12;
             e->m_userId = 30;
             e->m_shape = std::make_unique<PaintShapeRecord>();
             e->m_shape->m_width = 10;
             e->m_shape->m_height = 10;
             e->m_shape->m_points = {{1, 2}};
             Watch(e->m_shape.get());
             return Watched(e);
         }, true, 1},
        {"+130 paint change", WM_CLASSROOM_PAINT_CHANGE, 0, [] { return Watched(new PaintEntryRecord); }, true, 1},
        {"+131 upload status (the document window's)", WM_CLASSROOM_UPLOAD_STATUS, 0, [] { return Watched(new int(1)); }, false, 0},
        {"+132 download status", WM_CLASSROOM_DOWNLOAD_STATUS, 0, [] { return Value(0); }, true, 0},
        {"+134 document converted", WM_CLASSROOM_DOC_CONVERTED, 0, [] { return Watched(new DocFileRecord); }, true, 1},
        {"+135 document list", WM_CLASSROOM_DOC_LIST, 0, [] {
             auto* list = new DocFileList;
             list->push_back(std::make_unique<DocFileRecord>());
             Watch((*list)[0].get());
             return Watched(list);
         }, true, 1},
        {"+135 document list with another wParam", WM_CLASSROOM_DOC_LIST, 1, [] {
             // The same message as in the row above, but with wParam 1. Whatever the handler makes
             // of that value, the list and its record must still be freed.
             auto* list = new DocFileList;
             list->push_back(std::make_unique<DocFileRecord>());
             list->back()->m_fileId = 77;
             Watch((*list)[0].get());
             return Watched(list);
         }, true, 1},
        {"+134 document converted without a record", WM_CLASSROOM_DOC_CONVERTED, 0, [] { return Value(0); }, true, 0},
        {"+134 conversion still running", WM_CLASSROOM_DOC_CONVERTED, 0, [] {
             // A record that reports an unfinished conversion takes the same message as a finished
             // one, and its early state must not keep it from being freed.
             auto* r = new DocFileRecord;
             r->m_fileId = 78;
             r->m_status = 1;
             return Watched(r);
         }, true, 1},
        {"+132 download status with another wParam", WM_CLASSROOM_DOWNLOAD_STATUS, 1, [] { return Value(0); }, true, 0},
        {"+136 live camera", WM_CLASSROOM_LIVE_CAMERA, 0, [] { return Watched(new LiveCameraRecord{}); }, true, 1},
        {"+137 count-down", WM_CLASSROOM_COUNTDOWN, 0, [] { return Watched(new uint32_t(600)); }, true, 1},
        {"+139 live screen share", WM_CLASSROOM_LIVE_SCREEN_SHARE, 0, [] { return Value(1); }, true, 0},
        {"+139 live screen share off", WM_CLASSROOM_LIVE_SCREEN_SHARE, 0, [] { return Value(0); }, true, 0},
        {"+140 swap screens", WM_CLASSROOM_SWAP_SCREEN, 0, [] { return Value(0); }, true, 0},
        {"+141 role changed", WM_CLASSROOM_ROLE_CHANGED, 0, [] { return Watched(new RoleChangeRecord{21, 131, kRoom}); }, true, 1},
        {"+142 class state of another room", WM_CLASSROOM_CLASS_STATE, 0, [] { return Watched(new ClassStateRecord{2, 3, kRoom + 1}); }, true, 1},
        {"+142 class state", WM_CLASSROOM_CLASS_STATE, 0, [] { return Watched(new ClassStateRecord{1, 3, kRoom}); }, true, 1},
        {"+143 refresh", WM_CLASSROOM_SERVER_REFRESH, 1, [] { return Value(2); }, true, 0},
        {"+144 audio/video notice (the video window's)", WM_CLASSROOM_AV_NOTIFY, 1, [] { return Watched(new int(1)); }, false, 0},
        {"+145 mute of another user", WM_CLASSROOM_MUTE, 0, [] { return Watched(new MuteRecord{kRoom, 30, kSelf + 1}); }, true, 1},
        {"+145 mute lifted while not muted", WM_CLASSROOM_MUTE, 0, [] { return Watched(new MuteRecord{kRoom, -1, kSelf}); }, true, 1},
        {"+146 question", WM_CLASSROOM_QUESTION, 0, [] { return Watched(new QuestionRecord); }, true, 1},
        {"+147 answer statistics", WM_CLASSROOM_ANSWER_STAT, 0, [] { return Watched(new AnswerStatRecord); }, true, 1},
        {"+148 living state", WM_CLASSROOM_LIVING_STATE, 0, [] { return Watched(new LivingStateRecord{}); }, true, 1},
        {"+148 living state with a share and a document", WM_CLASSROOM_LIVING_STATE, 0, [] {
             return Watched(new LivingStateRecord{{0x0D, 1, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0x42}});
         }, true, 1},
        {"+149 reserved", WM_CLASSROOM_RESERVED, 0, [] { return Watched(new ReservedRecord); }, true, 1},
        {"+124 offline", WM_CLASSROOM_OFFLINE, 0, [] { return Value(0); }, true, 0},
    };
    for (const DispatchCase& c : kCases) {
        // Has to come before make(), which registers the new parts. Without it the parts of
        // earlier rows would stay in the list and be checked against this row's count.
        ReleaseWatched();
        LPARAM lParam = c.make();
        // The counts are read straight after this call, so a record must be freed before Dispatch
        // returns, not by some later message. After a true result lParam is no more than an
        // address and must not be followed.
        EXPECT_EQ(m_wnd->Dispatch(c.msg, c.wParam, lParam), c.handled) << c.what;
        // Every watched part of this case: the record and the records it holds.
        for (const void* p : WatchedParts())
            EXPECT_EQ(Deletes(p), c.deletes) << c.what;
        // A message left alone keeps its record: the poster's to free (here a plain int).
        if (!c.handled && !WatchedParts().empty())
            delete reinterpret_cast<int*>(lParam);
    }
    ReleaseWatched();
}

// The inner records of lists are freed once with their list.
TEST_F(MainWndTest, ListsAreFreedWithEveryRecordTheyHold)
{
    // Ids 30, 31 and 32 go in first and id 30 is then added a second time, which makes five
    // allocations with the list itself.
    Join(1, 1, 3);
    auto* users = new ParticipantList;
    for (uint32_t id = 30; id < 33; ++id)
        users->push_back(std::make_unique<ParticipantRecord>(Person(id, 1, L"p")));
    // Plain addresses are kept because the list and its records are gone after the dispatch. From
    // then on they serve only as keys for Deletes and are never dereferenced.
    std::vector<const void*> parts = {users};
    for (auto& u : *users)
        parts.push_back(u.get());
    // A repeated user is skipped by the roster; its record is still freed.
    users->push_back(std::make_unique<ParticipantRecord>(Person(30, 1, L"again")));
    parts.push_back(users->back().get());
    for (const void* p : parts)
        Watch(p);
    EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(users)));
    for (const void* p : parts)
        EXPECT_EQ(Deletes(p), 1);
    // Four records went in, but the header counts three, as id 30 came twice. The joined user is
    // not counted either.
    EXPECT_EQ(Find(L"StudentCountLab")->GetText(), L"3 participants");
}

struct CountdownCase
{
    // Sent as a heap copy, which the dispatch takes over and frees; the table keeps its own value
    // for the later checks.
    uint32_t seconds;
    // Its length also sets how many ticks the case is given, so an entry added here means one more
    // timer message.
    std::vector<std::wstring> texts; // the label after each tick
    // Read with the same index as texts, so both vectors must have the same length.
    std::vector<DWORD> colours;
};

// Each tick takes off one second before it shows the rest, so 3 seconds first reads 00:02. The
// tick that finds nothing left ends the class, which is why that case has four ticks. 7322 is 2 *
// 3600 + 2 * 60 + 2, so its first tick leaves 7321, shown as 02:02:01; 3600 drops below an hour at
// once and shows 59:59 without an hours field.
TEST_F(MainWndTest, CountDownShowsMinutesOrHoursWithAlternatingColoursThenEndsTheSession)
{
    Join(1, 2, 3);
    // The expected colours follow the seconds left and not the previous colour: an even rest is
    // 0xFFFF3344 and an odd one 0xFF333D49. The 3600 case ends on 3598 with 0xFFFF3344, and the
    // 3-second case run next starts on 2 with the same colour, which a simple toggle would not
    // give.
    const CountdownCase kCases[] = {
        {3,
         {L"Time Left -- 00:02", L"Time Left -- 00:01", L"Time Left -- 00:00", L"Class Over -- 00:00"},
         {0xFFFF3344, 0xFF333D49, 0xFFFF3344, 0xFFFF3344}},
        {3600, {L"Time Left -- 59:59", L"Time Left -- 59:58"}, {0xFF333D49, 0xFFFF3344}},
        {7322, {L"Time Left -- 02:02:01", L"Time Left -- 02:02:00"}, {0xFF333D49, 0xFFFF3344}},
    };
    CControlUI* label = Find(L"TimeCountDownLabel");
    ASSERT_NE(label, nullptr);
    // The longest first: the 3-second case ends the session.
    for (int i = 2; i >= 0; --i) {
        const CountdownCase& c = kCases[i];
        // A new count-down replaces the one still running: 7320 seconds are left when 3600
        // arrives, and the next tick must show 59:59.
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COUNTDOWN, 0, reinterpret_cast<LPARAM>(new uint32_t(c.seconds))));
        for (size_t t = 0; t < c.texts.size(); ++t) {
            // Sending the timer message runs the tick inside the call, so the test does not wait
            // for real seconds and the number of ticks is exact.
            SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerCountdown, 0);
            EXPECT_TRUE(label->IsVisible());
            EXPECT_EQ(label->GetText(), c.texts[t]) << c.seconds << " tick " << t;
            EXPECT_EQ(label->GetBkColor(), c.colours[t]) << c.seconds << " tick " << t;
        }
        // The two longer cases are left after two ticks with time remaining, so only the 3-second
        // case may report the end.
        EXPECT_EQ(m_wnd->IsCountdownFinished(), c.seconds == 3);
    }
    EXPECT_TRUE(m_wnd->IsSessionEnded());
    EXPECT_EQ(OutputLines(m_wnd).back(), L"Class Over");
    EXPECT_TRUE(Find(L"ClassOverLayout")->IsVisible());
    EXPECT_FALSE(Find(L"InputEdit")->IsEnabled());
    // Only a lower bound: ending the session must stop something at least once, and the test does
    // not fix how often.
    EXPECT_GE(m_log.stops, 1);
    // Nothing after the end: no line, no reconnection.
    EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OFFLINE, 0, 0));
    EXPECT_EQ(OutputLines(m_wnd).back(), L"Class Over");
}

// Compares the four edges one by one, since RECT is a plain struct without an equality operator.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// After the count-down the class-over layout covers the centre on screen, and
// follows it when the window is resized.
TEST_F(MainWndTest, ClassOverLayoutCoversTheCentreOnScreenAndFollowsResizes)
{
    Join(1, 2, 3);
    // With 0 seconds a single tick ends the session, just as the fourth tick does in the 3-second
    // case above.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COUNTDOWN, 0, reinterpret_cast<LPARAM>(new uint32_t(0))));
    SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerCountdown, 0);
    ASSERT_TRUE(m_wnd->IsSessionEnded());
    constexpr uint32_t kCover = 0xFF111827; // nearly opaque over whatever lies below
    // The second size is larger than the first and the third smaller than both, so the layout has
    // to follow the centre when it grows as well as when it shrinks.
    const SIZE kSizes[] = {{1024, 640}, {1300, 820}, {900, 600}};
    for (const SIZE& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        SetWindowPos(m_hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        // The condition is never true, so this processes messages for the full 100 ms. The same
        // form is used elsewhere in these tests where there is no single event to wait for.
        uitest::PumpUntil([] { return false; }, 100); // layout and paint
        const RECT center = Find(L"CenterArea")->GetPos();
        const RECT cover = Find(L"ClassOverLayout")->GetPos();
        // Two empty rectangles would also compare equal, so the centre must have a real size
        // first. The sample points below need that room too.
        ASSERT_GT(center.right - center.left, 200);
        ASSERT_GT(center.bottom - center.top, 200);
        EXPECT_TRUE(SameRect(cover, center)) << cover.left << "," << cover.top << "," << cover.right << "," << cover.bottom;
        // On screen: the centre's corners (the white bar at its top included)
        // and its middle are the cover's dark colour, and its text shows.
        const uitest::Picture shot = uitest::Grab(m_hwnd);
        // The middle spot lies at a quarter of the height to stay clear of the text. At a height
        // of 200 it is 50 below the top, while the text band reaches from 80 to 120.
        const POINT kSpots[] = {{center.left + 6, center.top + 6},
                                {center.right - 6, center.top + 6},
                                {center.left + 6, center.bottom - 6},
                                {center.right - 6, center.bottom - 6},
                                {(center.left + center.right) / 2, center.top + (center.bottom - center.top) / 4}};
        // The tolerance of 40 allows for what still shines through a cover that is not fully
        // opaque. A white bar left uncovered would be far outside it.
        for (const POINT& at : kSpots)
            EXPECT_TRUE(uitest::Near(shot.At(at.x, at.y), kCover, 40)) << at.x << "," << at.y << std::hex << " " << shot.At(at.x, at.y);
        const int midY = (center.top + center.bottom) / 2;
        // A band 40 pixels high around the middle, across the full width of the centre. Ink is
        // measured against the cover's colour, so a cover without its text would fail here.
        const RECT text{center.left, midY - 20, center.right, midY + 20};
        EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, text, kCover)), 20);
    }
}

// Reads the whole log on each call. If the file cannot be opened the result is an empty string, so
// the failure shows up in the test that searches the text.
std::string LogText()
{
    std::ifstream in(WideToUtf8String(CLogFile::GetInstance().GetPath()));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The class-begin log line carries the live state sent with it.
TEST_F(MainWndTest, ClassBeginLogsTheLiveStateItSends)
{
    Join(3, 1, 3);
    // A whiteboard on board 3 at the main screen, not live yet.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVE_WB, 0, reinterpret_cast<LPARAM>(new LiveWBRecord{3, 0x01})));
    // Only what is written after this point is searched, so a class-begin line from an earlier run
    // or test cannot make the check pass.
    const size_t before = LogText().size();
    uitest::Click(m_hwnd, Find(L"ClassBeginBtn"));
    const std::string log = LogText().substr(before);
    // The text must match letter for letter, its spelling included. Page 3 of the whiteboard comes
    // from the record dispatched above; document and camera were never set and must be logged as
    // not live.
    EXPECT_NE(log.find("Infor : class begin---wb(live--0,page--3,pos--1); doc(live--0,page--0,pos--1,fileid=0); "
                       "camera(live--0,index=0,pos--0)"),
              std::string::npos)
        << log;
}

// The controls the layouts and commands address are in the skin: a student's
// layout shows the question button, the two media checks follow their commands.
TEST_F(MainWndTest, QuestionButtonAndMediaChecksFollowRoleAndCommands)
{
    Join(1, 1, 3);
    ASSERT_NE(Find(L"StuQuestionBtn"), nullptr);
    EXPECT_TRUE(Find(L"StuQuestionBtn")->IsVisible());
    struct Case
    {
        WPARAM code;
        LPARAM value;
        const wchar_t* name;
        bool checked;
    };
    // The value counts as on when it is not zero, not only when it is 1: the sound check is
    // switched on with 5. Each box is checked first and cleared later, so the cleared state is a
    // real change.
    const Case kCases[] = {{UI_MIC_CHECK, 1, L"MicCheck", true},   {UI_SOUND_CHECK, 5, L"SoundCheck", true},
                           {UI_MIC_CHECK, 0, L"MicCheck", false},  {UI_SOUND_CHECK, 0, L"SoundCheck", false}};
    for (const Case& c : kCases) {
        EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COMMAND, c.code, c.value));
        // The cast gives null both when the skin lacks the control and when it is of another
        // class, so the assertion below covers both.
        auto* check = dynamic_cast<DuiLib::COptionUI*>(Find(c.name));
        ASSERT_NE(check, nullptr) << WideToUtf8String(c.name);
        EXPECT_EQ(check->IsSelected(), c.checked) << WideToUtf8String(c.name);
    }
}

// 3661 ticks are 3600 + 60 + 1, so one final text proves both carries, seconds into minutes and
// minutes into hours. It also shows that the clock starts from zero after joining a class already
// in state 2.
TEST_F(MainWndTest, ClassClockCountsHoursMinutesAndSeconds)
{
    Join(3, 2, 3);
    for (int i = 0; i < 3661; ++i)
        SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerClassClock, 0);
    EXPECT_EQ(Find(L"TimeLabel")->GetText(), L"01:01:01");
}

TEST_F(MainWndTest, WhileTheCameraPagesAreOpenNoWayOfClosingClosesTheWindow)
{
    Join(3, 1, 3);
    // A lParam of 1 marks the pages as open and 0 as closed again. The window keeps this until
    // told otherwise, so all four attempts below meet the same guard.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SETTINGS_MODAL, 0, 1));
    int boxes = 0;
    // The four ways enter the window by different messages. A guard placed on only one of them
    // would let another through.
    const std::function<void()> kWays[] = {
        [&] { uitest::Click(m_hwnd, Find(L"closebtn")); },                     // the close button
        [&] { SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); },              // Alt+F4, system menu
        [&] { m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, 3, 0); },               // the option menu's quit
        [&] { SendMessageW(m_hwnd, WM_CLOSE, 0, 0); },
    };
    for (const auto& way : kWays) {
        const int expected = boxes + 1;
        // Set up before the attempt, so that it is ready whether the box opens inside way() or
        // only while messages are pumped afterwards.
        CloseNextBox(&boxes);
        way();
        EXPECT_TRUE(uitest::PumpUntil([&] { return boxes == expected; }, 3000));
        // Gives a close that was merely posted time to arrive; without the pause the window could
        // pass the next check and vanish a moment later.
        uitest::PumpUntil([] { return false; }, 30);
        EXPECT_TRUE(IsWindow(m_hwnd));
    }
    // Exactly one box for each way, so no attempt may ask twice.
    EXPECT_EQ(boxes, 4);
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SETTINGS_MODAL, 0, 0));
    // The same message as in the second way above. Now it must destroy the window before
    // SendMessageW returns, which shows that the open pages were what held it back.
    SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(m_hwnd));
}

TEST_F(MainWndTest, TeacherBeginsAndEndsTheClass)
{
    // Role 128 gets the teacher's begin button here, as role 3 does in the log test above. The
    // class goes from state 1 through 2 to 4.
    Join(128, 1, 3);
    Ctx()->m_roleAtSessionStart = 128;
    ASSERT_TRUE(Find(L"ClassBeginBtn")->IsVisible());
    ASSERT_FALSE(Find(L"ClassOverBtn")->IsVisible());
    uitest::Click(m_hwnd, Find(L"ClassBeginBtn"));
    EXPECT_EQ(Ctx()->m_room.m_state, 2u);
    {
        // The teacher reads what the click did.
        const std::vector<std::wstring> lines = OutputLines(m_wnd);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), Text(45));
    }
    EXPECT_FALSE(Find(L"ClassBeginBtn")->IsVisible());
    EXPECT_TRUE(Find(L"ClassOverBtn")->IsVisible());
    EXPECT_TRUE(Find(L"SwitchNetworkBtn")->IsVisible());
    {
        // Class state 2, then the whole live state to the room.
        std::lock_guard guard(m_log.lock);
        // The size is checked first because size() - 2 is unsigned and would wrap to a huge index
        // with fewer than two commands. The enclosing block ends before the next click, so the
        // lock is not held while further commands are logged.
        ASSERT_GE(m_log.commands.size(), 2u);
        const SentCommand& state = m_log.commands[m_log.commands.size() - 2];
        EXPECT_EQ(state.type, 811);
        // In command 811 the second byte is the class state; the first carries the mode flags,
        // which ModeControlsSendClassStateOnlyWhenTheTeacherChangesThem checks.
        EXPECT_EQ(state.payload[1], 2);
        EXPECT_EQ(m_log.commands.back().type, 828);
        EXPECT_EQ(m_log.commands.back().payload.size(), 17u);
        EXPECT_EQ(m_log.commands.back().destination, kRoom);
    }
    // One tick after the begin reads one second, so the clock counts from the start of the class.
    SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerClassClock, 0);
    EXPECT_EQ(Find(L"TimeLabel")->GetText(), L"00:00:01");
    uitest::PumpUntil([] { return false; }, 50); // the end button takes its place
    uitest::Click(m_hwnd, Find(L"ClassOverBtn"));
    EXPECT_EQ(Ctx()->m_room.m_state, 4u);
    {
        const std::vector<std::wstring> lines = OutputLines(m_wnd);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), Text(44));
    }
    EXPECT_TRUE(Find(L"ClassBeginBtn")->IsVisible());
    EXPECT_FALSE(Find(L"ClassOverBtn")->IsVisible());
    EXPECT_FALSE(Find(L"SwitchNetworkBtn")->IsVisible());
    std::lock_guard guard(m_log.lock);
    // Ending the class sends its state as the last command. Unlike the begin, no 828 with the live
    // state follows it.
    EXPECT_EQ(m_log.commands.back().type, 811);
    EXPECT_EQ(m_log.commands.back().payload[1], 4);
}

// Two tab controls have to move together: the list tab shows page 0 for the roster, 1 for results
// and 2 for no result, while the search tab is 1 during a search and 0 otherwise.
TEST_F(MainWndTest, SearchShowsMatchesOrNoResultAndClearingReturnsToTheRoster)
{
    Join(3, 1, 3);
    auto* users = new ParticipantList;
    // The elements of a braced list are const, so each record is copied onto the heap, where the
    // list can own it.
    for (const ParticipantRecord& r : {Person(50, 3, L"Wang Li"), Person(51, 1, L"Anna"), Person(52, 1, L"Hannah"),
                                       Person(53, 1, L"Bob")})
        users->push_back(std::make_unique<ParticipantRecord>(r));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(users)));
    auto* listTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"StudentListTab"));
    auto* searchTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchStudentTab"));
    auto* results = dynamic_cast<CStudentList*>(Find(L"SearchedStudentList"));
    ASSERT_TRUE(listTab && searchTab && results);
    struct Case
    {
        const wchar_t* text;
        int page;
        int rows;
    };
    // Matching ignores case and looks inside the name: "ANN" finds Anna and Hannah. "b" finds only
    // Bob, and one row is enough although the letter occurs twice in the name.
    const Case kCases[] = {{L"ANN", 1, 2}, {L"zzz", 2, 0}, {L"b", 1, 1}};
    for (const Case& c : kCases) {
        Find(L"SearchStudentInput")->SetText(c.text);
        m_wnd->GetPaintManager()->SendNotify(Find(L"SearchStudentBtn"), L"click");
        EXPECT_EQ(listTab->GetCurSel(), c.page) << c.text;
        EXPECT_EQ(searchTab->GetCurSel(), 1) << c.text;
        // Rows are compared only on the results page, so the 0 given for "zzz" is not checked.
        if (c.page == 1) {
            EXPECT_EQ(results->GetCount(), c.rows) << c.text;
        }
    }
    // The input emptied by the user stops the search.
    Find(L"SearchStudentInput")->SetText(L"");
    // The notification is sent by hand to act as the user's edit; leaving the search hangs on it,
    // not on another press of the search button.
    m_wnd->GetPaintManager()->SendNotify(Find(L"SearchStudentInput"), L"textchanged");
    EXPECT_EQ(listTab->GetCurSel(), 0);
    EXPECT_EQ(searchTab->GetCurSel(), 0);
    EXPECT_EQ(results->GetCount(), 0);
    // An empty search does nothing.
    m_wnd->GetPaintManager()->SendNotify(Find(L"SearchStudentBtn"), L"click");
    EXPECT_EQ(searchTab->GetCurSel(), 0);
}

TEST_F(MainWndTest, RosterMenuCommandsBecomeCommandsOrPrompts)
{
    Join(3, 1, 3);
    auto* users = new ParticipantList;
    // User 61 speaks with role 2, user 62 with role 133, and user 63 has been invited with role
    // 131. Together they take all three places, which leaves none for user 60.
    for (const ParticipantRecord& r : {Person(60, 1, L"a"), Person(61, 2, L"s1"), Person(62, 133, L"s2"), Person(63, 131, L"inv")})
        users->push_back(std::make_unique<ParticipantRecord>(r));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(users)));
    auto* roster = dynamic_cast<CStudentList*>(Find(L"StudentList"));
    // Looks the row up anew for every command, because a presence message in between removes a row
    // and a pointer kept from before could be stale.
    auto rowOf = [roster](uint32_t id) -> CControlUI* {
        for (int i = 0; i < roster->GetCount(); ++i) {
            auto* row = dynamic_cast<CStudentListElement*>(roster->GetItemAt(i));
            if (row && row->GetParticipant()->m_userId == id)
                return row;
        }
        return nullptr;
    };
    // ASSERT_NE leaves only this lambda, not the test, and needs it to return void. A missing row
    // is therefore recorded as a failure while the test goes on.
    auto command = [this, &rowOf](uint32_t id, const wchar_t* type) {
        CControlUI* row = rowOf(id);
        ASSERT_NE(row, nullptr);
        m_wnd->GetPaintManager()->SendNotify(row, type);
    };
    // Two speakers and one invited fill the three slots: the limit box, nothing sent.
    int boxes = 0;
    CloseNextBox(&boxes);
    command(60, L"InviteSpeak");
    EXPECT_TRUE(uitest::PumpUntil([&] { return boxes == 1; }, 3000));
    // With a slot free the invitation goes out.
    ParticipantRecord gone = Person(62, 133, L"s2");
    // Kind 806 takes user 62 out of the roster. Users 61 and 63 remain, two of three places, so
    // the same invitation that was just refused can now pass.
    ASSERT_TRUE(m_wnd->Dispatch(WM_USER_PRESENCE, 806, reinterpret_cast<LPARAM>(new PresenceRecord{0, gone, kRoom})));
    command(60, L"InviteSpeak");
    command(61, L"CancelSpeak");
    command(60, L"ThrowOut");
    command(60, L"SetAssistant");
    // Applications switched off: the forbidden box.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLASS_STATE, 0, reinterpret_cast<LPARAM>(new ClassStateRecord{1, 2, kRoom})));
    CloseNextBox(&boxes);
    // User 60 still has a row after ThrowOut: the command only asks for the removal, and no
    // presence message has taken the user off the roster yet.
    command(60, L"InviteSpeak");
    EXPECT_TRUE(uitest::PumpUntil([&] { return boxes == 2; }, 3000));
    std::lock_guard guard(m_log.lock);
    // The exact list also shows what was not sent: neither refused invitation appears, and
    // SetAssistant adds no role change. Inviting asks for role 131 and cancelling for role 1.
    EXPECT_EQ(m_log.roleChanges, (std::vector<std::pair<uint32_t, uint8_t>>{{60, 131}, {61, 1}}));
    EXPECT_EQ(m_log.kicks, std::vector<uint32_t>{60});
}

// Returns a fixed text when the window or its label is not there. That text equals none of the
// expected messages, so a caller that polls keeps waiting and a failure is a timeout, not a crash.
std::wstring LoginText()
{
    auto* login = dynamic_cast<CLoginWnd*>(platform::ui::WindowFromHandle(FindWindowW(CLoginWnd::kClassName, nullptr)));
    CControlUI* info = login ? login->GetPaintManager()->FindControl(L"Information") : nullptr;
    return info ? info->GetText() : L"<no login window>";
}

TEST_F(MainWndTest, ConnectAndJoinFailuresBeforeTheJoinGoToTheLoginWindow)
{
    Ctx()->m_commandLine = L" Kiravop://roomid=4711&username=self&userid=7&roletype=4";
    // The command line already names the room and the user, so one connection is started at once
    // without any input in the login window.
    ASSERT_TRUE(m_wnd->StartLogin());
    EXPECT_EQ(m_log.connects, 1);
    struct Case
    {
        UINT msg;
        LPARAM code;
        std::wstring text;
    };
    // Codes with a text of their own, such as -8 and -1990, show just that text; the others show
    // the number as well, so that it can be reported. The same number may differ in meaning
    // between the two messages, hence the message is part of the case.
    const Case kCases[] = {
        {WM_CLASSROOM_CONNECT_RESULT, -3, L"Server Error Code = -3"},
        {WM_CLASSROOM_CONNECT_RESULT, -8, Text(13)},
        {WM_CLASSROOM_JOIN_ROOM_RESULT, -1993, Text(15)},
        {WM_CLASSROOM_JOIN_ROOM_RESULT, -1990, Text(16)},
        {WM_CLASSROOM_JOIN_ROOM_RESULT, -5, Text(17) + L"(Error : -5)"},
    };
    for (const Case& c : kCases) {
        ASSERT_TRUE(m_wnd->Dispatch(c.msg, 0, c.code));
        // The text need not be there when Dispatch returns, so it is polled for up to three
        // seconds.
        EXPECT_TRUE(uitest::PumpUntil([&] { return LoginText() == c.text; }, 3000)) << c.code;
    }
    // None of the five failures may count as a join or bring up the main window; the user stays at
    // the login.
    EXPECT_FALSE(m_wnd->IsJoined());
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
}

TEST_F(MainWndTest, AStartedUpdaterClosesTheLoginAndTheClient)
{
    Ctx()->m_commandLine = L" Kiravop://roomid=4711&username=self&userid=7&roletype=4";
    ASSERT_TRUE(m_wnd->StartLogin());
    // This program starts and exits successfully at once, so the start of the updater succeeds
    // without anything being installed.
    m_wnd->SetUpdaterPath(L"/bin/true");
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_UPDATE_APP, 0,
                                reinterpret_cast<LPARAM>(new UpdateNoticeRecord{L"http://h/setup.exe", L"", L""})));
    // The windows close only while messages are processed, not within the dispatch itself.
    EXPECT_TRUE(uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000));
    EXPECT_EQ(FindWindowW(CLoginWnd::kClassName, nullptr), nullptr);
}

struct ClassStateCase
{
    const char* what;
    // Copied to the heap for each dispatch, because the window frees what it receives while the
    // row is still needed for the checks.
    ClassStateRecord record;
    uint32_t stateAfter;
    // Compared as the full set of added lines, so an unexpected extra line fails just as a missing
    // one does.
    std::vector<std::wstring> lines; // the new lines of the chat output
    bool switchVisible;
    uint16_t modeAfter;
};

TEST_F(MainWndTest, ClassStateTable)
{
    Join(1, 1, 0);
    // Each row starts from the state the row before left. A line about discussion appears only
    // when bit 2 of the mode changes: from 0 to 2 it is allowed, from 2 to 3 the bit stays and
    // nothing is said, from 3 to 1 it is turned off. The last row repeats state and mode and must
    // add nothing.
    const ClassStateCase kCases[] = {
        {"another room", {2, 3, kRoom + 1}, 1, {}, false, 0},
        {"same state: only the mode", {1, 2, kRoom}, 1, {L"The teacher has allowed discussion"}, false, 2},
        {"begun", {2, 3, kRoom}, 2, {L"Class Is Begain!"}, true, 3},
        {"over", {4, 1, kRoom}, 4, {L"Class Is Over!", L"The teacher has turned off discussion"}, false, 1},
        {"same flags again", {4, 1, kRoom}, 4, {}, false, 1},
    };
    for (const ClassStateCase& c : kCases) {
        size_t lines = OutputLines(m_wnd).size();
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLASS_STATE, 0, reinterpret_cast<LPARAM>(new ClassStateRecord(c.record))));
        EXPECT_EQ(Ctx()->m_room.m_state, c.stateAfter) << c.what;
        EXPECT_EQ(Ctx()->m_room.m_mode, c.modeAfter) << c.what;
        EXPECT_EQ(Find(L"SwitchNetworkBtn")->IsVisible(), c.switchVisible) << c.what;
        std::vector<std::wstring> after = OutputLines(m_wnd);
        // Asserted before the new lines are cut out below, since with fewer lines than before the
        // start of that range would lie past its end.
        ASSERT_EQ(after.size(), lines + c.lines.size()) << c.what;
        EXPECT_EQ(std::vector<std::wstring>(after.begin() + static_cast<long>(lines), after.end()), c.lines) << c.what;
        // Chat input follows the discussion bit for a student.
        EXPECT_EQ(Find(L"InputEdit")->IsEnabled(), (c.modeAfter & 2) != 0) << c.what;
    }
    // The server's mode reached the controls and went nowhere else.
    EXPECT_EQ(Sent(811), 0);
}

TEST_F(MainWndTest, ModeControlsSendClassStateOnlyWhenTheTeacherChangesThem)
{
    // Mode 1 means the first entry of the combo and no discussion; the server's mode 2 below turns
    // both around.
    Join(3, 1, 1);
    auto* combo = dynamic_cast<DuiLib::CComboUI*>(Find(L"ModelChoose"));
    auto* discuss = dynamic_cast<DuiLib::COptionUI*>(Find(L"AllowDiscuss"));
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(discuss, nullptr);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_FALSE(discuss->IsSelected());
    // Mode changes from the server move the controls without a word back.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLASS_STATE, 0, reinterpret_cast<LPARAM>(new ClassStateRecord{1, 2, kRoom})));
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_TRUE(discuss->IsSelected());
    EXPECT_EQ(Sent(811), 0);
    // The teacher's own changes are sent, with the new flags.
    discuss->Selected(false);
    combo->SelectItem(0);
    // Each change sends its own command with the flags as they are at that moment. From mode 2,
    // clearing the discussion gives 0, and choosing the first entry then gives 1.
    ASSERT_EQ(Sent(811), 2);
    std::lock_guard guard(m_log.lock);
    EXPECT_EQ(m_log.commands[m_log.commands.size() - 2].payload[0], 0);
    EXPECT_EQ(m_log.commands.back().payload[0], 1);
}

// "Discussion" shows its state by a box that is empty or checked in the
// accent colour, not by a tint alone.
TEST_F(MainWndTest, DiscussionShowsItsStateByACheckedBox)
{
    MoveWindow(m_hwnd, 0, 0, 1280, 800, TRUE);
    ::ShowWindow(m_hwnd, SW_SHOW);
    Join(3, 1, 1);
    auto* discuss = dynamic_cast<DuiLib::COptionUI*>(Find(L"AllowDiscuss"));
    ASSERT_NE(discuss, nullptr);
    // Goes back to off at the end, to show that the accent colour disappears again and is not
    // merely absent at the start.
    for (bool on : {false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        discuss->Selected(on, false);
        UpdateWindow(m_hwnd);
        uitest::Picture shot = uitest::Grab(m_hwnd);
        const RECT rc = discuss->GetPos();
        // The box sample ends 30 pixels from the left and the background is read 4 pixels from the
        // right, so the control must be wide enough to keep them apart.
        ASSERT_GT(rc.right - rc.left, 40);
        const RECT box{rc.left + 10, rc.top + 6, rc.left + 30, rc.top + 26};
        const uint32_t fill = on ? 0xFFDBE6FD : 0xFFFFFFFF;
        EXPECT_TRUE(uitest::Near(shot.At(rc.right - 4, (rc.top + rc.bottom) / 2), fill));
        EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, box, fill)), 20); // the box is drawn either way
        // Counted inside the box only, so a tint of the whole control cannot pass for the check
        // mark.
        const int accent = uitest::CountNear(shot, box, 0xFF2563EB, 40);
        if (on) {
            EXPECT_GT(accent, 20);
            ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, KIRAVO_TEST_OUTPUT "/MainWnd_discussion_on.png"));
        } else {
            EXPECT_EQ(accent, 0);
        }
    }
}

TEST_F(MainWndTest, MuteLocksTheInputUntilLiftedOrRunOut)
{
    Join(1, 2, 2);
    ASSERT_TRUE(Find(L"InputEdit")->IsEnabled());
    // +30 s: locked, with the line.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MUTE, 0, reinterpret_cast<LPARAM>(new MuteRecord{kRoom, 30, kSelf})));
    EXPECT_TRUE(m_wnd->IsMuted());
    EXPECT_FALSE(Find(L"InputEdit")->IsEnabled());
    EXPECT_FALSE(Find(L"SendTextBtn")->IsEnabled());
    EXPECT_EQ(OutputLines(m_wnd).back(), L"您已经被管理员禁言30秒");
    // A reconnection does not lift it.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OFFLINE, 0, 0));
    // Joining again normally sets the input by role and mode, and mode 2 would enable it. The mute
    // must outweigh that.
    Join(1, 2, 2);
    EXPECT_FALSE(Find(L"InputEdit")->IsEnabled());
    // The server lifts it.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MUTE, 0, reinterpret_cast<LPARAM>(new MuteRecord{kRoom, -1, kSelf})));
    EXPECT_FALSE(m_wnd->IsMuted());
    EXPECT_TRUE(Find(L"InputEdit")->IsEnabled());
    EXPECT_EQ(OutputLines(m_wnd).back(), L"禁言已经被解除，您可以自由发言");
    // A second lift says nothing.
    size_t lines = OutputLines(m_wnd).size();
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MUTE, 0, reinterpret_cast<LPARAM>(new MuteRecord{kRoom, -1, kSelf})));
    EXPECT_EQ(OutputLines(m_wnd).size(), lines);
    // A mute whose time runs out ends here as well.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MUTE, 0, reinterpret_cast<LPARAM>(new MuteRecord{kRoom, 5, kSelf})));
    EXPECT_FALSE(Find(L"InputEdit")->IsEnabled());
    // One timer message ends a mute of 5 seconds, so this timer fires once for the whole period
    // and is not a tick per second like the count-down.
    SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerMute, 0);
    EXPECT_FALSE(m_wnd->IsMuted());
    EXPECT_TRUE(Find(L"InputEdit")->IsEnabled());
}

struct PresenceStep
{
    const char* what;
    WPARAM kind;
    ParticipantRecord user;
    // Rows expected in the roster after the step. The joined user has no row, so the first arrival
    // makes it 1.
    int rows;
    const wchar_t* count; // the roster's count as the header shows it
    const wchar_t* line;  // null: none
    const wchar_t* teacher;
};

TEST_F(MainWndTest, PresenceTable)
{
    Join(1, 1, 3);
    auto* roster = dynamic_cast<CStudentList*>(Find(L"StudentList"));
    ASSERT_NE(roster, nullptr);
    // The steps build on each other. A user who arrives again updates the existing row but is
    // still announced, while a stranger who leaves changes nothing and gets no line. The last step
    // sends an empty nickname and role 1, yet the line says Mia: name and role must come from the
    // roster's own record, where the third step made Mia a speaker.
    const PresenceStep kSteps[] = {
        {"a student arrives", 805, Person(40, 1, L"Mia"), 1, L"1 participant", L"Mia(online)", L""},
        {"the teacher arrives", 805, Person(41, 3, L"Wang"), 2, L"2 participants", L"Wang(online)", L"Teacher : Wang"},
        {"the student again, now speaking", 805, Person(40, 2, L"Mia"), 2, L"2 participants", L"Mia(online)", L"Teacher : Wang"},
        {"a stranger leaves", 806, Person(99, 1, L"Nobody"), 2, L"2 participants", nullptr, L"Teacher : Wang"},
        {"the speaker leaves", 806, Person(40, 1, L""), 1, L"1 participant", L"Mia(offline)", L"Teacher : Wang"},
    };
    for (const PresenceStep& s : kSteps) {
        size_t lines = OutputLines(m_wnd).size();
        // The first field of the record repeats what the kind says, 1 for arriving and 0 for
        // leaving, so both have to agree.
        ASSERT_TRUE(m_wnd->Dispatch(WM_USER_PRESENCE, s.kind,
                                    reinterpret_cast<LPARAM>(new PresenceRecord{s.kind == 805 ? 1u : 0u, s.user, kRoom})));
        EXPECT_EQ(roster->GetCount(), s.rows) << s.what;
        EXPECT_EQ(Find(L"StudentCountLab")->GetText(), s.count) << s.what;
        EXPECT_EQ(Find(L"TeacherName")->GetText(), s.teacher) << s.what;
        std::vector<std::wstring> after = OutputLines(m_wnd);
        if (s.line) {
            ASSERT_EQ(after.size(), lines + 1) << s.what;
            EXPECT_EQ(after.back(), s.line) << s.what;
        } else {
            EXPECT_EQ(after.size(), lines) << s.what;
        }
    }
    // The speaker who left is named in the bulletin.
    EXPECT_EQ(Find(L"BulletinLabel")->GetText(), L"(stopped speaking)");
}

TEST_F(MainWndTest, RemovalFromTheRoomEndsTheSessionAndClosesTheClient)
{
    // Shares its steps with the second-login test below; only the message differs, so both reasons
    // must end the session in the same way.
    RemovalEndsTheSession(WM_CLASSROOM_KICKED_OFF);
}

TEST_F(MainWndTest, ASecondLoginEndsTheSessionAndClosesTheClient)
{
    RemovalEndsTheSession(WM_CLASSROOM_LOGIN_ELSEWHERE);
}

TEST_F(MainWndTest, TheTitleEndsInTheUsersNicknameOnceJoinedAndOnlyOnce)
{
    // Gives the title a known base, because the nickname is added to whatever title the window
    // has.
    SetWindowTextW(m_hwnd, L"Kiravo Classroom");
    Join(3, 2, 3);
    EXPECT_EQ(GetWindowTextW(m_hwnd), L"Kiravo Classroom - self");
    // A second join finds a title that already ends in the nickname. Simply appending would give
    // "Kiravo Classroom - self - self".
    Join(3, 2, 3); // joined again after a reconnection
    EXPECT_EQ(GetWindowTextW(m_hwnd), L"Kiravo Classroom - self");
}

} // namespace
