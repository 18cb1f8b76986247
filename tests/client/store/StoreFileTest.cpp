// Tests of CSqliteMgr's database file: the file and its schema, a store
// that cannot open or prepare, another connection's lock, a full disk.
#include "StoreTestSupport.h"

#include "client/core/LogFile.h"
#include "client/store/SqliteMgr.h"
#include "tests/support/StoreCommits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <list>

using storetest::DbFile;
using storetest::MakeLine;
using storetest::RawDb;
using storetest::ReadLog;
using storetest::TempFolder;

namespace {

// The id also names the user's folder under LocalDB, so the tests that use it look for
// LocalDB/42/dat_02.db inside their own TempFolder.
constexpr uint32_t kUser = 42;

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
    // This is a second connection to the file while the store still has it open, so it reads what
    // the store really committed and not what the store reports about itself.
    RawDb raw(DbFile(folder, kUser));
    std::map<std::string, std::string> tables;
    // SQLite adds sqlite_sequence by itself for AUTOINCREMENT columns, so it is left out of the
    // comparison.
    for (auto& row : raw.Rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"))
        tables[row[0]] = row[1];
    // Comparing whole maps catches a missing table, an extra one and a single changed character.
    // SQLite keeps the text of a CREATE TABLE as it was written, so rewording the store's
    // statement fails here even if the columns stay the same.
    EXPECT_EQ(expected, tables);
    // Paging a room's history goes through an index on room_id.
    auto plan = raw.Rows("EXPLAIN QUERY PLAN SELECT msg FROM MsgInfo WHERE room_id = 1 ORDER BY msg_id LIMIT 100 OFFSET 0");
    // A separate sort would add a second plan row. One row means the index also delivers the ORDER
    // BY: its entries for one room_id are in rowid order, and msg_id is the rowid.
    ASSERT_EQ(1u, plan.size());
    // The last column of a query plan row holds the readable detail text, which names the index.
    EXPECT_NE(std::string::npos, plan[0].back().find("USING INDEX MsgInfo_room_id"));
}

// The first store writes one document state for each status from 0 to 3 and is closed by its
// scope. The second start must delete the rows with 1, 2 and 3, keep the one with 0, and leave
// chat lines and tables as they were.
TEST(StoreFileTest, SecondStartClearsOnlyUnfinishedDocumentStates)
{
    TempFolder folder;
    {
        CSqliteMgr store(folder.WPath());
        ASSERT_TRUE(store.InitDB(kUser));
        // Each status gets its own md5 text because PPTStatus is unique on file_md5 and room_id,
        // and all four rows share room 9.
        for (int status = 0; status <= 3; ++status)
            ASSERT_TRUE(store.SetPPTStatus(status, L"md5-" + std::to_wstring(status), 9, 100 + status));
        ASSERT_TRUE(store.InsertMsgInfo(MakeLine(9, L"kept").m_sender, ChatFontRecord(), L"kept", 9, L"t"));
    }
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    RawDb raw(DbFile(folder, kUser));
    // Of md5-0 to md5-3 only the row with status 0 is left. The check goes through a raw
    // connection, so it sees the table itself.
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"md5-0", "0"}}),
              raw.Rows("SELECT file_md5, file_status FROM PPTStatus"));
    EXPECT_EQ(1, store.GetMsgInfoCount(9));
    EXPECT_EQ(9, raw.Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"));
}

TEST(StoreFileTest, AStartWaitsForTheDiskOnceAtMost)
{
    // Each commit waits for the disk, and a class of a hundred starting on
    // one machine waits for all of theirs: a new user's nine tables and
    // index were ten commits.
    struct Case
    {
        const char* what;
        int startsBefore;
        uint32_t commits;
    };
    const Case cases[] = {
        {"a new user", 0, 1},
        {"a user who has been here", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // The temporary store is destroyed at the end of the statement, so an earlier start is
        // over before the commits are counted.
        for (int i = 0; i < c.startsBefore; ++i)
            ASSERT_TRUE(CSqliteMgr(folder.WPath()).InitDB(kUser));
        // The baseline is taken after the earlier starts and before the store under test opens the
        // file, so the difference below covers only the one InitDB being measured.
        const uint32_t before = testsupport::StoreFileCommits(DbFile(folder, kUser));
        CSqliteMgr store(folder.WPath());
        ASSERT_TRUE(store.InitDB(kUser));
        // A new user's whole schema has to go into a single transaction to give 1. A returning
        // user gives 0, so a start that finds nothing to create or clear must not write at all.
        EXPECT_EQ(c.commits, testsupport::StoreFileCommits(DbFile(folder, kUser)) - before);
        EXPECT_EQ(9,
                  RawDb(DbFile(folder, kUser))
                      .Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"));
    }
}

// Both users write to the same room number, 5, so a line that landed in the wrong file would show
// up as an extra or wrong row in the raw reads.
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
    // Status 2 is one that a real start clears. Finding it still there shows that InitDB for the
    // user already open returns success without running the startup cleanup again.
    ASSERT_TRUE(store.InitDB(2));
    int status = -1;
    EXPECT_TRUE(store.GetPPTStatus(status, L"uploading", 5));
    EXPECT_EQ(2, status);
}

TEST(StoreFileTest, FileThatCannotBeOpenedLeavesTheStoreClosed)
{
    TempFolder folder;
    // SQLite cannot open a directory as a database file, which makes the open fail while the path
    // itself exists.
    std::filesystem::create_directories(DbFile(folder, kUser)); // a folder where the file should be
    CSqliteMgr store(folder.WPath());
    EXPECT_FALSE(store.InitDB(kUser));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.InsertMsgInfoBatch({MakeLine(1, L"a"), MakeLine(1, L"b")}));
}

// Without InitDB no file is ever opened, so every call here meets a closed store. Lists and maps
// passed in come back empty, while single records and numbers keep the value the caller gave them.
TEST(StoreFileTest, ClosedStoreAnswersFailureAndLeavesOutArgumentsAlone)
{
    CSqliteMgr store(L"/nonexistent-kiravo/");
    EXPECT_FALSE(store.OpenSqlite()); // no InitDB yet: no file to open
    EXPECT_FALSE(store.IsOpen());
    // The list starts with three entries so that the check can tell a call that empties it from
    // one that returns early and leaves it untouched. The later resize calls refill it for the
    // same reason.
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
    // Recognisable values are set first, so a query that wrote defaults into the record before
    // failing would be noticed. The room name above and the status 7 below serve the same end.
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
    // The counting calls answer 0 on a closed store. For the column count this differs from the -1
    // it gives on an open store for a statement it refuses.
    EXPECT_EQ(0, store.GetMsgInfoCount(1));
    EXPECT_EQ(0, store.GetLastRowId());
    EXPECT_EQ(0, store.GetQuestionTableLastRowId());
    EXPECT_EQ(0, store.GetSqlite_db_column_count(L"SELECT 1"));
    EXPECT_TRUE(store.CheckFirstShow(3));
}

// Covers the fixed list of table names, where 0 to 10 are valid and anything outside gives an
// empty name, and the row counter that accepts only names from that list.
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
    // Index 3 has a name, VideoInfo, but cannot be created: the call reports false, and the raw
    // count below gets -1 because no such table exists in the file.
    EXPECT_FALSE(store.CreateTableIfMissing(3));
    EXPECT_EQ(-1, RawDb(DbFile(folder, kUser)).Count("SELECT COUNT(*) FROM VideoInfo"));
    ASSERT_TRUE(store.InsertMsgInfoBatch({MakeLine(1, L"a"), MakeLine(2, L"b")}));
    EXPECT_EQ(2, store.CountRows(L"MsgInfo"));
    // The value is bound to the placeholder instead of being written into the text. Of the two
    // lines, in rooms 1 and 2, only the one in room 2 matches.
    EXPECT_EQ(1, store.CountRows(L"MsgInfo", "room_id = ?", {int64_t {2}}));
    EXPECT_EQ(-1, store.CountRows(L""));
    // Only the index's table names reach a statement.
    EXPECT_EQ(-1, store.CountRows(L"MsgInfo; DROP TABLE MsgInfo"));
    // Counting again proves that the DROP in the refused name never ran and both rows are still
    // there.
    EXPECT_EQ(2, store.CountRows(L"MsgInfo"));
    EXPECT_EQ(-1, store.CountRows(L"NoSuchTable"));
    EXPECT_EQ(-1, store.CountRows(L"VideoInfo")); // named, never created
}

TEST(StoreFileTest, StatementThatFailsToPrepareIsLoggedAndLeavesNothingOpen)
{
    TempFolder folder;
    {
        // The inner scope ends the store before the journal check, which is about what its
        // destructor leaves on disk.
        CSqliteMgr store(folder.WPath());
        ASSERT_TRUE(store.InitDB(kUser));
        EXPECT_FALSE(store.ExecuteQuery(L"SELEC broken statement"));
        EXPECT_NE(std::wstring::npos, ReadLog().find(L"Error : ExecuteQuery prepare Error:"));
        EXPECT_NE(std::wstring::npos, ReadLog().find(L"Sql:SELEC broken statement"));
        EXPECT_EQ(-1, store.GetSqlite_db_column_count(L"SELEC"));
        // A failed prepare must leave neither an open statement nor a transaction behind, and a
        // batch that is still stored on the same connection shows this.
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
    // Each case pairs a statement with the column count expected for it, where -1 means it was
    // refused. The lower-case variant of an accepted statement is refused too, so statements are
    // matched by exact text.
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
    // The row and the table outlive the DELETE and DROP cases, so those were refused before
    // running and not merely answered with -1.
    EXPECT_EQ(1, store.GetMsgInfoCount(1));
    EXPECT_EQ(1, RawDb(DbFile(folder, kUser)).Count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'MsgInfo'"));
}

// Another connection holds the file's lock for a while, then lets go.
class LockHolder
{
public:
    // The lock is taken on the calling thread, so it is already in force when the constructor
    // returns. Only the release happens on the new thread, after the hold time, while the caller
    // goes on to use the store.
    LockHolder(const std::string& file, const char* begin, std::chrono::milliseconds hold) : m_db(file)
    {
        m_held = m_db.Exec(begin);
        // A plain BEGIN takes no lock until the first read. Without this query the reader case
        // would hold nothing, and the store would have nothing to wait for.
        if (m_held)
            m_db.Rows("SELECT COUNT(*) FROM sqlite_master"); // a read takes the shared lock at once
        m_release = std::thread([this, hold] {
            std::this_thread::sleep_for(hold);
            m_db.Exec("COMMIT");
        });
    }
    // Joining waits until the COMMIT has run. It also keeps m_db alive for as long as the thread
    // uses it, since members are destroyed only after this body.
    ~LockHolder() { m_release.join(); }
    bool Held() const { return m_held; }

private:
    RawDb m_db;
    bool m_held = false;
    std::thread m_release;
};

// An exclusive lock keeps out even readers, a reserved lock keeps out other writers, and a
// reader's shared lock lets a writer begin but holds up its commit. The store has to outwait each
// of them and then give up in time when the lock outlasts its limit.
TEST(StoreFileTest, AnotherConnectionsLockIsWaitedForNotFailed)
{
    using namespace std::chrono_literals;
    TempFolder folder;
    {
        // The tables are made beforehand, so the starts in the loop open an existing file.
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
    // All rounds write to the same file, so each uses its own room and can expect exactly two
    // lines.
    int room = 1;
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.what);
        CSqliteMgr store(folder.WPath());
        // Declared after the store, the holder is destroyed first, so the lock is released before
        // the store closes.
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
    // The store is opened before the lock is taken, so only the batch runs into it.
    ASSERT_TRUE(store.InitDB(kUser));
    // The wait is 100 ms and the lock lasts 800 ms, so the batch must give up long before the
    // release. The 700 ms bound below leaves room for a slow machine yet still ends before the
    // lock does.
    store.SetBusyTimeout(100);
    LockHolder holder(file, "BEGIN EXCLUSIVE", 800ms);
    ASSERT_TRUE(holder.Held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.InsertMsgInfoBatch({MakeLine(9, L"a"), MakeLine(9, L"b")}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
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
        // A null name asks SQLite for its default VFS, which does the real file work.
        m_real = sqlite3_vfs_find(nullptr);
        // Starting from a copy keeps the default's own functions for everything but opening, such
        // as deleting files and resolving paths.
        m_vfs = *m_real;
        m_vfs.zName = "fulldisk";
        // SQLite allocates szOsFile bytes for each file it opens. The block must hold this class's
        // File and, right behind it, the default VFS's own file object: if File takes 16 bytes and
        // the default needs 120, the total is 136.
        m_vfs.szOsFile = static_cast<int>(sizeof(File)) + m_real->szOsFile;
        m_vfs.xOpen = &Open;
        m_vfs.pAppData = this;
        // The 1 makes this the default VFS, so the store uses it without naming it. Only
        // connections opened afterwards go through it.
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDiskVfs()
    {
        // SQLite keeps a pointer to m_vfs while it is registered, so it must be taken out before
        // this object goes away. The original VFS is then made the default again for later tests.
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
    }
    void SetFull(bool full) { s_full = full; }

private:
    struct File
    {
        // It has to be the first member, because SQLite sees the block only as a sqlite3_file and
        // the casts between the two rely on the same address.
        sqlite3_file base;
        sqlite3_file* real; // right behind this struct
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    // Opens the file through the default VFS in the space behind File, then gives SQLite a method
    // table that forwards each call to that real file. Only writes can be turned away.
    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* self = static_cast<FullDiskVfs*>(vfs->pAppData);
        auto* f = reinterpret_cast<File*>(file);
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        // The original VFS is passed on, not the copy, since the copy's pAppData now points to
        // this object and the default's code expects its own.
        int rc = self->m_real->xOpen(self->m_real, name, f->real, flags, outFlags);
        if (rc != SQLITE_OK || !f->real->pMethods) {
            // A null method table tells SQLite that there is nothing to close.
            f->base.pMethods = nullptr;
            return rc;
        }
        // One table serves every open file. This works because each forwarding function finds the
        // target through the file it is given, never through the table.
        s_methods = *f->real->pMethods;
        s_methods.xClose = [](sqlite3_file* fl) {
            int r = Real(fl)->pMethods->xClose(Real(fl));
            // The real file is closed first, and the cleared pointer marks this one as no longer
            // open.
            fl->pMethods = nullptr;
            return r;
        };
        s_methods.xRead = [](sqlite3_file* fl, void* buf, int n, sqlite3_int64 at) {
            return Real(fl)->pMethods->xRead(Real(fl), buf, n, at);
        };
        // This covers the rollback journal as well as the database file. Reads, locks, truncation
        // and closing still work while the disk is full, so SQLite can undo a failed transaction.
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
    // Static because the forwarding functions are lambdas without captures, as C function pointers
    // require, and so cannot reach an object.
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
    // Declared first so that it is registered before the store opens its file and destroyed after
    // the store has closed it.
    FullDiskVfs vfs;
    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    // The log may already hold text from before this point, so only what is added from here on is
    // examined.
    const size_t logStart = ReadLog().size();
    vfs.SetFull(true);
    for (int batch = 0; batch < 3; ++batch) {
        std::list<ChatLineRecord> lines = {MakeLine(5, L"a"), MakeLine(5, L"b"), MakeLine(5, L"c")};
        EXPECT_FALSE(store.InsertMsgInfoBatch(std::move(lines))) << batch;
    }
    const std::wstring log = ReadLog().substr(logStart);
    // SQLite may roll a transaction back by itself on SQLITE_FULL. A further ROLLBACK would then
    // be refused with this message, so its absence shows that the store does not send one blindly.
    EXPECT_EQ(log.find(L"no transaction is active"), std::wstring::npos) << std::string(log.begin(), log.end());
    EXPECT_NE(log.find(L"database or disk is full"), std::wstring::npos);
    // Counting only reads, so it works while the disk is still full. Zero means that none of the
    // nine lines offered was kept.
    EXPECT_EQ(store.GetMsgInfoCount(5), 0);

    vfs.SetFull(false);
    std::list<ChatLineRecord> lines = {MakeLine(5, L"d"), MakeLine(5, L"e")};
    EXPECT_TRUE(store.InsertMsgInfoBatch(std::move(lines)));
    // Exactly the two new lines are there, so nothing from the failed batches was written late.
    EXPECT_EQ(store.GetMsgInfoCount(5), 2);
}
