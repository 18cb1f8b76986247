// The chat history window over a store of 1,000,000 lines in 100 rooms (10,000
// each): opening it (room list with a line count per room, first page of the
// current class), a search by room name that shows the first found room's
// first page, and the last page of a 10,000-line room. Each step is timed
// until the window has painted it. Goal: a page of results in < 50 ms.
#include "bench/support/BenchEnv.h"
#include "bench/support/Millis.h"
#include "client/controls/ListExUI.h"
#include "client/controls/PageCtrlUI.h"
#include "client/core/LanguageTable.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ChatRecordWnd.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRooms = 100;
constexpr int kLinesPerRoom = 10000; // 1,000,000 lines in all
constexpr uint32_t kFirstRoom = 1000;
constexpr uint32_t kCurrentRoom = kFirstRoom; // the current class is one of them

const benchsupport::BenchEnv g_env("historybench");

const char* const kSubjects[] = {"Physics", "Biology", "Chemistry", "History", "Geography",
                                 "Mathematics", "Literature", "Music", "Art", "Economics"};

constexpr const char* kInsert =
    "INSERT INTO MsgInfo (room_id, user_id, user_name, user_nickname, server_id, role, sex, apply_time, msg, "
    "font_bold, font_underline, font_size, font_itatic, font_color, font_family, time) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The store's file filled once per process: rooms through the store, lines
// written directly in one transaction (interleaved across rooms, as classes
// on several days would leave them).
bool FillStore()
{
    CSqliteMgr* store = CSqliteMgr::GetInstance();
    if (!store->InitDB(7))
        return false;
    for (int r = 0; r < kRooms; ++r) {
        RoomInfoRecord room;
        room.m_roomId = kFirstRoom + r;
        room.m_name = Utf8ToWideString(std::string(kSubjects[r % 10]) + " class " + std::to_string(r / 10 + 1) +
                                       " 第" + std::to_string(r + 1) + "课");
        room.m_startTime = L"20261201080000";
        store->InsertRoomInfo(room);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(WideToUtf8String(store->GetDatabasePath()).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    const std::string name = "student", face = "Arial", time = "2026-12-17 09:30:00";
    const std::string nicks[] = {"王芳", "Anna Schmidt", "김민준"};
    for (int line = 0; line < kLinesPerRoom; ++line) {
        const std::string text = "line " + std::to_string(line) + " of an ordinary chat, 你好 [\\smile] and more";
        for (int r = 0; r < kRooms; ++r) {
            const std::string& nick = nicks[(line + r) % 3];
            sqlite3_bind_int(stmt, 1, static_cast<int>(kFirstRoom) + r);
            sqlite3_bind_int(stmt, 2, 100 + line % 50);
            sqlite3_bind_text(stmt, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 4, nick.data(), static_cast<int>(nick.size()), SQLITE_STATIC);
            for (int column = 5; column <= 8; ++column)
                sqlite3_bind_int(stmt, column, 1);
            sqlite3_bind_text(stmt, 9, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            sqlite3_bind_int(stmt, 10, line % 2);
            sqlite3_bind_int(stmt, 11, 0);
            sqlite3_bind_int(stmt, 12, 12);
            sqlite3_bind_int(stmt, 13, 0);
            sqlite3_bind_int64(stmt, 14, 0x00CC3300);
            sqlite3_bind_text(stmt, 15, face.data(), static_cast<int>(face.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 16, time.data(), static_cast<int>(time.size()), SQLITE_STATIC);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
    }
    sqlite3_finalize(stmt);
    const bool stored = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return stored && store->GetMsgInfoCount(kFirstRoom + kRooms - 1) == kLinesPerRoom;
}

bool Prepared()
{
    static const bool ready = [] {
        platform::ui::EnsureUiApplication();
        DuiLib::CPaintManagerUI::SetResourcePath(KIRAVO_SOURCE_DIR);
        CSessionContext* context = CSessionContext::GetInstance();
        CLanguageTable* language = context->GetLanguage();
        *language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
        language->SetType(1);
        language->Load();
        context->m_room.m_roomId = kCurrentRoom;
        context->m_room.m_name = L"Physics class 1";
        context->m_room.m_startTime = L"20261217080000";
        return FillStore();
    }();
    return ready;
}

// Runs what the loop has queued, then paints the window.
void Settle(HWND hwnd)
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, true))
        DispatchMessageW(&msg);
    UpdateWindow(hwnd);
}

using benchsupport::Ms;

class HistoryWindow
{
public:
    HistoryWindow()
    {
        m_wnd = new CChatRecordWnd(); // deletes itself
        m_hwnd = m_wnd->Create(nullptr, L"", 0x96C80000, 0);
        if (m_hwnd) {
            m_wnd->CenterWindow();
            m_wnd->ShowWindow(true);
            Settle(m_hwnd);
        }
    }
    ~HistoryWindow()
    {
        if (m_hwnd) {
            DestroyWindow(m_hwnd);
            Settle(nullptr);
        }
    }
    bool Ok() const { return m_hwnd != nullptr; }
    HWND Handle() const { return m_hwnd; }
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_wnd->GetPaintManager()->FindControl(name); }
    void Notify(const wchar_t* control, const wchar_t* type)
    {
        m_wnd->GetPaintManager()->SendNotify(Find(control), type);
    }
    CChatRecordWnd* Window() { return m_wnd; }

private:
    CChatRecordWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

// Opening: the room list (a line count per room) and the current class's first page.
void BM_OpenHistoryWindow(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        HistoryWindow wnd;
        if (!wnd.Ok()) {
            state.SkipWithError("the window did not open");
            return;
        }
        state.SetIterationTime(Ms(Clock::now() - start) / 1000.0);
        if (wnd.Window()->GetAllRooms().size() != kRooms - 1)
            state.SkipWithError("the room list is not complete");
    }
}

// A search by room name (ten rooms match), the first found room chosen and its
// first page of 100 lines shown.
void BM_SearchAndShowFirstPage(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    HistoryWindow wnd;
    const wchar_t* const keys[] = {L"biology", L"第5", L"MUSIC"};
    size_t turn = 0;
    for (auto _ : state) {
        wnd.Find(L"SearchClassInput")->SetText(keys[turn++ % 3]);
        const auto start = Clock::now();
        wnd.Notify(L"SearchClassBtn", L"click");
        auto* list = dynamic_cast<CListExUI*>(wnd.Find(L"SearchedClassNameLst"));
        if (!list || list->GetCount() == 0) {
            state.SkipWithError("the search found nothing");
            return;
        }
        list->SelectItem(0, false, true);
        Settle(wnd.Handle());
        state.SetIterationTime(Ms(Clock::now() - start) / 1000.0);
        wnd.Find(L"SearchClassInput")->SetText(L"");
        wnd.Notify(L"SearchClassInput", L"textchanged");
    }
    auto* box = dynamic_cast<DuiLib::CRichEditUI*>(wnd.Find(L"SearchedSelRecordDisplayREdt"));
    if (!box || box->GetText().find(L"line 99 of") == std::wstring::npos)
        state.SkipWithError("the page was not shown");
}

// The last page (lines 9,900 to 9,999) of a room chosen from the full list.
void BM_LastPageOfARoom(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    HistoryWindow wnd;
    auto* his = dynamic_cast<DuiLib::COptionUI*>(wnd.Find(L"HisClassOpt"));
    auto* list = dynamic_cast<CListExUI*>(wnd.Find(L"ClassNameLst"));
    auto* pager = dynamic_cast<CPageCtrlUI*>(wnd.Find(L"SelRecordPgCtrl"));
    if (!his || !list || !pager) {
        state.SkipWithError("the skin lacks its controls");
        return;
    }
    his->Selected(true);
    list->SelectItem(50, false, true);
    Settle(wnd.Handle());
    for (auto _ : state) {
        // Page 1 again (not timed), then the last page as the user picks it.
        pager->ChooseButton(0);
        Settle(wnd.Handle());
        const auto start = Clock::now();
        pager->ChooseButton(pager->GetVisibleCount() - 1);
        Settle(wnd.Handle());
        state.SetIterationTime(Ms(Clock::now() - start) / 1000.0);
    }
    auto* box = dynamic_cast<DuiLib::CRichEditUI*>(wnd.Find(L"SelRecordDisplayREdt"));
    if (pager->GetCurrentPage() != kLinesPerRoom / CChatRecordWnd::kLinesPerPage || !box ||
        box->GetText().find(L"line 9999 of") == std::wstring::npos)
        state.SkipWithError("the last page was not shown");
}

// The store's part of a page alone: the last page's 100 rows of a room.
void BM_StoreLastPageQuery(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    std::vector<MsgInfoRecord> records;
    const int first = kLinesPerRoom - CChatRecordWnd::kLinesPerPage;
    for (auto _ : state) {
        CSqliteMgr::GetInstance()->QueryMsgInfo(kFirstRoom + 50, first, kLinesPerRoom - 1, records);
        benchmark::DoNotOptimize(records.data());
    }
    if (records.size() != static_cast<size_t>(CChatRecordWnd::kLinesPerPage))
        state.SkipWithError("the page does not hold 100 lines");
}

} // namespace

BENCHMARK(BM_StoreLastPageQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistoryWindow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAndShowFirstPage)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastPageOfARoom)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
