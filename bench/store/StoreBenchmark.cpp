// Store benchmarks: InsertMsgInfoBatch beside a plain prepared-statement
// insert of the same rows in one transaction, and one page of 100 lines
// from a history of 1,000,000 lines.
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>

namespace {

// Times the store's writing and reading against databases under one temporary data root. The two
// insert benchmarks put the same lines into databases of their own and empty the table after each
// pass. The plain one must run first, because it leaves its rate in g_plainRate for the batch one
// to divide by. The page benchmark reads a separate history, built on first use and then kept, so
// its cost falls outside the timed loops.
constexpr int kBatchLines = 100000;
constexpr int kHistoryRooms = 100;
constexpr int kLinesPerRoom = 10000; // 1,000,000 lines in all

// A temporary data root for the whole process (the store and the log).
class TempRoot
{
public:
    TempRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiravo-bench-XXXXXX").string();
        // mkdtemp writes the generated name over the X characters in place, so pattern names the
        // new directory afterwards. The added slash lets Folder append a name directly.
        if (mkdtemp(pattern.data()))
            m_path = pattern + "/";
        // Runs during static initialisation, before any benchmark creates a store; the final 1
        // replaces a value already in the environment.
        setenv("KIRAVO_DATA_ROOT", m_path.c_str(), 1);
    }
    ~TempRoot()
    {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters in a destructor
        // that runs at process exit.
        std::filesystem::remove_all(m_path, ec);
    }
    std::wstring Folder(const std::string& name) const
    {
        std::string path = m_path + name + "/";
        std::filesystem::create_directories(path);
        return Utf8ToWideString(path);
    }

private:
    std::string m_path;
};
// Static objects are destroyed in reverse order of construction, so the store held inside
// HistoryStore goes before this root removes its directory.
TempRoot g_root;

const std::list<ChatLineRecord>& BatchLines()
{
    static const std::list<ChatLineRecord> lines = [] {
        std::list<ChatLineRecord> made;
        for (int i = 0; i < kBatchLines; ++i) {
            ChatLineRecord line;
            line.m_sender.m_userId = 1000 + i % 50;
            line.m_sender.m_userName = L"user" + std::to_wstring(i % 50);
            line.m_sender.m_nickName = L"Student \u5b66\u751f " + std::to_wstring(i % 50);
            line.m_text = L"chat line number " + std::to_wstring(i) + L" with some ordinary words in it";
            line.m_time = L"2026-12-17 06:30:00";
            line.m_roomId = 77;
            made.push_back(line);
        }
        return made;
    }();
    return lines;
}

// The sixteen placeholders are bound by position, counted from 1, here and in HistoryStore; a
// change in the column order must be made in both.
constexpr const char* kInsert =
    "INSERT INTO MsgInfo (room_id, user_id, user_name, user_nickname, server_id, role, sex, apply_time, msg, "
    "font_bold, font_underline, font_size, font_itatic, font_color, font_family, time) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Lines per second of the plain insert, for the batch's "vs_plain" ratio.
double g_plainRate = 0;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainPreparedInsert(benchmark::State& state)
{
    CSqliteMgr store(g_root.Folder("plain"));
    store.InitDB(1); // the same schema and index as the store's
    sqlite3* db = nullptr;
    // A second connection to the store's own file. Without SQLITE_OPEN_CREATE the file must
    // already exist, so InitDB has to come first.
    sqlite3_open_v2(WideToUtf8String(store.GetDatabasePath()).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::list<ChatLineRecord>& lines = BatchLines();
    double seconds = 0;
    for (auto _ : state) {
        // This clock spans BEGIN to COMMIT, including the prepare and the text conversions, but
        // not the clean-up below.
        auto start = std::chrono::steady_clock::now();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
        for (const ChatLineRecord& line : lines) {
            std::string name = WideToUtf8String(line.m_sender.m_userName);
            std::string nick = WideToUtf8String(line.m_sender.m_nickName);
            std::string text = WideToUtf8String(line.m_text);
            std::string face = WideToUtf8String(line.m_font.m_face);
            std::string time = WideToUtf8String(line.m_time);
            sqlite3_bind_int(stmt, 1, static_cast<int>(line.m_roomId));
            sqlite3_bind_int(stmt, 2, static_cast<int>(line.m_sender.m_userId));
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so these
            // strings must outlive sqlite3_step; they live until the end of the loop body.
            sqlite3_bind_text(stmt, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 4, nick.data(), static_cast<int>(nick.size()), SQLITE_STATIC);
            sqlite3_bind_int(stmt, 5, line.m_sender.m_serverId);
            sqlite3_bind_int(stmt, 6, line.m_sender.m_role);
            sqlite3_bind_int(stmt, 7, line.m_sender.m_sex);
            sqlite3_bind_int(stmt, 8, static_cast<int>(line.m_sender.m_applyTime));
            sqlite3_bind_text(stmt, 9, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            sqlite3_bind_int(stmt, 10, line.m_font.m_bold);
            sqlite3_bind_int(stmt, 11, line.m_font.m_underline);
            sqlite3_bind_int(stmt, 12, line.m_font.m_size);
            sqlite3_bind_int(stmt, 13, line.m_font.m_italic);
            sqlite3_bind_int64(stmt, 14, line.m_font.m_colour);
            sqlite3_bind_text(stmt, 15, face.data(), static_cast<int>(face.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 16, time.data(), static_cast<int>(time.size()), SQLITE_STATIC);
            sqlite3_step(stmt);
            // A stepped statement must be reset before it can be bound again. Old bindings survive
            // the reset, but each line overwrites all sixteen.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        seconds += Seconds(start);
        state.PauseTiming();
        // Emptied off the clock, so that each pass starts without the previous pass's rows.
        sqlite3_exec(db, "DELETE FROM MsgInfo", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kBatchLines);
    // Three passes taking 1.5 s together give 300,000 / 1.5 = 200,000 lines per second. The
    // library may call the function again with more iterations; the last call's rate stays.
    g_plainRate = static_cast<double>(kBatchLines) * static_cast<double>(state.iterations()) / seconds;
}

void BM_InsertMsgInfoBatch(benchmark::State& state)
{
    CSqliteMgr store(g_root.Folder("batch"));
    store.InitDB(1);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The call consumes its list, so each pass needs a fresh copy, made while the timer is
        // paused.
        std::list<ChatLineRecord> copy = BatchLines(); // the writer hands its queue over by move
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (!store.InsertMsgInfoBatch(std::move(copy)))
            state.SkipWithError("batch refused");
        seconds += Seconds(start);
        state.PauseTiming();
        store.ExecuteQuery(L"DELETE FROM MsgInfo");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatchLines);
    // Above 1 the batch is faster: 100,000 lines in 0.25 s against a plain rate of 200,000 gives
    // 2. The check avoids dividing by zero when the plain benchmark was not run.
    if (g_plainRate > 0 && seconds > 0)
        state.counters["vs_plain"] = static_cast<double>(kBatchLines) * static_cast<double>(state.iterations()) /
                                     seconds / g_plainRate;
}

// 1,000,000 lines in 100 rooms, written once per process in one transaction.
CSqliteMgr& HistoryStore()
{
    // The initialiser runs once, so all three page positions read the same history.
    static std::unique_ptr<CSqliteMgr> store = [] {
        auto made = std::make_unique<CSqliteMgr>(g_root.Folder("history"));
        made->InitDB(1);
        sqlite3* db = nullptr;
        sqlite3_open_v2(WideToUtf8String(made->GetDatabasePath()).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
        const std::string name = "user", nick = "Student", face = "Arial", time = "2026-12-17 06:30:00";
        // Lines outside, rooms inside: neighbouring lines of one room are 100 inserts apart, so a
        // page of 100 is spread over about 9,900 rows, as when many rooms talk at once.
        for (int line = 0; line < kLinesPerRoom; ++line) {
            std::string text = "history line " + std::to_string(line) + " with some ordinary words in it";
            for (int room = 1; room <= kHistoryRooms; ++room) {
                sqlite3_bind_int(stmt, 1, room);
                sqlite3_bind_int(stmt, 2, 1000 + room);
                sqlite3_bind_text(stmt, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
                sqlite3_bind_text(stmt, 4, nick.data(), static_cast<int>(nick.size()), SQLITE_STATIC);
                for (int column = 5; column <= 8; ++column)
                    sqlite3_bind_int(stmt, column, 1);
                sqlite3_bind_text(stmt, 9, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
                for (int column = 10; column <= 14; ++column)
                    sqlite3_bind_int(stmt, column, 0);
                sqlite3_bind_text(stmt, 15, face.data(), static_cast<int>(face.size()), SQLITE_STATIC);
                sqlite3_bind_text(stmt, 16, time.data(), static_cast<int>(time.size()), SQLITE_STATIC);
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The writing connection is closed after the commit, before the store is handed out for
        // queries.
        sqlite3_close(db);
        return made;
    }();
    return *store;
}

// Arg: the page's first line within a room of 10,000 lines.
void BM_QueryMsgInfoPage(benchmark::State& state)
{
    CSqliteMgr& store = HistoryStore();
    const int first = static_cast<int>(state.range(0));
    std::vector<MsgInfoRecord> records;
    for (auto _ : state) {
        store.QueryMsgInfo(50, first, first + 99, records);
        benchmark::DoNotOptimize(records.data());
    }
    // Checked once, on what the last pass left in records.
    if (records.size() != 100)
        state.SkipWithError("the page does not hold 100 lines");
}

} // namespace

// Real time is used because waiting for the disk does not show in CPU time.
BENCHMARK(BM_PlainPreparedInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertMsgInfoBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
// The start, middle and end of a room; 9900 reaches its last line, 9999.
BENCHMARK(BM_QueryMsgInfoPage)->Arg(0)->Arg(5000)->Arg(9900)->Unit(benchmark::kMicrosecond);
