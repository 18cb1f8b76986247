// Tests of CSqliteMgr: the database file and schema, chat lines, rooms,
// settings, font, pen, questions, first show and documents.
#include "StoreTestSupport.h"

#include "client/core/LogFile.h"
#include "client/store/SqliteMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using storetest::MakeLine;
using storetest::RawDb;
using storetest::TempFolder;

namespace {

constexpr uint32_t kUser = 42;

std::string DbFile(const TempFolder& folder, uint32_t user)
{
    return folder.Path() + "LocalDB/" + std::to_string(user) + "/dat_02.db";
}

class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_store.InitDB(kUser)); }
    RawDb Raw() { return RawDb(DbFile(m_folder, kUser)); }

    TempFolder m_folder;
    CSqliteMgr m_store {m_folder.WPath()};
};

std::wstring ReadLog()
{
    std::ifstream in(std::string(storetest::ProcessDataRoot().Path()) + "Marlox/Kiravo/Log/log.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    return std::wstring(bytes.begin(), bytes.end()); // the checked texts are ASCII
}

// ---- Database file and tables ----

TEST(StoreFileTest, FreshUserGetsFolderFileAndTheNineTablesWithTheirExactText)
{
    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    EXPECT_EQ(folder.WPath() + L"LocalDB/42/dat_02.db", store.GetDatabasePath());
    EXPECT_TRUE(std::filesystem::is_regular_file(DbFile(folder, kUser)));

    // Existing files hold these texts; type words and misspellings included.
    const std::map<std::string, std::string> expected = {
        {"RoomInfo",
         "CREATE TABLE RoomInfo (innerid INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT, "
         "room_id integer not null on conflict fail, maxAud integer, maxAtt integer, maxHost integer, "
         "room_state integer, quality integer, room_name VARCHAR(512) NOT NULL ON CONFLICT FAIL, desc varchar(521), "
         "start_time varchar(512), dur varchar(512), teacher varchar(512), backbuf varchar(512))"},
        {"MsgInfo",
         "CREATE TABLE MsgInfo (msg_id INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT, "
         "room_id integer not null on conflict fail, user_id integer not null, user_name VARCHAR(512) NOT NULL ON "
         "CONFLICT FAIL, user_nickname VARCHAR(512) NOT NULL ON CONFLICT FAIL, server_id integer, role integer, "
         "sex integer, apply_time integer, msg varchar(1024), font_bold integer, font_underline integer, "
         "font_size integer, font_itatic intege, font_color integer, font_family varchar(512), time varchar(256), "
         "backbuf varchar(512))"},
        {"OptionInfo",
         "CREATE TABLE OptionInfo (inner_id INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY AUTOINCREMENT, "
         "tip_option integer not null, content_option integer not null, Frame_rate integer not null, "
         "video_path varchar(1024), Rec_option integer not null, Fps_value integer not null, video_size varchar(256), "
         "nsnear interger not null, agcnear integer not null, aecnear integer not null, nsfar integer not null, "
         "agcfar integer not null, camera_id INTEGER NOT NULL, speaker_id INTEGER NOT NULL, mic_id INTEGER NOT NULL)"},
        {"QuestionInfo",
         "CREATE TABLE QuestionInfo (inner_id INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY AUTOINCREMENT, "
         "question_id INTEGER NOT NULL ON CONFLICT FAIL, questionServer_id INTEGER, user_id INTEGER NOT NULL ON "
         "CONFLICT FAIL, room_id INTEGER NOT NULL ON CONFLICT FAIL, question VARCHAR(1024) NOT NULL ON CONFLICT FAIL, "
         "allanswer varchar(1024), defaultanswer_index varchar(256), answer_count integer, QuestionType integer, "
         "Question_time varchar(256))"},
        {"FontInfo",
         "CREATE TABLE FontInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, font_bold INTEGER, "
         "font_underline INTEGER, font_size INTEGER, font_itatic INTEGER, font_color INTEGER, "
         "font_family VARCHAR(512))"},
        {"PPTInfo",
         "CREATE TABLE PPTInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, room_id INTEGER NOT NULL, "
         "file_id INTEGER NOT NULL, file_name VARCHAR(256), cur_page INTEGER DEFAULT 0, total_page INTEGER NOT NULL, "
         "UNIQUE(file_id))"},
        {"PPTPageInfo",
         "CREATE TABLE PPTPageInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, file_id INTEGER NOT NULL, "
         "page_index INTEGER NOT NULL, jpg_path VARCHAR(256), UNIQUE(file_id, page_index))"},
        {"PPTStatus",
         "CREATE TABLE PPTStatus (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, room_id INTEGER NOT NULL, "
         "file_id VARCHAR(32) NOT NULL, file_md5 VARCHAR(32) NOT NULL, file_status INTEGER NOT NULL, "
         "UNIQUE(file_md5, room_id))"},
        {"PenInfo",
         "CREATE TABLE PenInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, pen_color INTEGER, "
         "pen_size INTEGER, pen_style INTEGER)"},
    };
    RawDb raw(DbFile(folder, kUser));
    std::map<std::string, std::string> tables;
    for (auto& row : raw.Rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"))
        tables[row[0]] = row[1];
    EXPECT_EQ(expected, tables);
    // Paging a room's history goes through an index on room_id.
    auto plan = raw.Rows("EXPLAIN QUERY PLAN SELECT msg FROM MsgInfo WHERE room_id = 1 ORDER BY msg_id LIMIT 100 OFFSET 0");
    ASSERT_EQ(1u, plan.size());
    EXPECT_NE(std::string::npos, plan[0].back().find("USING INDEX MsgInfo_room_id"));
}

TEST(StoreFileTest, SecondStartClearsOnlyUnfinishedDocumentStates)
{
    TempFolder folder;
    {
        CSqliteMgr store(folder.WPath());
        ASSERT_TRUE(store.InitDB(kUser));
        for (int status = 0; status <= 3; ++status)
            ASSERT_TRUE(store.SetPPTStatus(status, L"md5-" + std::to_wstring(status), 9, 100 + status));
        ASSERT_TRUE(store.InsertMsgInfo(MakeLine(9, L"kept").m_sender, ChatFontRecord(), L"kept", 9, L"t"));
    }
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    RawDb raw(DbFile(folder, kUser));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"md5-0", "0"}}),
              raw.Rows("SELECT file_md5, file_status FROM PPTStatus"));
    EXPECT_EQ(1, store.GetMsgInfoCount(9));
    EXPECT_EQ(9, raw.Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"));
}

TEST(StoreFileTest, AnotherUserSwitchesFilesAndTheSameUserAgainChangesNothing)
{
    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(1));
    ASSERT_TRUE(store.InsertMsgInfoBatch({MakeLine(5, L"from user 1")}));
    ASSERT_TRUE(store.InitDB(2));
    EXPECT_EQ(folder.WPath() + L"LocalDB/2/dat_02.db", store.GetDatabasePath());
    ASSERT_TRUE(store.InsertMsgInfoBatch({MakeLine(5, L"from user 2")}));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"from user 1"}}), RawDb(DbFile(folder, 1)).Rows("SELECT msg FROM MsgInfo"));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"from user 2"}}), RawDb(DbFile(folder, 2)).Rows("SELECT msg FROM MsgInfo"));

    // An upload in progress survives a second InitDB for the same user.
    ASSERT_TRUE(store.SetPPTStatus(2, L"uploading", 5, 0));
    ASSERT_TRUE(store.InitDB(2));
    int status = -1;
    EXPECT_TRUE(store.GetPPTStatus(status, L"uploading", 5));
    EXPECT_EQ(2, status);
}

TEST(StoreFileTest, FileThatCannotBeOpenedLeavesTheStoreClosed)
{
    TempFolder folder;
    std::filesystem::create_directories(DbFile(folder, kUser)); // a folder where the file should be
    CSqliteMgr store(folder.WPath());
    EXPECT_FALSE(store.InitDB(kUser));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.InsertMsgInfoBatch({MakeLine(1, L"a"), MakeLine(1, L"b")}));
}

TEST(StoreFileTest, ClosedStoreAnswersFailureAndLeavesOutArgumentsAlone)
{
    CSqliteMgr store(L"/nonexistent-kiravo/");
    EXPECT_FALSE(store.OpenSqlite()); // no InitDB yet: no file to open
    EXPECT_FALSE(store.IsOpen());
    std::vector<MsgInfoRecord> lines(3);
    EXPECT_FALSE(store.QueryMsgInfo(1, 0, 99, lines));
    EXPECT_TRUE(lines.empty());
    lines.resize(2);
    EXPECT_FALSE(store.SearchByKey(L"a", lines, 0));
    EXPECT_TRUE(lines.empty());
    lines.resize(2);
    EXPECT_FALSE(store.SearchByUserName(L"a", lines));
    EXPECT_TRUE(lines.empty());
    std::map<uint32_t, std::wstring> rooms {{1, L"x"}};
    EXPECT_FALSE(store.GetAllRoomNames(rooms));
    EXPECT_TRUE(rooms.empty());

    RoomInfoRecord room;
    room.m_name = L"unchanged";
    EXPECT_FALSE(store.QueryRoomInfo(1, room));
    EXPECT_EQ(L"unchanged", room.m_name);
    PenRecord pen {0x123, 1, 2, 3};
    EXPECT_FALSE(store.GetPenInfo(pen));
    EXPECT_EQ((PenRecord {0x123, 1, 2, 3}), pen);
    ChatFontRecord font;
    EXPECT_FALSE(store.GetFontInfo(font));
    AvSettingsRecord settings;
    EXPECT_FALSE(store.GetOptionInfo(settings));
    DocPageList pages;
    EXPECT_FALSE(store.GetPPTInfo(pages, 1));
    int status = 7;
    EXPECT_FALSE(store.GetPPTStatus(status, L"m", 1));
    EXPECT_EQ(7, status);

    EXPECT_FALSE(store.InsertMsgInfoBatch({MakeLine(1, L"a"), MakeLine(1, L"b")}));
    EXPECT_FALSE(store.InsertMsgInfoBatch({MakeLine(1, L"a")}));
    EXPECT_TRUE(store.InsertMsgInfoBatch({})); // nothing to do
    EXPECT_FALSE(store.InsertRoomInfo(room));
    EXPECT_FALSE(store.SaveOptionInfo(settings));
    EXPECT_FALSE(store.SaveFontInfo(font));
    EXPECT_FALSE(store.SavePenInfo(pen));
    EXPECT_FALSE(store.InsertPPTInfo(pages, 1, 1, L"f"));
    EXPECT_FALSE(store.SetPPTStatus(1, L"m", 1, 0));
    EXPECT_FALSE(store.DeletePPTStatusByRoomId(1));
    EXPECT_FALSE(store.DeleteMsgInfoByRoom(1, 0, -1));
    EXPECT_FALSE(store.ExecuteQuery(L"DELETE FROM MsgInfo"));
    EXPECT_EQ(0, store.GetMsgInfoCount(1));
    EXPECT_EQ(0, store.GetLastRowId());
    EXPECT_EQ(0, store.GetQuestionTableLastRowId());
    EXPECT_EQ(0, store.GetSqlite_db_column_count(L"SELECT 1"));
    EXPECT_TRUE(store.CheckFirstShow(3));
}

TEST(StoreFileTest, TableIndexAndCountHelpers)
{
    EXPECT_EQ(L"MsgInfo", CSqliteMgr::GetTableName(0));
    EXPECT_EQ(L"VideoInfo", CSqliteMgr::GetTableName(3));
    EXPECT_EQ(L"UserInfo", CSqliteMgr::GetTableName(10));
    EXPECT_EQ(L"", CSqliteMgr::GetTableName(11));
    EXPECT_EQ(L"", CSqliteMgr::GetTableName(-1));

    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    EXPECT_FALSE(store.CreateTableIfMissing(3));
    EXPECT_EQ(-1, RawDb(DbFile(folder, kUser)).Count("SELECT COUNT(*) FROM VideoInfo"));
    ASSERT_TRUE(store.InsertMsgInfoBatch({MakeLine(1, L"a"), MakeLine(2, L"b")}));
    EXPECT_EQ(2, store.CountRows(L"MsgInfo"));
    EXPECT_EQ(1, store.CountRows(L"MsgInfo", "room_id = ?", {int64_t {2}}));
    EXPECT_EQ(-1, store.CountRows(L""));
    // Only the index's table names reach a statement.
    EXPECT_EQ(-1, store.CountRows(L"MsgInfo; DROP TABLE MsgInfo"));
    EXPECT_EQ(2, store.CountRows(L"MsgInfo"));
    EXPECT_EQ(-1, store.CountRows(L"NoSuchTable"));
    EXPECT_EQ(-1, store.CountRows(L"VideoInfo")); // named, never created
}

TEST(StoreFileTest, StatementThatFailsToPrepareIsLoggedAndLeavesNothingOpen)
{
    TempFolder folder;
    {
        CSqliteMgr store(folder.WPath());
        ASSERT_TRUE(store.InitDB(kUser));
        EXPECT_FALSE(store.ExecuteQuery(L"SELEC broken statement"));
        EXPECT_NE(std::wstring::npos, ReadLog().find(L"Error : ExecuteQuery prepare Error:"));
        EXPECT_NE(std::wstring::npos, ReadLog().find(L"Sql:SELEC broken statement"));
        EXPECT_EQ(-1, store.GetSqlite_db_column_count(L"SELEC"));
        EXPECT_TRUE(store.InsertMsgInfoBatch({MakeLine(1, L"still works")}));
    }
    // The destructor's close succeeded: no journal or lock is left behind.
    EXPECT_FALSE(std::filesystem::exists(DbFile(folder, kUser) + "-journal"));
}

TEST(StoreFileTest, ColumnCountRunsOnlyTheStoresOwnReadingStatements)
{
    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    ASSERT_TRUE(store.InsertMsgInfoBatch({MakeLine(1, L"kept")}));
    const struct
    {
        const wchar_t* sql;
        int columns;
    } cases[] = {
        // The store's own statements.
        {L"SELECT msg_id FROM MsgInfo ORDER BY msg_id DESC LIMIT 1", 1},
        {L"SELECT room_id, room_name FROM RoomInfo ORDER BY innerid", 2},
        {L"SELECT inner_id, pen_color, pen_size, pen_style FROM PenInfo ORDER BY inner_id", 4},
        {L"SELECT COUNT(*) FROM PPTStatus", 1},
        {L"SELECT msg_id, room_id, user_id, user_name, user_nickname, server_id, role, sex, apply_time, msg, "
         L"font_bold, font_underline, font_size, font_itatic, font_color, font_family, time FROM MsgInfo "
         L"WHERE user_name = ? ORDER BY msg_id",
         17},
        // Anything else, however harmless it looks, is refused unrun.
        {L"SELECT room_id, msg FROM MsgInfo", -1},
        {L"DELETE FROM MsgInfo", -1},
        {L"DROP TABLE MsgInfo", -1},
        {L"SELECT COUNT(*) FROM MsgInfo; DROP TABLE MsgInfo", -1},
        {L"select msg_id from MsgInfo order by msg_id desc limit 1", -1},
        {L"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.columns, store.GetSqlite_db_column_count(c.sql)) << std::string(c.sql, c.sql + wcslen(c.sql));
    EXPECT_EQ(1, store.GetMsgInfoCount(1));
    EXPECT_EQ(1, RawDb(DbFile(folder, kUser)).Count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'MsgInfo'"));
}

// Another connection holds the file's lock for a while, then lets go.
class LockHolder
{
public:
    LockHolder(const std::string& file, const char* begin, std::chrono::milliseconds hold) : m_db(file)
    {
        m_held = m_db.Exec(begin);
        if (m_held)
            m_db.Rows("SELECT COUNT(*) FROM sqlite_master"); // a read takes the shared lock at once
        m_release = std::thread([this, hold] {
            std::this_thread::sleep_for(hold);
            m_db.Exec("COMMIT");
        });
    }
    ~LockHolder() { m_release.join(); }
    bool Held() const { return m_held; }

private:
    RawDb m_db;
    bool m_held = false;
    std::thread m_release;
};

TEST(StoreFileTest, AnotherConnectionsLockIsWaitedForNotFailed)
{
    using namespace std::chrono_literals;
    TempFolder folder;
    {
        CSqliteMgr first(folder.WPath());
        ASSERT_TRUE(first.InitDB(kUser));
    }
    const std::string file = DbFile(folder, kUser);
    // Each: the other connection's lock, what the store does meanwhile.
    const struct
    {
        const char* what;
        const char* begin;
    } locks[] = {
        {"a writer's exclusive lock", "BEGIN EXCLUSIVE"},
        {"a writer's reserved lock", "BEGIN IMMEDIATE"},
        {"a reader (a backup, the sqlite3 shell)", "BEGIN"},
    };
    int room = 1;
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.what);
        CSqliteMgr store(folder.WPath());
        LockHolder holder(file, lock.begin, 300ms);
        ASSERT_TRUE(holder.Held());
        // A second process opening the same store, then writing a batch.
        EXPECT_TRUE(store.InitDB(kUser));
        EXPECT_TRUE(store.InsertMsgInfoBatch({MakeLine(room, L"a"), MakeLine(room, L"b")}));
        EXPECT_EQ(2, store.GetMsgInfoCount(room));
        ++room;
    }
    // A lock held longer than the wait still fails the statement, in time.
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    store.SetBusyTimeout(100);
    LockHolder holder(file, "BEGIN EXCLUSIVE", 800ms);
    ASSERT_TRUE(holder.Held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.InsertMsgInfoBatch({MakeLine(9, L"a"), MakeLine(9, L"b")}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
}

// ---- Chat lines ----

void ExpectSameLine(const ChatLineRecord& line, const MsgInfoRecord& record)
{
    EXPECT_EQ(line.m_roomId, record.m_roomId);
    EXPECT_EQ(line.m_sender.m_userId, record.m_sender.m_userId);
    EXPECT_EQ(line.m_sender.m_userName, record.m_sender.m_userName);
    EXPECT_EQ(line.m_sender.m_nickName, record.m_sender.m_nickName);
    EXPECT_EQ(line.m_sender.m_serverId, record.m_sender.m_serverId);
    EXPECT_EQ(line.m_sender.m_role, record.m_sender.m_role);
    EXPECT_EQ(line.m_sender.m_sex, record.m_sender.m_sex);
    EXPECT_EQ(line.m_sender.m_applyTime, record.m_sender.m_applyTime);
    EXPECT_EQ(line.m_font.m_bold != 0, record.m_font.m_bold != 0);
    EXPECT_EQ(line.m_font.m_underline != 0, record.m_font.m_underline != 0);
    EXPECT_EQ(line.m_font.m_italic != 0, record.m_font.m_italic != 0);
    EXPECT_EQ(line.m_font.m_size, record.m_font.m_size);
    EXPECT_EQ(line.m_font.m_colour, record.m_font.m_colour);
    EXPECT_EQ(line.m_font.m_face, record.m_font.m_face);
    EXPECT_EQ(line.m_text, record.m_text);
    EXPECT_EQ(line.m_time, record.m_time);
}

TEST_F(StoreTest, TrickyTextsAndNumbersRoundTripThroughEveryReader)
{
    struct Case
    {
        std::wstring text;
        std::wstring userName;
        uint32_t colour;
    };
    const Case cases[] = {
        {L"it's O'Brien's turn", L"o'brien", 0xFF000000},
        {L"100% sure", L"per%cent", 0x00FF0000},
        {L"C:\\path\\to\\file", L"back\\slash", 0xFFFFFFFF},
        {L"snake_case_name", L"under_score", 0},
        {L"\u4e2d\u6587\u804a\u5929 \u3053\u3093\u306b\u3061\u306f", L"\u5f20\u4e09", 0x00FF0000},
        {L"astral \U0001F600 \U00020000", L"\U0001F431cat", 0xFF000000},
        {L"\"quoted\" ; DROP TABLE MsgInfo; --", L"x\" OR 1=1 --", 0x12345678},
    };
    const uint32_t room = 0x80000001; // stored negative, reads back the same
    std::list<ChatLineRecord> lines;
    for (const Case& c : cases) {
        ChatLineRecord line = MakeLine(room, c.text, c.userName);
        line.m_sender.m_userId = 0xFFFFFFF0;
        line.m_sender.m_serverId = 0xFFFF;
        line.m_sender.m_role = 133;
        line.m_sender.m_applyTime = 0x90000000;
        line.m_font.m_colour = c.colour;
        line.m_font.m_italic = 1;
        line.m_font.m_underline = 1;
        lines.push_back(line);
    }
    ASSERT_TRUE(m_store.InsertMsgInfoBatch(lines));

    std::vector<MsgInfoRecord> records;
    ASSERT_TRUE(m_store.QueryMsgInfo(room, 0, 99, records));
    ASSERT_EQ(lines.size(), records.size());
    size_t i = 0;
    for (const ChatLineRecord& line : lines) {
        SCOPED_TRACE(i);
        ExpectSameLine(line, records[i++]);

        std::vector<MsgInfoRecord> found;
        ASSERT_TRUE(m_store.SearchByUserName(line.m_sender.m_userName, found));
        ASSERT_EQ(1u, found.size());
        ExpectSameLine(line, found[0]);
        ASSERT_TRUE(m_store.SearchByKey(line.m_text, found, room));
        ASSERT_EQ(1u, found.size());
        ExpectSameLine(line, found[0]);
    }
    RawDb raw = Raw();
    EXPECT_EQ("4278190080", raw.Rows("SELECT font_color FROM MsgInfo ORDER BY msg_id")[0][0]);
    EXPECT_EQ(std::to_string(static_cast<int32_t>(room)), raw.Rows("SELECT room_id FROM MsgInfo")[0][0]);
}

TEST_F(StoreTest, HistoryOf250LinesPagesAs100And100And50)
{
    std::list<ChatLineRecord> lines;
    for (int i = 0; i < 250; ++i)
        lines.push_back(MakeLine(7, L"line " + std::to_wstring(i)));
    ASSERT_TRUE(m_store.InsertMsgInfoBatch(lines));
    ASSERT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(8, L"other room"), MakeLine(8, L"other room")}));
    ASSERT_EQ(250, m_store.GetMsgInfoCount(7));

    struct Page
    {
        int first, last;
        size_t size;
    };
    for (const Page& page : {Page {0, 99, 100}, Page {100, 199, 100}, Page {200, 299, 50}}) {
        std::vector<MsgInfoRecord> records;
        ASSERT_TRUE(m_store.QueryMsgInfo(7, page.first, page.last, records));
        ASSERT_EQ(page.size, records.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(L"line " + std::to_wstring(page.first + i), records[i].m_text);
    }

    // An empty or reversed range gives no line (never the whole history).
    struct Empty
    {
        int first, last;
    };
    for (const Empty& range : {Empty {5, 4}, Empty {5, 3}, Empty {100, 0}, Empty {0, -2}, Empty {300, 399}}) {
        std::vector<MsgInfoRecord> records(1);
        EXPECT_TRUE(m_store.QueryMsgInfo(7, range.first, range.last, records)) << range.first << ".." << range.last;
        EXPECT_TRUE(records.empty()) << range.first << ".." << range.last;
    }
}

TEST_F(StoreTest, BatchIsStoredInOrderAndAllOrNothing)
{
    ASSERT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(1, L"one"), MakeLine(1, L"two"), MakeLine(1, L"three")}));
    RawDb raw = Raw();
    auto rows = raw.Rows("SELECT msg FROM MsgInfo ORDER BY msg_id");
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"one"}, {"two"}, {"three"}}), rows);
    EXPECT_EQ(3, m_store.GetLastRowId());

    // A third row that the database refuses: nothing of that batch stays.
    ASSERT_TRUE(raw.Exec("CREATE TRIGGER refuse BEFORE INSERT ON MsgInfo WHEN NEW.msg = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(m_store.InsertMsgInfoBatch({MakeLine(2, L"a"), MakeLine(2, L"b"), MakeLine(2, L"bad"), MakeLine(2, L"c")}));
    EXPECT_EQ(0, m_store.GetMsgInfoCount(2));
    EXPECT_FALSE(m_store.InsertMsgInfoBatch({MakeLine(2, L"bad")}));
    // The store is usable afterwards (no transaction left open).
    EXPECT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(2, L"a"), MakeLine(2, L"b")}));
    EXPECT_EQ(2, m_store.GetMsgInfoCount(2));
}

TEST_F(StoreTest, SearchByKeyMatchesPercentAndBackslashLiterallyAndUnderscoreAsAnyCharacter)
{
    const std::wstring texts[] = {L"price 50% off", L"only 500 left", L"abc", L"a_c", L"dir\\file",
                                  L"dirXfile", L"ABC loud", L"50\\%"};
    std::list<ChatLineRecord> lines;
    for (const std::wstring& text : texts)
        lines.push_back(MakeLine(3, text));
    lines.push_back(MakeLine(4, L"abc in room 4"));
    ASSERT_TRUE(m_store.InsertMsgInfoBatch(lines));

    struct Case
    {
        std::wstring key;
        uint32_t room;
        std::vector<std::wstring> found;
    };
    const Case cases[] = {
        {L"50%", 3, {L"price 50% off"}},
        {L"500", 3, {L"only 500 left"}},
        {L"a_c", 3, {L"abc", L"a_c", L"ABC loud"}},
        {L"abc", 3, {L"abc", L"ABC loud"}},
        {L"abc", 0, {L"abc", L"ABC loud", L"abc in room 4"}},
        {L"\\", 3, {L"dir\\file", L"50\\%"}},
        {L"dir\\f", 3, {L"dir\\file"}},
        {L"\\%", 3, {L"50\\%"}},
        {L"%", 3, {L"price 50% off", L"50\\%"}},
        {L"'", 3, {}},
    };
    for (const Case& c : cases) {
        std::vector<MsgInfoRecord> records;
        ASSERT_TRUE(m_store.SearchByKey(c.key, records, c.room));
        std::vector<std::wstring> found;
        for (const MsgInfoRecord& record : records)
            found.push_back(record.m_text);
        EXPECT_EQ(c.found, found) << "key " << std::string(c.key.begin(), c.key.end()) << " room " << c.room;
    }
}

TEST_F(StoreTest, DeletingLinesByRoomAndById)
{
    ASSERT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(1, L"a"), MakeLine(1, L"b"), MakeLine(1, L"c"),
                                            MakeLine(2, L"x"), MakeLine(2, L"y")}));
    EXPECT_TRUE(m_store.DeleteMsgInfoByRoom(1, 1, 1)); // only "b"
    std::vector<MsgInfoRecord> records;
    ASSERT_TRUE(m_store.QueryMsgInfo(1, 0, 9, records));
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(L"c", records[1].m_text);
    EXPECT_TRUE(m_store.DeleteMsgInfoByRoom(1, 0, -1));
    EXPECT_EQ(0, m_store.GetMsgInfoCount(1));
    EXPECT_EQ(2, m_store.GetMsgInfoCount(2));
    ASSERT_TRUE(m_store.QueryMsgInfo(2, 0, 9, records));
    EXPECT_TRUE(m_store.DeleteMsgInfo(records[0].m_msgId));
    EXPECT_EQ(1, m_store.GetMsgInfoCount(2));
    EXPECT_EQ(static_cast<int>(records[1].m_msgId), m_store.GetLastRowId());
}

// ---- Rooms, settings, font, pen, questions, first show ----

TEST_F(StoreTest, FirstRecordOfARoomWins)
{
    std::map<uint32_t, std::wstring> names {{99, L"stale"}};
    EXPECT_TRUE(m_store.GetAllRoomNames(names));
    EXPECT_TRUE(names.empty());

    RoomInfoRecord room;
    room.m_roomId = 0xFFFFFFFE;
    room.m_maxAud = 65535;
    room.m_maxAtt = 3;
    room.m_maxHost = 2;
    room.m_state = 2;
    room.m_quality = 4;
    room.m_name = L"Physics 'A'";
    room.m_description = L"desc \u00e9";
    room.m_startTime = L"20261217063000";
    room.m_duration = L"90";
    room.m_teacher = L"Dr. \u738b";
    ASSERT_TRUE(m_store.InsertRoomInfo(room));
    RoomInfoRecord later = room;
    later.m_name = L"renamed";
    EXPECT_FALSE(m_store.InsertRoomInfo(later));
    EXPECT_TRUE(m_store.IsRoomExist(room.m_roomId));

    RoomInfoRecord read;
    ASSERT_TRUE(m_store.QueryRoomInfo(room.m_roomId, read));
    EXPECT_EQ(room.m_roomId, read.m_roomId);
    EXPECT_EQ(room.m_maxAud, read.m_maxAud);
    EXPECT_EQ(room.m_maxAtt, read.m_maxAtt);
    EXPECT_EQ(room.m_maxHost, read.m_maxHost);
    EXPECT_EQ(room.m_state, read.m_state);
    EXPECT_EQ(room.m_quality, read.m_quality);
    EXPECT_EQ(room.m_name, read.m_name);
    EXPECT_EQ(room.m_description, read.m_description);
    EXPECT_EQ(room.m_startTime, read.m_startTime);
    EXPECT_EQ(room.m_duration, read.m_duration);
    EXPECT_EQ(room.m_teacher, read.m_teacher);

    RoomInfoRecord absent;
    absent.m_name = L"kept";
    EXPECT_TRUE(m_store.QueryRoomInfo(5, absent));
    EXPECT_EQ(L"kept", absent.m_name);

    room.m_roomId = 6;
    room.m_name = L"Chemistry";
    ASSERT_TRUE(m_store.InsertRoomInfo(room));
    ASSERT_TRUE(m_store.GetAllRoomNames(names));
    EXPECT_EQ((std::map<uint32_t, std::wstring> {{0xFFFFFFFE, L"Physics 'A'"}, {6, L"Chemistry"}}), names);
    EXPECT_TRUE(m_store.DeleteRoomInfo(6));
    EXPECT_FALSE(m_store.IsRoomExist(6));
}

TEST_F(StoreTest, SettingsAreInsertedThenUpdatedAndReadBack)
{
    AvSettingsRecord settings;
    settings.m_tipOption = 1;
    settings.m_recordOption = 5; // any non-zero byte is stored as 1
    settings.m_recordFolder = L"/home/u/Videos/it's";
    settings.m_videoSize = L"640x480";
    settings.m_recordRate = 1200;
    settings.m_recordFps = 15;
    settings.m_cameraIndex = 2;
    settings.m_speakerIndex = -1;
    settings.m_micIndex = 1;
    ASSERT_TRUE(m_store.SaveOptionInfo(settings));
    settings.m_contentOption = 1;
    ASSERT_TRUE(m_store.SaveOptionInfo(settings));
    EXPECT_EQ(1, Raw().Count("SELECT COUNT(*) FROM OptionInfo"));

    AvSettingsRecord read;
    ASSERT_TRUE(m_store.GetOptionInfo(read));
    EXPECT_EQ(1, read.m_tipOption);
    EXPECT_EQ(1, read.m_contentOption);
    EXPECT_EQ(1, read.m_recordOption);
    EXPECT_EQ(settings.m_recordFolder, read.m_recordFolder);
    EXPECT_EQ(settings.m_videoSize, read.m_videoSize);
    EXPECT_EQ(1200u, read.m_recordRate);
    EXPECT_EQ(15u, read.m_recordFps);
    EXPECT_EQ(2, read.m_cameraIndex);
    EXPECT_EQ(-1, read.m_speakerIndex);
    EXPECT_EQ(1, read.m_micIndex);
    EXPECT_TRUE(IsSameAudioProcessParam(DefaultAudioProcessParam(), read.m_audio));

    // A flag of 2 written by another program is not a set flag.
    ASSERT_TRUE(Raw().Exec("UPDATE OptionInfo SET tip_option = 2"));
    ASSERT_TRUE(m_store.GetOptionInfo(read));
    EXPECT_EQ(0, read.m_tipOption);
}

TEST_F(StoreTest, AudioPairsSurviveTheOneIntegerEncoding)
{
    struct Case
    {
        uint8_t on;
        int32_t level;
        uint8_t readOn;
        int32_t readLevel;
    };
    const Case cases[] = {
        {1, 1, 1, 1},   // written as 11 so that it reads back as on
        {1, 2, 1, 2},   {1, 7, 1, 7}, {0, 1, 0, 1}, {0, 10, 0, 10},
        {0, 12, 1, 1},  // an off level above 10 cannot be told from on
        {1, 0, 0, 0},   // on with level 0 reads as off
    };
    for (const Case& c : cases) {
        AvSettingsRecord settings;
        settings.m_audio.agcfar = {c.on, {}, c.level};
        ASSERT_TRUE(m_store.SaveOptionInfo(settings));
        AvSettingsRecord read;
        ASSERT_TRUE(m_store.GetOptionInfo(read));
        EXPECT_EQ(c.readOn, read.m_audio.agcfar.on) << int(c.on) << "/" << c.level;
        EXPECT_EQ(c.readLevel, read.m_audio.agcfar.level) << int(c.on) << "/" << c.level;
    }
    // Values older clients wrote keep their meaning.
    ASSERT_TRUE(Raw().Exec("UPDATE OptionInfo SET nsnear = 30, agcnear = 3"));
    AvSettingsRecord read;
    ASSERT_TRUE(m_store.GetOptionInfo(read));
    EXPECT_EQ(1, read.m_audio.nsnear.on);
    EXPECT_EQ(3, read.m_audio.nsnear.level);
    EXPECT_EQ(0, read.m_audio.agcnear.on);
    EXPECT_EQ(3, read.m_audio.agcnear.level);
}

TEST_F(StoreTest, FontAndPenRoundTripAndPenKeepsItsSequence)
{
    ChatFontRecord font;
    EXPECT_FALSE(m_store.GetFontInfo(font)); // no row yet
    font.m_bold = 1;
    font.m_italic = 3;
    font.m_size = 16;
    font.m_colour = 0xFF000000;
    font.m_face = L"\u5b8b\u4f53";
    ASSERT_TRUE(m_store.SaveFontInfo(font));
    ChatFontRecord readFont;
    ASSERT_TRUE(m_store.GetFontInfo(readFont));
    EXPECT_EQ(1, readFont.m_bold);
    EXPECT_EQ(0, readFont.m_underline);
    EXPECT_EQ(1, readFont.m_italic);
    EXPECT_EQ(16, readFont.m_size);
    EXPECT_EQ(0xFF000000u, readFont.m_colour);
    EXPECT_EQ(font.m_face, readFont.m_face);

    ASSERT_TRUE(m_store.SavePenInfo(PenRecord {0x00FF0000, 2, 5, 77}));
    PenRecord pen {0, 0, 0, 9};
    ASSERT_TRUE(m_store.GetPenInfo(pen));
    EXPECT_EQ((PenRecord {0x00FF0000, 2, 5, 9}), pen);
}

TEST_F(StoreTest, SingleRowTableWithTwoRowsIsRepairedOnSave)
{
    struct Case
    {
        const char* table;
        const char* secondRow;
        std::function<bool(CSqliteMgr&)> save;
        const char* check;
    };
    const Case cases[] = {
        {"PenInfo", "INSERT INTO PenInfo (pen_color, pen_size, pen_style) VALUES (1, 1, 1)",
         [](CSqliteMgr& s) { return s.SavePenInfo(PenRecord {0xFF0000FF, 1, 4, 0}); }, "SELECT pen_size FROM PenInfo"},
        {"FontInfo", "INSERT INTO FontInfo (font_size) VALUES (99)",
         [](CSqliteMgr& s) {
             ChatFontRecord f;
             f.m_size = 4;
             return s.SaveFontInfo(f);
         },
         "SELECT font_size FROM FontInfo"},
        {"OptionInfo",
         "INSERT INTO OptionInfo (tip_option, content_option, Frame_rate, Rec_option, Fps_value, nsnear, agcnear, "
         "aecnear, nsfar, agcfar, camera_id, speaker_id, mic_id) VALUES (0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9)",
         [](CSqliteMgr& s) {
             AvSettingsRecord a;
             a.m_cameraIndex = 4;
             return s.SaveOptionInfo(a);
         },
         "SELECT camera_id FROM OptionInfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        RawDb raw = Raw();
        ASSERT_TRUE(raw.Exec(c.secondRow));
        ASSERT_TRUE(raw.Exec(c.secondRow));
        ASSERT_EQ(2, raw.Count(std::string("SELECT COUNT(*) FROM ") + c.table));
        EXPECT_TRUE(c.save(m_store));
        EXPECT_EQ((std::vector<std::vector<std::string>> {{"4"}}), raw.Rows(c.check));
    }
}

TEST_F(StoreTest, QuestionsGetIncreasingIdsAndServerIds)
{
    QuestionRecord question;
    question.m_roomId = 8;
    question.m_userId = 9;
    question.m_serverQuestionId = 0;
    question.m_questionId = 555; // not used: the store numbers questions
    question.m_question = L"2+2?";
    question.m_allAnswers = L"3|4|5";
    question.m_defaultAnswer = L"1";
    question.m_answerCount = 3;
    question.m_questionType = 2;
    question.m_time = L"06:40";
    EXPECT_EQ(0, m_store.GetQuestionTableLastRowId());
    ASSERT_TRUE(m_store.InsertQuestionInfo(question));
    ASSERT_TRUE(m_store.InsertQuestionInfo(question));
    EXPECT_EQ(2, m_store.GetQuestionTableLastRowId());
    QuestionRecord empty = question;
    empty.m_allAnswers.clear();
    EXPECT_FALSE(m_store.InsertQuestionInfo(empty));

    EXPECT_TRUE(m_store.UpdateQuestionServerId(700, 2));
    std::vector<QuestionRecord> found(1); // appended to, not emptied
    ASSERT_TRUE(m_store.QueryQuestionInfo(8, 9, found));
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(1u, found[1].m_questionId);
    EXPECT_EQ(2u, found[2].m_questionId);
    EXPECT_EQ(700u, found[2].m_serverQuestionId);
    EXPECT_EQ(L"3|4|5", found[2].m_allAnswers);
    EXPECT_EQ(3u, found[2].m_answerCount);

    QuestionRecord byServer;
    m_store.QueryQuestionInfoByServerId(700, byServer);
    EXPECT_EQ(2u, byServer.m_questionId);
    EXPECT_EQ(L"2+2?", byServer.m_question);
    EXPECT_EQ(L"06:40", byServer.m_time);
}

TEST_F(StoreTest, FirstShowIsAnsweredOncePerKindOfRole)
{
    EXPECT_TRUE(m_store.CheckFirstShow(3)); // no UserInfo table: always true
    EXPECT_TRUE(m_store.CheckFirstShow(3));
    ASSERT_TRUE(m_store.CreateTableIfMissing(CSqliteMgr::kUserInfo));
    EXPECT_TRUE(m_store.CheckFirstShow(3));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"0", "1"}}), Raw().Rows("SELECT firstpresenter, firstaudience FROM UserInfo"));
    EXPECT_FALSE(m_store.CheckFirstShow(128));
    EXPECT_TRUE(m_store.CheckFirstShow(1));
    EXPECT_FALSE(m_store.CheckFirstShow(129));
    EXPECT_TRUE(m_store.CheckFirstShow(5)); // neither kind: no statement
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"0", "0"}}), Raw().Rows("SELECT firstpresenter, firstaudience FROM UserInfo"));
}

// ---- Documents ----

DocPageList Pages(uint16_t current, std::vector<std::wstring> paths)
{
    DocPageList pages;
    pages.m_total = static_cast<uint16_t>(paths.size());
    pages.m_current = current;
    pages.m_paths = std::move(paths);
    return pages;
}

TEST_F(StoreTest, DocumentWithFiveThenThreePages)
{
    const uint64_t file = 0x8000000000000123ull;
    ASSERT_TRUE(m_store.InsertPPTInfo(Pages(2, {L"a/1.jpg", L"a/2.jpg", L"a/3.jpg", L"a/4.jpg", L"a/5.jpg"}), file, 3,
                                      L"Deck.ppt"));
    ASSERT_TRUE(m_store.InsertPPTInfo(Pages(1, {L"b/it's 1.jpg", L"b/\u9875 2.jpg", L"b/3.jpg"}), file, 3,
                                      L"O'Neil \u8bfe\u4ef6.ppt"));
    RawDb raw = Raw();
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"3", "1", "O'Neil \xe8\xaf\xbe\xe4\xbb\xb6.ppt"}}),
              raw.Rows("SELECT total_page, cur_page, file_name FROM PPTInfo"));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"0"}, {"1"}, {"2"}}),
              raw.Rows("SELECT page_index FROM PPTPageInfo ORDER BY page_index"));

    DocPageList read;
    read.m_paths = {L"stale"};
    ASSERT_TRUE(m_store.GetPPTInfo(read, file));
    EXPECT_EQ(3, read.m_total);
    EXPECT_EQ(1, read.m_current);
    EXPECT_EQ((std::vector<std::wstring> {L"b/it's 1.jpg", L"b/\u9875 2.jpg", L"b/3.jpg"}), read.m_paths);
}

TEST_F(StoreTest, PagesAreReadInPageOrderAndMustMatchTheTotal)
{
    RawDb raw = Raw();
    ASSERT_TRUE(raw.Exec("INSERT INTO PPTInfo (room_id, file_id, file_name, cur_page, total_page) VALUES (1, 5, 'f', 0, 3)"));
    ASSERT_TRUE(raw.Exec("INSERT INTO PPTPageInfo (file_id, page_index, jpg_path) VALUES (5, 2, 'p2'), (5, 0, 'p0'), (5, 1, 'p1')"));
    DocPageList read;
    ASSERT_TRUE(m_store.GetPPTInfo(read, 5));
    EXPECT_EQ((std::vector<std::wstring> {L"p0", L"p1", L"p2"}), read.m_paths);

    // A page row missing: the list is not complete.
    ASSERT_TRUE(raw.Exec("DELETE FROM PPTPageInfo WHERE page_index = 1"));
    read = DocPageList();
    EXPECT_FALSE(m_store.GetPPTInfo(read, 5));
    // No page rows at all: false with the counts set.
    ASSERT_TRUE(raw.Exec("DELETE FROM PPTPageInfo"));
    read = DocPageList();
    EXPECT_FALSE(m_store.GetPPTInfo(read, 5));
    EXPECT_EQ(3, read.m_total);
    EXPECT_FALSE(m_store.GetPPTInfo(read, 6)); // unknown document
}

TEST_F(StoreTest, FailedPageInsertRollsTheDocumentBack)
{
    ASSERT_TRUE(m_store.InsertPPTInfo(Pages(0, {L"old/1.jpg", L"old/2.jpg"}), 77, 1, L"old"));
    ASSERT_TRUE(Raw().Exec("CREATE TRIGGER refuse BEFORE INSERT ON PPTPageInfo WHEN NEW.jpg_path = 'bad' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(m_store.InsertPPTInfo(Pages(1, {L"new/1.jpg", L"bad", L"new/3.jpg"}), 77, 1, L"new"));
    DocPageList read;
    ASSERT_TRUE(m_store.GetPPTInfo(read, 77));
    EXPECT_EQ(2, read.m_total);
    EXPECT_EQ((std::vector<std::wstring> {L"old/1.jpg", L"old/2.jpg"}), read.m_paths);
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"old"}}), Raw().Rows("SELECT file_name FROM PPTInfo"));
    EXPECT_NE(std::wstring::npos, ReadLog().find(L"Error : Insert PPT info failed! Error:"));
}

TEST_F(StoreTest, DocumentStatusRows)
{
    const std::wstring md5 = L"0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(m_store.SetPPTStatus(1, md5, 4, 0));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"1", "0", "4"}}),
              Raw().Rows("SELECT file_status, file_id, room_id FROM PPTStatus"));
    EXPECT_TRUE(m_store.SetPPTStatus(3, md5, 4, 123));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"3", "123"}}), Raw().Rows("SELECT file_status, file_id FROM PPTStatus"));
    EXPECT_FALSE(m_store.SetPPTStatus(4, md5, 4, 123));
    EXPECT_FALSE(m_store.SetPPTStatus(-1, md5, 4, 123));
    EXPECT_FALSE(m_store.SetPPTStatus(1, L"", 4, 0));

    int status = -1;
    EXPECT_TRUE(m_store.GetPPTStatus(status, md5, 4));
    EXPECT_EQ(3, status);
    uint64_t fileId = 0;
    EXPECT_TRUE(m_store.GetPPTStatus(status, md5, 4, &fileId));
    EXPECT_EQ(123u, fileId);
    EXPECT_FALSE(m_store.GetPPTStatus(status, md5, 5)); // other room
    EXPECT_FALSE(m_store.GetPPTStatus(status, L"", 4));

    EXPECT_TRUE(m_store.UpdatePPTStatusByMd5(2, md5, 4));
    EXPECT_FALSE(m_store.UpdatePPTStatusByMd5(2, md5, 5));
    EXPECT_TRUE(m_store.UpdatePPTFileIdByMd5(0xFFFFFFFFFFFFFFFFull, md5, 4));
    EXPECT_TRUE(m_store.GetPPTStatus(status, md5, 4, &fileId));
    EXPECT_EQ(2, status);
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, fileId);
    EXPECT_TRUE(m_store.UpdatePPTStatusByFileId(0, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_FALSE(m_store.UpdatePPTStatusByFileId(0, 999));
    EXPECT_FALSE(m_store.UpdatePPTStatusByFileId(0, 0));

    // MD5 texts from the server's document list are values, never SQL.
    EXPECT_TRUE(m_store.SetPPTStatus(1, L"x' OR '1'='1", 4, 0));
    EXPECT_TRUE(m_store.DeletePPTStatusByMd5(L"' OR 1=1 --", 4));
    EXPECT_EQ(2, m_store.CountTableRows(CSqliteMgr::kPPTStatus));
    EXPECT_FALSE(m_store.UpdatePPTStatusByMd5(3, L"x' OR '1'='1' --", 4));

    EXPECT_TRUE(m_store.SetPPTStatus(1, md5, 9, 55));
    EXPECT_TRUE(m_store.DeletePPTStatusByMd5(md5, 4));
    EXPECT_TRUE(m_store.DeletePPTStatusByFileId(55));
    EXPECT_EQ(1, m_store.CountTableRows(CSqliteMgr::kPPTStatus));
    EXPECT_TRUE(m_store.DeletePPTStatusByRoomId(4));
    EXPECT_EQ(0, m_store.CountTableRows(CSqliteMgr::kPPTStatus));
}

} // namespace

// ---- A full disk ----

namespace {

// A VFS that stands in for the default one and, while the disk is "full",
// answers every write with SQLITE_FULL, as a disk without room does.
class FullDiskVfs
{
public:
    FullDiskVfs()
    {
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs = *m_real;
        m_vfs.zName = "fulldisk";
        m_vfs.szOsFile = static_cast<int>(sizeof(File)) + m_real->szOsFile;
        m_vfs.xOpen = &Open;
        m_vfs.pAppData = this;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDiskVfs()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
    }
    void SetFull(bool full) { s_full = full; }

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_file* real; // right behind this struct
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* self = static_cast<FullDiskVfs*>(vfs->pAppData);
        auto* f = reinterpret_cast<File*>(file);
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        int rc = self->m_real->xOpen(self->m_real, name, f->real, flags, outFlags);
        if (rc != SQLITE_OK || !f->real->pMethods) {
            f->base.pMethods = nullptr;
            return rc;
        }
        s_methods = *f->real->pMethods;
        s_methods.xClose = [](sqlite3_file* fl) {
            int r = Real(fl)->pMethods->xClose(Real(fl));
            fl->pMethods = nullptr;
            return r;
        };
        s_methods.xRead = [](sqlite3_file* fl, void* buf, int n, sqlite3_int64 at) {
            return Real(fl)->pMethods->xRead(Real(fl), buf, n, at);
        };
        s_methods.xWrite = [](sqlite3_file* fl, const void* buf, int n, sqlite3_int64 at) {
            return s_full ? SQLITE_FULL : Real(fl)->pMethods->xWrite(Real(fl), buf, n, at);
        };
        s_methods.xTruncate = [](sqlite3_file* fl, sqlite3_int64 size) { return Real(fl)->pMethods->xTruncate(Real(fl), size); };
        s_methods.xSync = [](sqlite3_file* fl, int flags) { return Real(fl)->pMethods->xSync(Real(fl), flags); };
        s_methods.xFileSize = [](sqlite3_file* fl, sqlite3_int64* size) { return Real(fl)->pMethods->xFileSize(Real(fl), size); };
        s_methods.xLock = [](sqlite3_file* fl, int lock) { return Real(fl)->pMethods->xLock(Real(fl), lock); };
        s_methods.xUnlock = [](sqlite3_file* fl, int lock) { return Real(fl)->pMethods->xUnlock(Real(fl), lock); };
        s_methods.xCheckReservedLock = [](sqlite3_file* fl, int* out) {
            return Real(fl)->pMethods->xCheckReservedLock(Real(fl), out);
        };
        s_methods.xFileControl = [](sqlite3_file* fl, int op, void* arg) {
            return Real(fl)->pMethods->xFileControl(Real(fl), op, arg);
        };
        s_methods.xSectorSize = [](sqlite3_file* fl) { return Real(fl)->pMethods->xSectorSize(Real(fl)); };
        s_methods.xDeviceCharacteristics = [](sqlite3_file* fl) {
            return Real(fl)->pMethods->xDeviceCharacteristics(Real(fl));
        };
        // Shared memory and memory mapping are not used in the store's rollback journal mode.
        s_methods.iVersion = 1;
        f->base.pMethods = &s_methods;
        return rc;
    }

    static inline sqlite3_io_methods s_methods {};
    static inline bool s_full = false;
    sqlite3_vfs* m_real = nullptr;
    sqlite3_vfs m_vfs {};
};

} // namespace

// Chat lines on a full disk: every batch fails and keeps nothing, each is
// logged once, and no failure is followed by a refused rollback; once there
// is room again the next batch is stored.
TEST(StoreFullDiskTest, BatchesFailCleanlyWithoutRefusedRollbacksAndResumeWhenThereIsRoom)
{
    FullDiskVfs vfs;
    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    const size_t logStart = ReadLog().size();
    vfs.SetFull(true);
    for (int batch = 0; batch < 3; ++batch) {
        std::list<ChatLineRecord> lines = {MakeLine(5, L"a"), MakeLine(5, L"b"), MakeLine(5, L"c")};
        EXPECT_FALSE(store.InsertMsgInfoBatch(std::move(lines))) << batch;
    }
    const std::wstring log = ReadLog().substr(logStart);
    EXPECT_EQ(log.find(L"no transaction is active"), std::wstring::npos) << std::string(log.begin(), log.end());
    EXPECT_NE(log.find(L"database or disk is full"), std::wstring::npos);
    EXPECT_EQ(store.GetMsgInfoCount(5), 0);

    vfs.SetFull(false);
    std::list<ChatLineRecord> lines = {MakeLine(5, L"d"), MakeLine(5, L"e")};
    EXPECT_TRUE(store.InsertMsgInfoBatch(std::move(lines)));
    EXPECT_EQ(store.GetMsgInfoCount(5), 2);
}
