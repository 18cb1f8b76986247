// The launcher store: tables made as needed, texts round-tripped as bound
// values, exact hosts, the lowest id of a repeated nickname, and a file that
// cannot be opened.
#include "launcher/MgrDatabase.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Runs CMgrDatabase against SQLite files in temporary folders and checks what it stores, what it
// refuses and what it answers when no file can be opened. The tests call the class itself, while
// two helpers reach the same file over a raw SQLite connection: one prepares a file before the
// class opens it, the other lists its tables afterwards. The file on disk is the state they share,
// so preparation has to come before the object is constructed.
std::set<std::string> TablesOf(const std::string& path)
{
    sqlite3* db = nullptr;
    std::set<std::string> names;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // The type filter leaves out indexes, such as the one SQLite adds by itself for a text
        // primary key, so the result holds table names alone.
        sqlite3_prepare_v2(db, "select name from sqlite_master where type='table'", -1, &stmt, nullptr);
        // A failed prepare leaves stmt null, which skips the loop and gives an empty set.
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return names;
}

void Exec(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // sqlite3_exec runs every statement in the string, so one case can both create a table and
    // fill it.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// Widens each char by itself without decoding, so it suits ASCII paths only.
std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

TEST(MgrDatabaseTest, MissingTablesAreMadeAndPresentOnesKept)
{
    struct Case
    {
        const char* before; // statement run on the file first, or null for no file
        std::set<std::string> after;
    };
    const Case kCases[] = {
        {nullptr, {"users", "hosts"}},
        {"create table users(userid INTEGER PRIMARY KEY NOT NULL, nickname TEXT NOT NULL);"
         "insert into users values(5, 'kept')",
         {"users", "hosts"}},
        {"create table hosts(roomid TEXT PRIMARY KEY NOT NULL, nickname TEXT NOT NULL)", {"users", "hosts"}},
        {"create table other(x)", {"users", "hosts", "other"}},
    };
    for (const Case& c : kCases) {
        // A new folder for each case, so no case finds the file of the one before.
        testsupport::TempDir dir;
        std::string path = dir.Path() + "KRMgr.db";
        if (c.before)
            Exec(path, c.before);
        {
            // The inner block destroys this object before the tables are listed and the file is
            // opened a second time.
            CMgrDatabase db(W(path));
            EXPECT_TRUE(db.IsOpen());
            EXPECT_TRUE(db.GetLastError().empty());
            int32_t id = 0;
            EXPECT_TRUE(db.InsertUser(42, L"n"));
            EXPECT_TRUE(db.InsertHost(L"1", L"n"));
            // Only the seeded case has a row to look up. Finding id 5 shows that the existing
            // users table was kept, not made again empty.
            if (c.before && std::string(c.before).find("'kept'") != std::string::npos) {
                EXPECT_TRUE(db.QueryUserId(L"kept", id));
                EXPECT_EQ(id, 5);
            }
        }
        // Sets are compared whole, so an extra table fails as surely as a missing one.
        EXPECT_EQ(TablesOf(path), c.after) << (c.before ? c.before : "new file");
        CMgrDatabase again(W(path)); // a second open makes nothing
        EXPECT_TRUE(again.GetLastError().empty());
    }
}

TEST(MgrDatabaseTest, TextsRoundTripAsBoundValues)
{
    testsupport::TempDir dir;
    CMgrDatabase db(W(dir.Path() + "KRMgr.db"));
    const std::vector<std::wstring> kNames = {
        L"O'Brien", L"it''s", L"x'); drop table users; --", L"a\"b", L"张三", L"A&userid=1", L"  lead",
    };
    int32_t nextId = 100;
    for (const std::wstring& name : kNames) {
        ASSERT_TRUE(db.InsertUser(nextId, name)) << std::string(name.begin(), name.end());
        int32_t found = 0;
        EXPECT_TRUE(db.QueryUserId(name, found));
        EXPECT_EQ(found, nextId);
        // The quote in the room, as in r'100, puts the room column to the same test as the
        // nickname.
        std::wstring room = L"r'" + std::to_wstring(nextId);
        ASSERT_TRUE(db.InsertHost(room, name));
        EXPECT_TRUE(db.IsRoomHost(room, name));
        ++nextId;
    }
    int32_t found = 0;
    EXPECT_FALSE(db.QueryUserId(L"O'Brie", found));
    EXPECT_FALSE(db.QueryUserId(L"%", found)); // no pattern matching
    // Both tables still exist after the nickname containing a drop statement was stored and looked
    // up.
    EXPECT_EQ(TablesOf(dir.Path() + "KRMgr.db"), (std::set<std::string>{"users", "hosts"}));
}

TEST(MgrDatabaseTest, HostsAreExactAndKeepTheFirstOwner)
{
    testsupport::TempDir dir;
    CMgrDatabase db(W(dir.Path() + "KRMgr.db"));
    ASSERT_TRUE(db.InsertHost(L"4711", L"Alice"));
    struct Case
    {
        const wchar_t* room;
        const wchar_t* nick;
        bool host;
    };
    // Rooms compare as text, since 04711 would equal 4711 as a number. Nicknames must match in
    // case and trailing space too.
    const Case kCases[] = {
        {L"4711", L"Alice", true},   {L"4711", L"alice", false}, {L"4711", L"ALICE", false},
        {L"4711", L"Alice ", false}, {L"4712", L"Alice", false}, {L"04711", L"Alice", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(db.IsRoomHost(c.room, c.nick), c.host) << c.room;
    // A room already taken is refused, not overwritten: Alice stays its host and Bob does not
    // become one.
    EXPECT_FALSE(db.InsertHost(L"4711", L"Bob"));
    EXPECT_FALSE(db.GetLastError().empty());
    EXPECT_TRUE(db.IsRoomHost(L"4711", L"Alice"));
    EXPECT_FALSE(db.IsRoomHost(L"4711", L"Bob"));
}

TEST(MgrDatabaseTest, RepeatedNicknameTakesItsLowestIdAndTakenIdsFail)
{
    testsupport::TempDir dir;
    CMgrDatabase db(W(dir.Path() + "KRMgr.db"));
    // The lowest id goes in second, so 70 can be neither the first nor the last row inserted.
    ASSERT_TRUE(db.InsertUser(500, L"bob"));
    ASSERT_TRUE(db.InsertUser(70, L"bob"));
    ASSERT_TRUE(db.InsertUser(900, L"bob"));
    int32_t id = 0;
    EXPECT_TRUE(db.QueryUserId(L"bob", id));
    EXPECT_EQ(id, 70);
    EXPECT_FALSE(db.InsertUser(500, L"carol"));
    // The refused insert must leave no row behind under the new nickname.
    EXPECT_FALSE(db.QueryUserId(L"carol", id));
}

TEST(MgrDatabaseTest, UnopenableFileAnswersFalseEverywhere)
{
    testsupport::TempDir dir;
    // SQLite creates a missing file but not a missing folder, so both paths fail to open.
    const std::string kPaths[] = {
        dir.Path() + "missing-folder/KRMgr.db", // the folder is not there
        dir.Path(),                             // a folder, not a file
    };
    for (const std::string& path : kPaths) {
        CMgrDatabase db(W(path));
        EXPECT_FALSE(db.IsOpen()) << path;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check that leaves the rest of the message open.
        EXPECT_EQ(db.GetLastError().rfind(L"open db failed. Error msg is : ", 0), 0u) << path;
        int32_t id = 0;
        EXPECT_FALSE(db.InsertUser(1, L"a"));
        EXPECT_FALSE(db.QueryUserId(L"a", id));
        EXPECT_FALSE(db.InsertHost(L"1", L"a"));
        EXPECT_FALSE(db.IsRoomHost(L"1", L"a"));
    }
}

} // namespace
