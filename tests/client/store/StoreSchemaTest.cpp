// The tables of a store made by InitDB as SQLite itself reads them back:
// every column's position, name, declared type, NOT NULL, default and key
// (PRAGMA table_info), the UNIQUE constraints (PRAGMA index_list/index_info)
// and which tables exist. Other programs read these files by column name and
// position, so the expected columns are written out here column by column.
#include "client/store/SqliteMgr.h"
#include "tests/client/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <set>
#include <sstream>

using namespace storetest;

namespace {

// The store keeps one folder per user id, so this number becomes part of the path opened below:
// LocalDB/4242/dat_02.db under the test's temporary folder.
constexpr uint32_t kUser = 4242;

struct Column
{
    const char* name;
    const char* type; // the declared type word, as written
    int notNull;
    // SQLite reports a default as the text of its SQL expression, so a numeric zero is written
    // here as the string "0".
    const char* defaultValue; // nullptr: none
    int primaryKey;
};

struct TableCase
{
    const char* table;
    std::vector<Column> columns;
    // The order inside one constraint counts, since it is compared with the index's own column
    // order. The order of the constraints does not, because the test copies them into a set.
    std::vector<std::vector<std::string>> unique; // columns of each UNIQUE constraint
};

const std::vector<TableCase>& Expected()
{
    // Built on the first call and shared by both tests. Two things depend on the order of the
    // columns: an entry's index is the expected cid, and the first entry has to be the key,
    // because the autoincrement test takes columns[0] as the key column. Type words such as
    // "intege" or "interger" are expected text like the rest; only their case is folded before
    // comparing, so a changed spelling fails the test.
    static const std::vector<TableCase> tables = {
        {"MsgInfo",
         {{"msg_id", "INTEGER", 1, nullptr, 1},
          {"room_id", "integer", 1, nullptr, 0},
          {"user_id", "integer", 1, nullptr, 0},
          {"user_name", "VARCHAR(512)", 1, nullptr, 0},
          {"user_nickname", "VARCHAR(512)", 1, nullptr, 0},
          {"server_id", "integer", 0, nullptr, 0},
          {"role", "integer", 0, nullptr, 0},
          {"sex", "integer", 0, nullptr, 0},
          {"apply_time", "integer", 0, nullptr, 0},
          {"msg", "varchar(1024)", 0, nullptr, 0},
          {"font_bold", "integer", 0, nullptr, 0},
          {"font_underline", "integer", 0, nullptr, 0},
          {"font_size", "integer", 0, nullptr, 0},
          {"font_itatic", "intege", 0, nullptr, 0},
          {"font_color", "integer", 0, nullptr, 0},
          {"font_family", "varchar(512)", 0, nullptr, 0},
          {"time", "varchar(256)", 0, nullptr, 0},
          {"backbuf", "varchar(512)", 0, nullptr, 0}},
         {}},
        {"RoomInfo",
         {{"innerid", "INTEGER", 1, nullptr, 1},
          {"room_id", "integer", 1, nullptr, 0},
          {"maxAud", "integer", 0, nullptr, 0},
          {"maxAtt", "integer", 0, nullptr, 0},
          {"maxHost", "integer", 0, nullptr, 0},
          {"room_state", "integer", 0, nullptr, 0},
          {"quality", "integer", 0, nullptr, 0},
          {"room_name", "VARCHAR(512)", 1, nullptr, 0},
          {"desc", "varchar(521)", 0, nullptr, 0},
          {"start_time", "varchar(512)", 0, nullptr, 0},
          {"dur", "varchar(512)", 0, nullptr, 0},
          {"teacher", "varchar(512)", 0, nullptr, 0},
          {"backbuf", "varchar(512)", 0, nullptr, 0}},
         {}},
        {"OptionInfo",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"tip_option", "integer", 1, nullptr, 0},
          {"content_option", "integer", 1, nullptr, 0},
          {"Frame_rate", "integer", 1, nullptr, 0},
          {"video_path", "varchar(1024)", 0, nullptr, 0},
          {"Rec_option", "integer", 1, nullptr, 0},
          {"Fps_value", "integer", 1, nullptr, 0},
          {"video_size", "varchar(256)", 0, nullptr, 0},
          {"nsnear", "interger", 1, nullptr, 0},
          {"agcnear", "integer", 1, nullptr, 0},
          {"aecnear", "integer", 1, nullptr, 0},
          {"nsfar", "integer", 1, nullptr, 0},
          {"agcfar", "integer", 1, nullptr, 0},
          {"camera_id", "INTEGER", 1, nullptr, 0},
          {"speaker_id", "INTEGER", 1, nullptr, 0},
          {"mic_id", "INTEGER", 1, nullptr, 0}},
         {}},
        {"QuestionInfo",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"question_id", "INTEGER", 1, nullptr, 0},
          {"questionServer_id", "INTEGER", 0, nullptr, 0},
          {"user_id", "INTEGER", 1, nullptr, 0},
          {"room_id", "INTEGER", 1, nullptr, 0},
          {"question", "VARCHAR(1024)", 1, nullptr, 0},
          {"allanswer", "varchar(1024)", 0, nullptr, 0},
          {"defaultanswer_index", "varchar(256)", 0, nullptr, 0},
          {"answer_count", "integer", 0, nullptr, 0},
          {"QuestionType", "integer", 0, nullptr, 0},
          {"Question_time", "varchar(256)", 0, nullptr, 0}},
         {}},
        {"FontInfo",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"font_bold", "INTEGER", 0, nullptr, 0},
          {"font_underline", "INTEGER", 0, nullptr, 0},
          {"font_size", "INTEGER", 0, nullptr, 0},
          {"font_itatic", "INTEGER", 0, nullptr, 0},
          {"font_color", "INTEGER", 0, nullptr, 0},
          {"font_family", "VARCHAR(512)", 0, nullptr, 0}},
         {}},
        {"PPTInfo",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"room_id", "INTEGER", 1, nullptr, 0},
          {"file_id", "INTEGER", 1, nullptr, 0},
          {"file_name", "VARCHAR(256)", 0, nullptr, 0},
          {"cur_page", "INTEGER", 0, "0", 0},
          {"total_page", "INTEGER", 1, nullptr, 0}},
         {{"file_id"}}},
        {"PPTPageInfo",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"file_id", "INTEGER", 1, nullptr, 0},
          {"page_index", "INTEGER", 1, nullptr, 0},
          {"jpg_path", "VARCHAR(256)", 0, nullptr, 0}},
         {{"file_id", "page_index"}}},
        {"PPTStatus",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"room_id", "INTEGER", 1, nullptr, 0},
          {"file_id", "VARCHAR(32)", 1, nullptr, 0},
          {"file_md5", "VARCHAR(32)", 1, nullptr, 0},
          {"file_status", "INTEGER", 1, nullptr, 0}},
         {{"file_md5", "room_id"}}},
        {"PenInfo",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"pen_color", "INTEGER", 0, nullptr, 0},
          {"pen_size", "INTEGER", 0, nullptr, 0},
          {"pen_style", "INTEGER", 0, nullptr, 0}},
         {}},
        {"UserInfo",
         {{"inner_id", "INTEGER", 1, nullptr, 1},
          {"firstpresenter", "INTEGER", 0, nullptr, 0},
          {"firstaudience", "INTERGER", 0, nullptr, 0}},
         {}},
    };
    return tables;
}

// SQLite reports the type word "integer" as INTEGER however it was written;
// the exact words of the stored CREATE text are compared in SqliteMgrTest.
std::string Folded(std::string type)
{
    // std::tolower is defined only for EOF and values an unsigned char can hold, so a plain char
    // that may be negative is converted first.
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// One line per column, "cid|name|type|notnull|default|pk", so that a
// difference names its column.
std::string Describe(const std::vector<Column>& columns)
{
    std::ostringstream out;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        out << i << '|' << c.name << '|' << Folded(c.type) << '|' << c.notNull << '|'
            << (c.defaultValue ? c.defaultValue : "<none>") << '|' << c.primaryKey << '\n';
    }
    return out.str();
}

// The store file opened read-only through the C API.
class SchemaReader
{
public:
    // Opening without the create flag makes a missing file an error that Ok reports, instead of
    // leaving a new empty database whose tables would all seem to be absent.
    explicit SchemaReader(const std::string& path)
    {
        m_rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    // SQLite usually hands out a connection even when opening fails, and it has to be closed as
    // well; closing a null pointer does nothing.
    ~SchemaReader() { sqlite3_close(m_db); }
    bool Ok() const { return m_rc == SQLITE_OK; }

    // Runs one statement and returns each cell as text, numbers included, which is why the callers
    // compare with strings such as "1" and "u".
    std::vector<std::vector<std::string>> Rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            // A statement that does not compile is recorded as a failure without stopping the
            // test. There is nothing to finalize here, since SQLite leaves the statement null on
            // such an error.
            ADD_FAILURE() << sqlite3_errmsg(m_db) << " in " << sql;
            return rows;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "<none>");
            }
            rows.push_back(std::move(row));
        }
        // Finalizing has to come before the destructor closes the connection, because
        // sqlite3_close refuses to close while a statement is still open.
        sqlite3_finalize(stmt);
        return rows;
    }

    std::string TableInfo(const std::string& table)
    {
        std::ostringstream out;
        for (const auto& r : Rows("PRAGMA table_info(\"" + table + "\")"))
            out << r[0] << '|' << r[1] << '|' << Folded(r[2]) << '|' << r[3] << '|' << r[4] << '|' << r[5] << '\n';
        return out.str();
    }

    // The column lists of the table's UNIQUE constraints, in index order.
    std::set<std::vector<std::string>> UniqueConstraints(const std::string& table)
    {
        std::set<std::vector<std::string>> found;
        // index_list: seq, name, unique, origin ("u" for a UNIQUE constraint), partial
        for (const auto& index : Rows("PRAGMA index_list(\"" + table + "\")")) {
            // Indexes made by CREATE INDEX have origin "c" and those of a primary key "pk";
            // neither is a UNIQUE constraint of the table definition.
            if (index[3] != "u")
                continue;
            std::vector<std::string> columns;
            // index_info: seqno, cid, name
            for (const auto& c : Rows("PRAGMA index_info(\"" + index[1] + "\")"))
                columns.push_back(c[2]);
            EXPECT_EQ(index[2], "1") << index[1];
            // The columns were gathered by their rank in the index, so {"file_id", "page_index"}
            // and the reverse order would count as different constraints.
            found.insert(columns);
        }
        return found;
    }

    // Only entries of type 'table' are taken, which leaves out the automatic indexes behind the
    // UNIQUE constraints but keeps sqlite_sequence. A set makes the order of creation irrelevant.
    std::set<std::string> Tables()
    {
        std::set<std::string> names;
        for (const auto& r : Rows("SELECT name FROM sqlite_master WHERE type = 'table'"))
            names.insert(r[0]);
        return names;
    }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

} // namespace

TEST(StoreSchemaTest, EveryTableHasExactlyItsColumnsTypesAndConstraints)
{
    // Declared before the store so that it is destroyed after it: the database is closed before
    // its folder is removed.
    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    const std::string path = folder.Path() + "LocalDB/" + std::to_string(kUser) + "/dat_02.db";
    {
        // This reader lives in its own scope, so its connection is closed again before the store
        // adds UserInfo. The second phase opens a new one.
        SchemaReader db(path);
        ASSERT_TRUE(db.Ok());
        // InitDB makes nine tables: neither VideoInfo (no definition) nor UserInfo.
        // sqlite_sequence is SQLite's own, kept for the AUTOINCREMENT keys.
        EXPECT_EQ(db.Tables(), (std::set<std::string>{"MsgInfo", "RoomInfo", "OptionInfo", "QuestionInfo", "FontInfo",
                                                       "PPTInfo", "PPTPageInfo", "PPTStatus", "PenInfo",
                                                       "sqlite_sequence"}));
    }
    // UserInfo is made only when asked for; VideoInfo never.
    EXPECT_TRUE(store.CreateTableIfMissing(CSqliteMgr::kUserInfo));
    EXPECT_FALSE(store.CreateTableIfMissing(CSqliteMgr::kVideoInfo));

    SchemaReader db(path);
    ASSERT_TRUE(db.Ok());
    // Read back from the file as well, so that the results returned by CreateTableIfMissing are
    // checked against what was really created.
    EXPECT_EQ(db.Tables().count("UserInfo"), 1u);
    EXPECT_EQ(db.Tables().count("VideoInfo"), 0u);
    for (const TableCase& t : Expected()) {
        SCOPED_TRACE(t.table);
        EXPECT_EQ(db.TableInfo(t.table), Describe(t.columns));
        // SQLite lists indexes in its own order, so both sides are compared as sets. An empty set
        // is a check too: it demands that the table has no UNIQUE constraint at all.
        const std::set<std::vector<std::string>> unique(t.unique.begin(), t.unique.end());
        EXPECT_EQ(db.UniqueConstraints(t.table), unique);
    }
}

// The key columns count up by themselves and are never reused after a delete.
TEST(StoreSchemaTest, EveryKeyIsAnAutoincrementRowId)
{
    TempFolder folder;
    CSqliteMgr store(folder.WPath());
    ASSERT_TRUE(store.InitDB(kUser));
    // InitDB leaves this table out, yet Expected lists it, so without this call the loop below
    // would fail at its insert.
    ASSERT_TRUE(store.CreateTableIfMissing(CSqliteMgr::kUserInfo));
    // A second, writable connection beside the open store, since the rows are made with plain SQL.
    // Being declared last, it is closed before the store and the folder go.
    RawDb raw(folder.Path() + "LocalDB/" + std::to_string(kUser) + "/dat_02.db");
    for (const TableCase& t : Expected()) {
        SCOPED_TRACE(t.table);
        const std::string key = t.columns[0].name;
        // A row with every NOT NULL column given, then deleted: the next key is 2, not 1.
        std::string names, values;
        // Builds the shortest insert the table accepts. Each value is the length of the value list
        // so far, which makes the values differ: for PPTInfo the list grows from '0' to '0', '3'
        // and then '0', '3', '8' for room_id, file_id and total_page. The quoted digits suit both
        // text and integer columns, as SQLite converts them by the column's affinity.
        for (const Column& c : t.columns)
            if (c.notNull && !c.primaryKey) {
                names += std::string(names.empty() ? "" : ", ") + "\"" + c.name + "\"";
                values += std::string(values.empty() ? "" : ", ") + "'" + std::to_string(values.size()) + "'";
            }
        // FontInfo, PenInfo and UserInfo have no NOT NULL column besides the key. An empty column
        // list is not valid SQL, so they use DEFAULT VALUES.
        const std::string insert = "INSERT INTO " + std::string(t.table) +
                                   (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + values + ")");
        ASSERT_TRUE(raw.Exec(insert)) << insert;
        // The delete is what makes the test tell the two kinds of key apart: in an emptied table a
        // plain INTEGER PRIMARY KEY starts again at 1, while AUTOINCREMENT goes on from the number
        // kept in sqlite_sequence. It also lets the identical insert run again where a UNIQUE
        // constraint would reject a second copy.
        ASSERT_TRUE(raw.Exec("DELETE FROM " + std::string(t.table)));
        ASSERT_TRUE(raw.Exec(insert));
        // Count returns the first cell of the result, here the key of the only row left, and -1
        // when the query gives no row, so a failed query cannot pass as 2.
        EXPECT_EQ(raw.Count("SELECT \"" + key + "\" FROM " + t.table), 2);
    }
}
