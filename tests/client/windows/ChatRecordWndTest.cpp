// The chat history and about dialogs on a real store: page arithmetic, the
// room lists, search by room name, time and date texts, deletion, opening
// from the option menu at most once, and a picture of the history view.
#include "tests/client/windows/MainWndFixture.h"

#include "client/controls/ListExUI.h"
#include "client/controls/PageCtrlUI.h"
#include "client/core/AppFolders.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/AboutWnd.h"
#include "client/windows/ChatRecordWnd.h"
#include "client/windows/EmotionWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIlib.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <list>
#include <regex>

namespace {

using DuiLib::CControlUI;
using DuiLib::CRichEditUI;
using DuiLib::CTabLayoutUI;
using wintest::kRoom;

// Names the user's own store: it is the id given to InitDB and the folder LocalDB/7 in which the
// font size test opens the database file itself.
constexpr uint32_t kOwnId = 7;
// 250 lines make two full pages of 100 and a last page of 50.
constexpr int kCurrentLines = 250;

// One room to put into the store before a test; with lines at 0 the room gets its own record but
// no messages.
struct StoredRoom
{
    uint32_t id;
    const wchar_t* name;
    const wchar_t* start;
    int lines;
};

// Earlier classes in the store (room ids ascending, as the list shows them).
const StoredRoom kEarlierRooms[] = {
    {10, L"Maths Monday", L"20261130080000", 3},
    {20, L"MATHS EXAM", L"20261201101500", 120},
    {30, L"History without lines", L"20261202090000", 0},
    {40, L"中文课 Chinese", L"20261203140000", 2},
};

// The text carries room and index, so a shown line tells which stored line it is. ShownLines
// searches for this very form, and the font size test uses it as the key of one row; a change here
// must be made in both.
std::wstring LineText(uint32_t room, int i)
{
    return L"room " + std::to_wstring(room) + L" line " + std::to_wstring(i);
}

// Stores count lines with indexes from 0 in time order. A count of 0 hands over an empty batch,
// which must also succeed: the room without lines depends on it.
void StoreLines(uint32_t room, int count)
{
    std::list<ChatLineRecord> lines;
    for (int i = 0; i < count; ++i) {
        ChatLineRecord line;
        line.m_sender = wintest::Person(100 + i % 3, 1, i % 2 ? L"学生" : L"Teacher");
        line.m_font.m_size = 12;
        line.m_font.m_colour = 0x0000FF;
        line.m_text = LineText(room, i);
        line.m_time = FormatWide(L"2026-12-17 09:%02d:%02d", (i / 60) % 60, i % 60);
        line.m_roomId = room;
        lines.push_back(line);
    }
    ASSERT_TRUE(CSqliteMgr::GetInstance()->InsertMsgInfoBatch(std::move(lines)));
}

// Gives every test the same store: the current room with 250 lines and the four earlier rooms. The
// window is not opened by SetUp, so a test can still change the store or open an emoticon picker
// before it calls Open. The helpers that look up controls need Open first.
class ChatRecordWndTest : public ::testing::Test
{
protected:
    // Skins, language and the database connection are set up once for the suite; SetUp then
    // empties the tables instead of opening the store again.
    static void SetUpTestSuite()
    {
        uitest::UseSourceSkins();
        wintest::UseEnglish();
        CSqliteMgr* store = CSqliteMgr::GetInstance();
        ASSERT_TRUE(store->InitDB(kOwnId));
    }
    void SetUp() override
    {
        CSqliteMgr* store = CSqliteMgr::GetInstance();
        // A fresh set of rooms and lines per test.
        ASSERT_TRUE(store->ExecuteQuery(L"DELETE FROM MsgInfo"));
        // The rooms must go as well as the lines: the emoticon test adds room 50, which would
        // otherwise stay behind and be one more row in the lists of a later test.
        ASSERT_TRUE(store->ExecuteQuery(L"DELETE FROM RoomInfo"));
        CSessionContext* ctx = CSessionContext::GetInstance();
        // The session context is a singleton and outlives a test, so the room is reset before its
        // fields are filled. This has to be done before Open, as the window shows this room as the
        // current class.
        ctx->m_room = RoomInfoRecord();
        ctx->m_room.m_roomId = kRoom;
        ctx->m_room.m_name = L"Physics 101";
        ctx->m_room.m_startTime = L"20261217093000";
        ctx->m_self = wintest::Person(kOwnId, 1, L"self");
        // The current room is stored with lines like the others, so its absence from the list of
        // earlier classes shows that the window leaves it out, not that the store lacks it.
        ASSERT_TRUE(store->InsertRoomInfo(ctx->m_room));
        StoreLines(kRoom, kCurrentLines);
        for (const StoredRoom& r : kEarlierRooms) {
            RoomInfoRecord room;
            room.m_roomId = r.id;
            room.m_name = r.name;
            room.m_startTime = r.start;
            ASSERT_TRUE(store->InsertRoomInfo(room));
            StoreLines(r.id, r.lines);
        }
        ASSERT_TRUE(m_driver.Create(nullptr, L"driver", 0, 0));
    }
    void TearDown() override
    {
        // The handle is null when a test opened no history window, and no longer a window when the
        // test destroyed it itself; both cases skip the destruction.
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        // Messages are pumped until the window is really gone, so that it does not reach into the
        // next test. With a null handle the condition holds at once.
        uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000);
    }

    // Creates and shows the history window on the store as it is now; what a test wants on the
    // first page must be stored before this call. It can be called again after the previous window
    // was destroyed, and then replaces both members.
    void Open()
    {
        m_wnd = new CChatRecordWnd(); // deletes itself
        m_hwnd = m_wnd->Create(nullptr, L"", 0x96C80000, 0);
        ASSERT_NE(m_hwnd, nullptr);
        m_wnd->CenterWindow();
        m_wnd->ShowWindow(true);
        // The condition is never true, so this pumps messages for the whole time instead of
        // waiting for a certain event. Settle does the same.
        uitest::PumpUntil([] { return false; }, 50);
    }
    CControlUI* Find(const wchar_t* name) { return m_wnd->GetPaintManager()->FindControl(name); }
    // Lets the window lay out and paint what changed.
    static void Settle() { uitest::PumpUntil([] { return false; }, 60); }
    // A click through the window's input, once the control has its place.
    void ClickOn(CControlUI* control)
    {
        Settle();
        uitest::Click(m_hwnd, control);
        // Lets the window handle the click and what follows from it before the caller looks at the
        // result.
        Settle();
    }
    template <typename T>
    T* FindAs(const wchar_t* name)
    {
        // Null both for an unknown name and for a control of another type; most callers use the
        // result unchecked, so a renamed control in the skin ends the test here.
        return dynamic_cast<T*>(Find(name));
    }
    // Zero-based index of the page that the tab layout shows; the tests tell the views apart by
    // these indexes.
    int TabPage(const wchar_t* name) { return FindAs<CTabLayoutUI>(name)->GetCurSel(); }
    // Row texts from top to bottom. A missing list gives an empty result, the same as a list
    // without rows.
    std::vector<std::wstring> Rows(const wchar_t* list)
    {
        std::vector<std::wstring> rows;
        auto* l = FindAs<CListExUI>(list);
        for (int i = 0; l && i < l->GetCount(); ++i)
            rows.push_back(l->GetItemAt(i)->GetText());
        return rows;
    }
    // The message texts shown in a display box, in order.
    std::vector<std::wstring> ShownLines(const wchar_t* box)
    {
        std::vector<std::wstring> lines;
        std::wstring text = FindAs<CRichEditUI>(box)->GetText();
        // Matches the stored message texts alone, so nickname headers and dotted separators are
        // not counted and the size of the result is the number of messages on the page. Messages
        // in another form, such as the emoticon line, are not found.
        static const std::wregex line(LR"(room \d+ line \d+)");
        for (std::wsregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
            lines.push_back(it->str());
        return lines;
    }
    // Sends the click notification directly instead of using the mouse, so the button needs no
    // layout and the window has reacted when this returns.
    void Search(const std::wstring& text)
    {
        Find(L"SearchClassInput")->SetText(text);
        m_wnd->GetPaintManager()->SendNotify(Find(L"SearchClassBtn"), L"click");
    }
    // The row is zero-based. The selection goes through the list itself and the tests read the
    // shown room right after it, without pumping messages.
    void SelectRow(const wchar_t* list, int row) { FindAs<CListExUI>(list)->SelectItem(row, false, true); }
    // Answers the next message box with the named button.
    void AnswerNextBox(const wchar_t* button)
    {
        // Has to be called before the click that opens the box: the click does not return until
        // the box is answered, so the answer must already be waiting in the driver window. The
        // button name is kept as a pointer and must live until then, as a literal does.
        ASSERT_TRUE(m_driver.Run([this, button]() {
            HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
            auto* wnd = box ? dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(box)) : nullptr;
            CControlUI* answer = wnd ? wnd->GetPaintManager()->FindControl(button) : nullptr;
            if (!answer) {
                // The box or its button is not there yet, so the same request is queued again and
                // tried on a later turn.
                AnswerNextBox(button);
                return;
            }
            CControlUI* text = wnd->GetPaintManager()->FindControl(L"MessageText");
            // The text is read before the click, because the answer can close the box and take its
            // controls with it. The deletion test compares the collected texts.
            m_boxTexts.push_back(text ? text->GetText() : L"<no text>");
            wnd->GetPaintManager()->SendNotify(answer, L"click");
        }));
    }

    // Declared first, so it is built before the other members and destroyed after them.
    uitest::Watchdog m_watchdog{60};
    uitest::DriverWindow m_driver;
    // Not owned here: the window deletes itself, so this pointer is stale once the window is
    // destroyed. Whether it still exists is asked through m_hwnd.
    CChatRecordWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
    std::vector<std::wstring> m_boxTexts;
};

// These conversions are static, so they are checked with plain values and need neither a window
// nor a store.
TEST(ChatRecordTexts, PagesTimesAndDates)
{
    // Page count is the number of lines divided by 100 and rounded up: 100 lines fill one page,
    // 101 need a second. Zero and negative counts give no page.
    const std::pair<int, int> pages[] = {{-1, 0}, {0, 0}, {1, 1}, {99, 1}, {100, 1}, {101, 2}, {250, 3}, {1000000, 10000}};
    for (auto [lines, count] : pages)
        EXPECT_EQ(CChatRecordWnd::PageCount(lines), count) << lines << " lines";
    // The time is rebuilt from its numbers, not cut out of the text: "9:5:3" gains its leading
    // zeros, and a missing part counts as zero.
    const std::pair<const wchar_t*, const wchar_t*> clock[] = {
        {L"2026-12-17 09:05:03", L"09:05:03"},
        {L"2026-1-7 9:5:3", L"09:05:03"},
        {L"2026-12-17", L"00:00:00"}, // no time part
        {L"", L"00:00:00"},
    };
    for (auto [time, shown] : clock)
        EXPECT_EQ(CChatRecordWnd::ClockTime(time), shown);
    // The first eight digits make the date and the time after them is optional. An empty start
    // gives zeros in the same form, not an empty text.
    const std::pair<const wchar_t*, const wchar_t*> dates[] = {
        {L"20261217093000", L"2026-12-17"},
        {L"20260105", L"2026-01-05"},
        {L"", L"0000-00-00"},
    };
    for (auto [start, shown] : dates)
        EXPECT_EQ(CChatRecordWnd::RoomDate(start), shown);
}

TEST_F(ChatRecordWndTest, CurrentClassIsPagedByHundredLines)
{
    Open();
    EXPECT_EQ(TabPage(L"MainAreaTab"), 0);
    EXPECT_EQ(Find(L"CurClassNameLab")->GetText(), L"Physics 101");
    // The tooltip adds the room id to the name, which tells apart rooms of the same name.
    EXPECT_EQ(Find(L"CurClassNameLab")->GetToolTip(), L"Physics 101(4711)");
    EXPECT_EQ(Find(L"CurClassDateLab")->GetText(), L"2026-12-17");
    auto* pager = FindAs<CPageCtrlUI>(L"CurRecordPgCtrl");
    ASSERT_TRUE(pager->IsVisible());
    EXPECT_EQ(pager->GetTotalPages(), 3);
    EXPECT_EQ(pager->GetCurrentPage(), 1);

    // Page p holds lines (p-1)*100 to p*100-1; the last page the rest.
    const struct
    {
        int page;
        int first;
        int count;
    } cases[] = {{1, 0, 100}, {3, 200, 50}, {2, 100, 100}};
    // The order is deliberate: page 1 is already shown, 3 jumps over a page, 2 goes back. The text
    // check after the loop relies on page 2 being shown last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The button is looked up by its label, since ChooseButton takes the position of the
        // button and not the page number.
        for (int i = 0; i < pager->GetVisibleCount(); ++i)
            if (pager->GetNumberButton(i)->GetText() == std::to_wstring(c.page))
                pager->ChooseButton(i);
        EXPECT_EQ(pager->GetCurrentPage(), c.page);
        const std::vector<std::wstring> lines = ShownLines(L"CurRecordDisplayREdt");
        ASSERT_EQ(static_cast<int>(lines.size()), c.count);
        EXPECT_EQ(lines.front(), LineText(kRoom, c.first));
        EXPECT_EQ(lines.back(), LineText(kRoom, c.first + c.count - 1));
    }
    // Each line: the header "nickname  hh:mm:ss", the text, the dotted separator.
    const std::wstring text = FindAs<CRichEditUI>(L"CurRecordDisplayREdt")->GetText();
    const std::wstring first = L"Teacher  09:01:40\n" + LineText(kRoom, 100) + L"\n" + std::wstring(165, L'.') + L"\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
}

// Font sizes a damaged store holds (written by another program) are drawn
// within the sizes the chat box offers, 9 to 36, never multiplied out of range.
TEST_F(ChatRecordWndTest, DamagedFontSizesAreDrawnWithinTheOfferedSizes)
{
    // The message index picks the row to damage, stored is the size written to it and twips the
    // height that must be drawn.
    struct Case
    {
        int line;
        int64_t stored;
        LONG twips;
    };
    // A drawn height is 15 twips per size unit. Both ends of the integer range, zero, a negative
    // and a huge size land on 9 * 15 = 135 or 36 * 15 = 540; the last case, 20, lies within the
    // limits and must stay 20 * 15 = 300.
    const Case kCases[] = {
        {0, INT32_MAX, 36 * 15}, {1, INT32_MIN, 9 * 15}, {2, 0, 9 * 15},
        {3, -7, 9 * 15},         {4, 1000000, 36 * 15},  {5, 20, 20 * 15},
    };
    sqlite3* db = nullptr;
    // The file is opened over a second connection beside the store's own, so the values get in
    // without passing through CSqliteMgr. The folder text must already end in a separator, as none
    // is added here.
    const std::string path = WideToUtf8String(GetDataFolder()) + "LocalDB/" + std::to_string(kOwnId) + "/dat_02.db";
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    for (const Case& c : kCases) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE MsgInfo SET font_size = ? WHERE room_id = ? AND msg = ?", -1, &stmt, nullptr),
                  SQLITE_OK);
        const std::string text = WideToUtf8String(LineText(kRoom, c.line));
        sqlite3_bind_int64(stmt, 1, c.stored);
        sqlite3_bind_int64(stmt, 2, kRoom);
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the statement does not depend on
        // the life of the string.
        sqlite3_bind_text(stmt, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        // Exactly one row must have changed. With none, the test would go on to measure a line
        // that was never damaged.
        EXPECT_EQ(sqlite3_changes(db), 1) << c.line;
    }
    sqlite3_close(db);

    // Opened after the updates, so the first page is read with the damaged sizes; all the changed
    // lines, 0 to 5, are on it.
    Open();
    auto* box = FindAs<CRichEditUI>(L"CurRecordDisplayREdt");
    const std::wstring shown = box->GetText();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stored);
        const size_t at = shown.find(LineText(kRoom, c.line) + L"\n");
        ASSERT_NE(at, std::wstring::npos);
        // One selected character is enough: its format is that of the message text, not of the
        // header above it.
        box->SetSel(static_cast<long>(at), static_cast<long>(at) + 1);
        CHARFORMAT2W cf;
        box->GetSelectionCharFormat(cf);
        EXPECT_EQ(cf.yHeight, c.twips);
    }
}

TEST_F(ChatRecordWndTest, EarlierClassesListOnlyRoomsWithLinesAndPageThem)
{
    Open();
    // Neither the current class nor a room without lines is listed.
    EXPECT_EQ(m_wnd->GetAllRooms(), (CChatRecordWnd::RoomMap{{10, L"Maths Monday"}, {20, L"MATHS EXAM"}, {40, L"中文课 Chinese"}}));
    EXPECT_EQ(Rows(L"ClassNameLst"), (std::vector<std::wstring>{L"Maths Monday", L"MATHS EXAM", L"中文课 Chinese"}));
    EXPECT_EQ(FindAs<CListExUI>(L"ClassNameLst")->GetItemAt(1)->GetToolTip(), L"MATHS EXAM(20)");

    ClickOn(Find(L"HisClassOpt"));
    EXPECT_EQ(TabPage(L"MainAreaTab"), 1);
    // Zero means that no earlier room has been chosen yet; opening the view does not pick one, and
    // so there is nothing to delete either.
    EXPECT_EQ(m_wnd->ShownRoom(), 0u);
    EXPECT_FALSE(Find(L"DelRecordBtn")->IsVisible());

    ClickOn(FindAs<CListExUI>(L"ClassNameLst")->GetItemAt(1));
    EXPECT_EQ(m_wnd->ShownRoom(), 20u);
    EXPECT_EQ(Find(L"SelClassNameLab")->GetText(), L"MATHS EXAM");
    EXPECT_EQ(Find(L"SelClassNameLab")->GetToolTip(), L"MATHS EXAM(20)");
    EXPECT_EQ(Find(L"SelClassDateLab")->GetText(), L"2026-12-01");
    EXPECT_TRUE(Find(L"DelRecordBtn")->IsVisible());
    auto* pager = FindAs<CPageCtrlUI>(L"SelRecordPgCtrl");
    EXPECT_TRUE(pager->IsVisible());
    // 120 lines: a first page of 100, shown below, and a second of 20.
    EXPECT_EQ(pager->GetTotalPages(), 2);
    EXPECT_EQ(ShownLines(L"SelRecordDisplayREdt").size(), 100u);
    // The history boxes are narrower: a shorter separator.
    EXPECT_NE(FindAs<CRichEditUI>(L"SelRecordDisplayREdt")->GetText().find(L"\n" + std::wstring(113, L'.') + L"\n"),
              std::wstring::npos);

    // Another room replaces the page and its pager.
    SelectRow(L"ClassNameLst", 0);
    // The three lines of room 10 replace the 100 of room 20; nothing of the former page may remain
    // in the box.
    EXPECT_EQ(ShownLines(L"SelRecordDisplayREdt"),
              (std::vector<std::wstring>{LineText(10, 0), LineText(10, 1), LineText(10, 2)}));
    EXPECT_EQ(pager->GetTotalPages(), 1);

    // Back to this class and again: the chosen room stays.
    ClickOn(Find(L"CurClassOpt"));
    EXPECT_EQ(TabPage(L"MainAreaTab"), 0);
    // ShownRoom follows the view: in the current class it is that class's room, while the room
    // chosen in the history is kept for the return.
    EXPECT_EQ(m_wnd->ShownRoom(), kRoom);
    ClickOn(Find(L"HisClassOpt"));
    EXPECT_EQ(m_wnd->ShownRoom(), 10u);
    EXPECT_EQ(Find(L"SelClassNameLab")->GetText(), L"Maths Monday");
}

TEST_F(ChatRecordWndTest, SearchFindsRoomNamesWithoutRegardToCase)
{
    Open();
    // The cases run one after another in the same window, so "Exam" also shows that a search with
    // results leaves the empty-result page of the search before it. The blanks around "maths" are
    // not part of the search.
    const struct
    {
        const wchar_t* text;
        std::vector<std::wstring> rows; // empty: the empty-result page
    } cases[] = {
        {L"  maths ", {L"Maths Monday", L"MATHS EXAM"}},
        {L"nothing like it", {}},
        {L"Exam", {L"MATHS EXAM"}},
        {L"中文", {L"中文课 Chinese"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << WideToUtf8String(c.text));
        Search(c.text);
        EXPECT_TRUE(m_wnd->IsSearchMode());
        EXPECT_EQ(TabPage(L"MainAreaTab"), 1);
        EXPECT_EQ(TabPage(L"SelClassHeaderTab"), 1);
        EXPECT_EQ(TabPage(L"HisCenterAreaTab"), 1);
        EXPECT_EQ(m_wnd->GetSearchRooms().size(), c.rows.size());
        // Page 1 of this tab is the empty-result page, page 0 the list of found rooms.
        EXPECT_EQ(TabPage(L"SearchedClassListTab"), c.rows.empty() ? 1 : 0);
        if (!c.rows.empty()) {
            EXPECT_EQ(Rows(L"SearchedClassNameLst"), c.rows);
        }
        EXPECT_FALSE(Find(L"DelRecordBtn")->IsVisible());
    }
    // A found room shows its lines in the search view's own box and pager.
    Search(L"exam");
    SelectRow(L"SearchedClassNameLst", 0);
    EXPECT_EQ(m_wnd->ShownRoom(), 20u);
    EXPECT_EQ(Find(L"SearchedSelClassNameLab")->GetText(), L"MATHS EXAM");
    EXPECT_EQ(Find(L"SearchedSelClassDateLab")->GetText(), L"2026-12-01");
    EXPECT_EQ(ShownLines(L"SearchedSelRecordDisplayREdt").size(), 100u);
    EXPECT_EQ(FindAs<CPageCtrlUI>(L"SearchedSelRecordPgCtrl")->GetTotalPages(), 2);
    // The search view has a box of its own. No row was chosen in the full list in this test, so
    // the box of that view has to stay empty.
    EXPECT_TRUE(ShownLines(L"SelRecordDisplayREdt").empty());

    // Only blanks: nothing happens.
    Search(L"   ");
    // The row of the search for "exam" is still there: a blank text neither searches for
    // everything nor clears the result.
    EXPECT_EQ(Rows(L"SearchedClassNameLst"), (std::vector<std::wstring>{L"MATHS EXAM"}));

    // Emptying the box while searching returns to the full list.
    Find(L"SearchClassInput")->SetText(L"");
    // The notification that typing would cause is sent by hand, and the window reacts to it by
    // leaving the search.
    m_wnd->GetPaintManager()->SendNotify(Find(L"SearchClassInput"), L"textchanged");
    EXPECT_FALSE(m_wnd->IsSearchMode());
    for (const wchar_t* tab : {L"SelClassHeaderTab", L"HisCenterAreaTab", L"ClassListTab", L"SearchClassTab"})
        EXPECT_EQ(TabPage(tab), 0) << WideToUtf8String(tab);
    EXPECT_EQ(Rows(L"ClassNameLst").size(), 3u);
}

TEST_F(ChatRecordWndTest, DeletingARoomAsksFirstAndRemovesItsLinesOnly)
{
    Open();
    ClickOn(Find(L"HisClassOpt"));
    SelectRow(L"ClassNameLst", 1);
    ASSERT_EQ(m_wnd->ShownRoom(), 20u);

    // Cancel keeps everything.
    AnswerNextBox(L"CancelBtn3_2");
    // The click comes back only after the queued answer has closed the box, so the store can be
    // checked on the next line.
    ClickOn(Find(L"DelRecordBtn"));
    EXPECT_EQ(CSqliteMgr::GetInstance()->GetMsgInfoCount(20), 120);
    EXPECT_EQ(Rows(L"ClassNameLst").size(), 3u);

    AnswerNextBox(L"OkBtn3_1");
    ClickOn(Find(L"DelRecordBtn"));
    // Both attempts must have asked, and with the same question; a deletion without a box would
    // leave this list shorter.
    EXPECT_EQ(m_boxTexts, (std::vector<std::wstring>{wintest::Text(56), wintest::Text(56)}));
    // The room's lines are gone from the store, while another earlier room and the current class
    // keep all of theirs.
    EXPECT_EQ(CSqliteMgr::GetInstance()->GetMsgInfoCount(20), 0);
    EXPECT_EQ(CSqliteMgr::GetInstance()->GetMsgInfoCount(10), 3);
    EXPECT_EQ(CSqliteMgr::GetInstance()->GetMsgInfoCount(kRoom), kCurrentLines);
    EXPECT_EQ(Rows(L"ClassNameLst"), (std::vector<std::wstring>{L"Maths Monday", L"中文课 Chinese"}));
    EXPECT_EQ(m_wnd->GetAllRooms().count(20), 0u);
    // The deleted lines leave the box with the row.
    EXPECT_TRUE(ShownLines(L"SelRecordDisplayREdt").empty());
    EXPECT_FALSE(Find(L"DelRecordBtn")->IsVisible());
    EXPECT_FALSE(Find(L"SelRecordPgCtrl")->IsVisible());
    // The row follows the map: the next row is the next room.
    SelectRow(L"ClassNameLst", 1);
    // Row 1 was room 20 before the deletion and is now room 40. A row number still tied to the old
    // order would show the wrong room, and the next deletion would then hit it.
    EXPECT_EQ(m_wnd->ShownRoom(), 40u);
    // A search no longer finds it.
    Search(L"maths");
    EXPECT_EQ(Rows(L"SearchedClassNameLst"), (std::vector<std::wstring>{L"Maths Monday"}));
}

// Stored emoticon codes come back as the open picker's images; without a
// picker they stay text. "/[" is a literal bracket either way.
TEST_F(ChatRecordWndTest, EmoticonCodesBecomeImagesWhileAPickerIsOpen)
{
    ChatLineRecord line;
    line.m_sender = wintest::Person(100, 1, L"Teacher");
    // The stored text is a[\smile]b/[c: one emoticon code, and one bracket escaped by the slash.
    line.m_text = L"a[\\smile]b/[c";
    line.m_time = L"2026-12-17 10:00:00";
    line.m_roomId = 50;
    RoomInfoRecord room;
    room.m_roomId = 50;
    room.m_name = L"Emoticons";
    ASSERT_TRUE(CSqliteMgr::GetInstance()->InsertRoomInfo(room));
    ASSERT_TRUE(CSqliteMgr::GetInstance()->InsertMsgInfoBatch({line}));

    // With a picker the code turns into one image, which stands in the text as the single
    // character U+FFFC; without one the code is shown as written. The slash of the escaped bracket
    // disappears in both cases.
    const struct
    {
        bool picker;
        const wchar_t* shown;
        int images;
    } cases[] = {{false, L"a[\\smile]b[c", 0}, {true, L"a\uFFFCb[c", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picker);
        CEmotionWnd* picker = nullptr;
        if (c.picker) {
            // The picker has to exist before the row is selected, as the codes are turned into
            // images when the lines are put into the box.
            picker = new CEmotionWnd(nullptr); // deletes itself
            ASSERT_NE(picker->CreateEmotionWindow(), nullptr);
            ASSERT_FALSE(picker->GetPathByName(L"\\smile").empty()) << "the emoticon folder beside the test";
        }
        Open();
        ClickOn(Find(L"HisClassOpt"));
        // Rooms are listed by ascending id, so the added room 50 comes last, in row 3.
        SelectRow(L"ClassNameLst", 3); // rooms 10, 20, 40, 50
        ASSERT_EQ(m_wnd->ShownRoom(), 50u);
        auto* box = FindAs<CRichEditUI>(L"SelRecordDisplayREdt");
        const std::wstring text = box->GetText();
        EXPECT_NE(text.find(std::wstring(L"\n") + c.shown + L"\n"), std::wstring::npos) << WideToUtf8String(text);
        EXPECT_EQ(box->GetImageCount(), c.images);
        // The window is closed inside the loop so that the next case builds its text anew.
        // TearDown then finds the handle already dead and does nothing.
        DestroyWindow(m_hwnd);
        uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000);
        if (picker)
            DestroyWindow(picker->GetHWND());
    }
}

TEST_F(ChatRecordWndTest, PictureOfAnEarlierClass)
{
    Open();
    ClickOn(Find(L"HisClassOpt"));
    // Row 2 is room 40, whose name and lines include Chinese text.
    SelectRow(L"ClassNameLst", 2);
    // The mouse leaves the option it clicked, which would otherwise be drawn hot.
    platform::ui::InjectMouse(m_hwnd, 3, false, 700, 400);
    uitest::PumpUntil([] { return false; }, 100);
    const std::string path = std::string(KIRAVO_TEST_OUTPUT) + "/ChatRecordWnd_history.png";
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, path));
    // The checks read this grab; the saved file is for looking at.
    uitest::Picture shot = uitest::Grab(m_hwnd);
    // The selected row in the selected-row colour, with its name's ink.
    const RECT row = FindAs<CListExUI>(L"ClassNameLst")->GetItemAt(2)->GetPos();
    // The point is six pixels from the right edge at half height, to meet the row's background and
    // not its text. The last argument allows a small difference in colour.
    EXPECT_TRUE(uitest::Near(shot.At(row.right - 6, (row.top + row.bottom) / 2), 0xFFEFF4FF, 4));
    // Ink is counted against the selected row's own background; against white the whole row would
    // count as ink.
    EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, row, 0xFFEFF4FF)), 40);
    // The page's lines are drawn in the box; the view option is in the accent tint.
    const RECT box = Find(L"SelRecordDisplayREdt")->GetPos();
    // Only the top 80 pixels of the box are examined, where the first lines stand.
    const RECT top{box.left, box.top, box.right, box.top + 80};
    EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, top, 0xFFFFFFFF)), 200);
    const RECT his = Find(L"HisClassOpt")->GetPos();
    EXPECT_TRUE(uitest::Near(shot.At(his.left + 6, his.top + 16), 0xFFDBE6FD, 4));
}

TEST_F(ChatRecordWndTest, AboutShowsVersionAndBuildTime)
{
    auto* about = new CAboutWnd(); // deletes itself
    HWND hwnd = about->Create(nullptr, L"", 0x96C80000, 0);
    ASSERT_NE(hwnd, nullptr);
    about->ShowWindow(true);
    DuiLib::CPaintManagerUI* pm = about->GetPaintManager();
    EXPECT_EQ(pm->FindControl(L"VersionLabel")->GetText(), GetFileVersionString());
    const std::wstring built = pm->FindControl(L"BeuildTimeLabel")->GetText();
    // The form is month name, day, year, a hyphen and the time; a one-digit day is padded with a
    // blank, which is why the first place of the day may be one.
    EXPECT_TRUE(std::regex_match(built, std::wregex(LR"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}-[0-9]{2}:[0-9]{2}:[0-9]{2})")))
        << WideToUtf8String(built);
    uitest::PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/AboutWnd.png"));
    DestroyWindow(hwnd);
    // This window is held in a local handle that TearDown does not know, so the test waits for its
    // end itself.
    uitest::PumpUntil([hwnd] { return !IsWindow(hwnd); }, 3000);
}

// The option menu's codes 2 and 4 open each dialog once, owned by the main window.
class HistoryMenuTest : public wintest::MainWndTest
{
};

TEST_F(HistoryMenuTest, OptionMenuOpensEachDialogAtMostOnce)
{
    // This fixture does not share the suite setup above, so the store that the history window
    // reads is opened here.
    ASSERT_TRUE(CSqliteMgr::GetInstance()->InitDB(kOwnId));
    for (const wchar_t* cls : {CChatRecordWnd::kClassName, CAboutWnd::kClassName}) {
        const WPARAM code = cls == CChatRecordWnd::kClassName ? 2 : 4;
        SCOPED_TRACE(code);
        // No window of the class may be left from before, or the search after the message could
        // find that one instead of a new one.
        EXPECT_EQ(FindWindowW(cls, nullptr), nullptr);
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, code, 0));
        HWND first = FindWindowW(cls, nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(IsWindowVisible(first));
        EXPECT_EQ(GetWindow(first, GW_OWNER), m_hwnd);
        // The second message still counts as handled, although the dialog is already open.
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, code, 0));
        // The newest window of a class is found first: no second one was made.
        EXPECT_EQ(FindWindowW(cls, nullptr), first);
        DestroyWindow(first);
        // The window must be gone before the next dialog's turn and before the main window is torn
        // down.
        EXPECT_TRUE(uitest::PumpUntil([first] { return !IsWindow(first); }, 3000));
    }
    // Other codes are not the option menu's.
    EXPECT_FALSE(m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, 5, 0));
}

} // namespace
