// CSqliteMgr: the database file, its tables, statement execution, row
// counts, and the chat lines of the MsgInfo table.
#include "client/store/SqliteMgr.h"

#include "client/core/AppFolders.h"
#include "client/core/LogFile.h"
#include "client/core/ScopedLock.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteStatement.h"
#include "platform/Folders.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps one SQLite connection to the current user's file and routes work through shared helpers:
// Execute for statements without rows, ReadTable for results copied into text cells,
// BeginTransaction and EndTransaction around a batch. InitDB comes first, since it sets the path
// OpenSqlite needs; until the file is open, operations return false, 0 or -1 and leave the
// connection alone. m_lock guards the connection, the path and m_lastError, and it has to be
// re-entrant because locked methods call other locking methods. One index addresses a table in
// both kTableNames and kCreateTable.
constexpr const char* kTableNames[CSqliteMgr::kTableCount] = {
    "MsgInfo", "RoomInfo", "OptionInfo", "VideoInfo", "QuestionInfo", "FontInfo",
    "PPTInfo", "PPTPageInfo", "PPTStatus", "PenInfo", "UserInfo",
};

// The stored schema: column definitions exactly as existing files hold them,
// type words and misspellings included. VideoInfo (3) has none.
constexpr const char* kCreateTable[CSqliteMgr::kTableCount] = {
    "CREATE TABLE MsgInfo (msg_id INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT, "
    "room_id integer not null on conflict fail, user_id integer not null, "
    "user_name VARCHAR(512) NOT NULL ON CONFLICT FAIL, user_nickname VARCHAR(512) NOT NULL ON CONFLICT FAIL, "
    "server_id integer, role integer, sex integer, apply_time integer, msg varchar(1024), font_bold integer, "
    "font_underline integer, font_size integer, font_itatic intege, font_color integer, font_family varchar(512), "
    "time varchar(256), backbuf varchar(512))",

    "CREATE TABLE RoomInfo (innerid INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT, "
    "room_id integer not null on conflict fail, maxAud integer, maxAtt integer, maxHost integer, room_state integer, "
    "quality integer, room_name VARCHAR(512) NOT NULL ON CONFLICT FAIL, desc varchar(521), start_time varchar(512), "
    "dur varchar(512), teacher varchar(512), backbuf varchar(512))",

    "CREATE TABLE OptionInfo (inner_id INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY AUTOINCREMENT, "
    "tip_option integer not null, content_option integer not null, Frame_rate integer not null, "
    "video_path varchar(1024), Rec_option integer not null, Fps_value integer not null, video_size varchar(256), "
    "nsnear interger not null, agcnear integer not null, aecnear integer not null, nsfar integer not null, "
    "agcfar integer not null, camera_id INTEGER NOT NULL, speaker_id INTEGER NOT NULL, mic_id INTEGER NOT NULL)",

    nullptr,

    "CREATE TABLE QuestionInfo (inner_id INTEGER NOT NULL ON CONFLICT FAIL PRIMARY KEY AUTOINCREMENT, "
    "question_id INTEGER NOT NULL ON CONFLICT FAIL, questionServer_id INTEGER, user_id INTEGER NOT NULL ON CONFLICT FAIL, "
    "room_id INTEGER NOT NULL ON CONFLICT FAIL, question VARCHAR(1024) NOT NULL ON CONFLICT FAIL, "
    "allanswer varchar(1024), defaultanswer_index varchar(256), answer_count integer, QuestionType integer, "
    "Question_time varchar(256))",

    "CREATE TABLE FontInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, font_bold INTEGER, "
    "font_underline INTEGER, font_size INTEGER, font_itatic INTEGER, font_color INTEGER, font_family VARCHAR(512))",

    "CREATE TABLE PPTInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, room_id INTEGER NOT NULL, "
    "file_id INTEGER NOT NULL, file_name VARCHAR(256), cur_page INTEGER DEFAULT 0, total_page INTEGER NOT NULL, "
    "UNIQUE(file_id))",

    "CREATE TABLE PPTPageInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, file_id INTEGER NOT NULL, "
    "page_index INTEGER NOT NULL, jpg_path VARCHAR(256), UNIQUE(file_id, page_index))",

    "CREATE TABLE PPTStatus (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, room_id INTEGER NOT NULL, "
    "file_id VARCHAR(32) NOT NULL, file_md5 VARCHAR(32) NOT NULL, file_status INTEGER NOT NULL, "
    "UNIQUE(file_md5, room_id))",

    "CREATE TABLE PenInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, pen_color INTEGER, "
    "pen_size INTEGER, pen_style INTEGER)",

    "CREATE TABLE UserInfo (inner_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, firstpresenter INTEGER, "
    "firstaudience INTERGER)",
};

// Tables made by InitDB, in this order (neither VideoInfo nor UserInfo).
constexpr int kInitTables[] = {
    CSqliteMgr::kRoomInfo, CSqliteMgr::kMsgInfo, CSqliteMgr::kOptionInfo, CSqliteMgr::kQuestionInfo,
    CSqliteMgr::kFontInfo, CSqliteMgr::kPPTInfo, CSqliteMgr::kPPTPageInfo, CSqliteMgr::kPPTStatus,
    CSqliteMgr::kPenInfo,
};

// Paging a room's history reads the room's rows in msg_id order; without an
// index that is a scan of every stored line. Older clients ignore the index.
constexpr const char* kCreateMsgRoomIndex = "CREATE INDEX IF NOT EXISTS MsgInfo_room_id ON MsgInfo(room_id)";

// ChatLineFromRow reads these columns by position, from msg_id as cell 0 to time as cell 16, so
// the order may change only together with it. The trailing space lets callers append a WHERE
// clause directly.
constexpr const char* kMsgColumns =
    "SELECT msg_id, room_id, user_id, user_name, user_nickname, server_id, role, sex, apply_time, msg, "
    "font_bold, font_underline, font_size, font_itatic, font_color, font_family, time FROM MsgInfo ";

// msg_id is left out so that SQLite assigns it. The sixteen placeholders are parameters 1 to 16 in
// BindChatLine; a column added here needs its bind there, or it is stored as NULL.
constexpr const char* kInsertMsg =
    "INSERT INTO MsgInfo (room_id, user_id, user_name, user_nickname, server_id, role, sex, apply_time, msg, "
    "font_bold, font_underline, font_size, font_itatic, font_color, font_family, time) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The only statements GetSqlite_db_column_count runs: reads the store itself
// makes (parameters it leaves unbound read as NULL), so a caller can never
// hand it a statement of its own.
std::vector<std::string> OwnQueries()
{
    // Entries are compared as whole texts, so the first must stay identical to the statement in
    // SearchByUserName, and the second to the one in GetLastRowId, to go on naming the same reads.
    std::vector<std::string> queries = {
        std::string(kMsgColumns) + "WHERE user_name = ? ORDER BY msg_id",
        "SELECT msg_id FROM MsgInfo ORDER BY msg_id DESC LIMIT 1",
        "SELECT room_id, room_name FROM RoomInfo ORDER BY innerid",
        "SELECT question_id FROM QuestionInfo ORDER BY inner_id DESC LIMIT 1",
        "SELECT inner_id, font_bold, font_underline, font_size, font_itatic, font_color, font_family "
        "FROM FontInfo ORDER BY inner_id",
        "SELECT inner_id, pen_color, pen_size, pen_style FROM PenInfo ORDER BY inner_id",
    };
    // The counts cover VideoInfo too, which has no create statement. If the file lacks a table,
    // preparing its count fails and GetSqlite_db_column_count returns -1.
    for (const char* table : kTableNames)
        queries.push_back(std::string("SELECT COUNT(*) FROM ") + table);
    return queries;
}

// The comparison is exact: a second space, another letter case or a trailing semicolon makes a
// query foreign. The list is built at the first call and reused afterwards.
bool IsOwnQuery(const std::string& sql)
{
    static const std::vector<std::string> queries = OwnQueries();
    return std::find(queries.begin(), queries.end(), sql) != queries.end();
}

// Copies the message at once, because a later call on the same connection may overwrite SQLite's
// own text. The null case covers an open that could not even allocate a connection.
std::wstring Utf8Error(sqlite3* db)
{
    return Utf8ToWideString(db ? sqlite3_errmsg(db) : "no connection");
}

// Binds the sixteen values of one chat line to kInsertMsg. The converted
// texts live in the caller's buffers until the statement has been stepped.
int BindChatLine(sqlite3_stmt* stmt, const ParticipantRecord& sender, const ChatFontRecord& font,
                 const std::wstring& text, uint32_t roomId, const std::wstring& time, std::string (&buffers)[5])
{
    // All five conversions finish before the first bind. SQLITE_STATIC makes SQLite keep the
    // pointer and not copy the bytes, so changing a buffer between its bind and the step would
    // leave the statement reading stale memory.
    WideToUtf8(sender.m_userName.c_str(), buffers[0]);
    WideToUtf8(sender.m_nickName.c_str(), buffers[1]);
    WideToUtf8(text.c_str(), buffers[2]);
    WideToUtf8(font.m_face.c_str(), buffers[3]);
    WideToUtf8(time.c_str(), buffers[4]);
    auto bindText = [stmt](int index, const std::string& value) {
        // An empty std::string still has a non-null data pointer, so it is bound as empty text. A
        // null pointer would bind NULL, which the NOT NULL columns user_name and user_nickname
        // refuse.
        return sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    };
    int rc = SQLITE_OK;
    // Keeps the first failure while the remaining binds still run. The callers step the statement
    // only when the result is SQLITE_OK, so a half-bound line is not stored.
    auto ok = [&rc](int result) {
        if (rc == SQLITE_OK)
            rc = result;
    };
    // Ids are stored in signed form: 4294967295 becomes -1. A query on room_id has to bind the
    // same signed form to find the row.
    ok(sqlite3_bind_int(stmt, 1, static_cast<int32_t>(roomId)));
    ok(sqlite3_bind_int(stmt, 2, static_cast<int32_t>(sender.m_userId)));
    ok(bindText(3, buffers[0]));
    ok(bindText(4, buffers[1]));
    ok(sqlite3_bind_int(stmt, 5, sender.m_serverId));
    ok(sqlite3_bind_int(stmt, 6, sender.m_role));
    ok(sqlite3_bind_int(stmt, 7, sender.m_sex));
    ok(sqlite3_bind_int(stmt, 8, static_cast<int32_t>(sender.m_applyTime)));
    ok(bindText(9, buffers[2]));
    ok(sqlite3_bind_int(stmt, 10, font.m_bold));
    ok(sqlite3_bind_int(stmt, 11, font.m_underline));
    ok(sqlite3_bind_int(stmt, 12, font.m_size));
    ok(sqlite3_bind_int(stmt, 13, font.m_italic));
    ok(sqlite3_bind_int64(stmt, 14, font.m_colour));
    ok(bindText(15, buffers[3]));
    ok(bindText(16, buffers[4]));
    return rc;
}

// One row of kMsgColumns.
MsgInfoRecord ChatLineFromRow(const SqliteTable& table, size_t row)
{
    MsgInfoRecord record;
    record.m_msgId = CellUInt32(table.Cell(row, 0));
    record.m_roomId = CellUInt32(table.Cell(row, 1));
    record.m_sender.m_userId = CellUInt32(table.Cell(row, 2));
    record.m_sender.m_userName = CellText(table.Cell(row, 3));
    record.m_sender.m_nickName = CellText(table.Cell(row, 4));
    // The casts keep only the low bits of what the file holds: a stored server_id of 65537 would
    // come back as 1, and a role is cut to 8 bits in the same way.
    record.m_sender.m_serverId = static_cast<uint16_t>(CellInt32(table.Cell(row, 5)));
    record.m_sender.m_role = static_cast<uint8_t>(CellInt32(table.Cell(row, 6)));
    record.m_sender.m_sex = CellInt32(table.Cell(row, 7));
    record.m_sender.m_applyTime = CellUInt32(table.Cell(row, 8));
    record.m_text = CellText(table.Cell(row, 9));
    // SQLite has no boolean column type, so any number other than 0 in the three style columns
    // reads as true.
    record.m_font.m_bold = CellInt32(table.Cell(row, 10)) != 0;
    record.m_font.m_underline = CellInt32(table.Cell(row, 11)) != 0;
    record.m_font.m_size = CellInt32(table.Cell(row, 12));
    record.m_font.m_italic = CellInt32(table.Cell(row, 13)) != 0;
    record.m_font.m_colour = CellUInt32(table.Cell(row, 14));
    record.m_font.m_face = CellText(table.Cell(row, 15));
    record.m_time = CellText(table.Cell(row, 16));
    return record;
}

// LIKE pattern that finds the key anywhere: backslashes doubled and percent
// signs escaped, so both match themselves; '_' keeps its LIKE meaning.
std::string ContainsPattern(const std::wstring& key)
{
    // The key 50%_a becomes the pattern %50\%_a%, which finds 50% followed by any one character
    // and an a. An empty key gives %%, which matches every text that is not NULL. The escapes work
    // only in a statement with the matching ESCAPE clause, as both statements in SearchByKey have.
    std::wstring escaped;
    for (wchar_t c : key) {
        if (c == L'\\' || c == L'%')
            escaped += L'\\';
        escaped += c;
    }
    return WideToUtf8String(L"%" + escaped + L"%");
}

} // namespace

// The instance is built at the first call, and the language guarantees a single construction even
// when threads arrive together. Callers do not own the pointer; the destructor closes the file at
// program exit.
CSqliteMgr* CSqliteMgr::GetInstance()
{
    static CSqliteMgr instance;
    return &instance;
}

// Opens nothing. An empty folder makes InitDB fall back to GetDataFolder.
CSqliteMgr::CSqliteMgr(std::wstring dataFolder) : m_dataFolder(std::move(dataFolder)) {}

// Waits for a call that still holds the lock before closing the connection; no new call may start
// once destruction has begun.
CSqliteMgr::~CSqliteMgr()
{
    CScopedLock guard(&m_lock);
    Close();
}

// An index out of range gives an empty name, which CountRows in turn refuses with -1.
std::wstring CSqliteMgr::GetTableName(int index)
{
    if (index < 0 || index >= kTableCount)
        return {};
    return Utf8ToWideString(kTableNames[index]);
}

// The value is remembered for later opens, because SQLite keeps the timeout per connection and a
// new connection starts without it. An open connection gets it at once.
void CSqliteMgr::SetBusyTimeout(int milliseconds)
{
    CScopedLock guard(&m_lock);
    m_busyTimeoutMs = milliseconds;
    if (m_db)
        sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

// Being open is not the same as InitDB having succeeded: when clearing PPTStatus fails, InitDB
// returns false and the connection stays open.
bool CSqliteMgr::IsOpen() const
{
    CScopedLock guard(&m_lock);
    return !m_notOpen;
}

// Asks SQLite and then the file system, since a connection can be opened for writing on paper
// only. The folder counts as well, because SQLite creates its journal file beside the database.
bool CSqliteMgr::IsWritable()
{
    CScopedLock guard(&m_lock);
    if (m_notOpen || sqlite3_db_readonly(m_db, "main") == 1)
        return false;
    const std::string file = WideToUtf8String(m_path);
    // For /d/7/dat_02.db the folder is /d/7; a bare file name belongs to the current directory.
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    return ::access(file.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

// Returns a copy made under the lock. The path is set before the open is tried, so it can also
// name a file that failed to open.
std::wstring CSqliteMgr::GetDatabasePath() const
{
    CScopedLock guard(&m_lock);
    return m_path;
}

// Called with m_lock held, and harmless when nothing is open. Statements must be finalized first,
// since sqlite3_close otherwise answers SQLITE_BUSY. m_path stays, so OpenSqlite can open the same
// file again.
void CSqliteMgr::Close()
{
    if (m_db) {
        int rc = sqlite3_close(m_db);
        if (rc != SQLITE_OK)
            CLogFile::GetInstance().Write(L"Error : close database failed! Error:%d", rc);
    }
    m_db = nullptr;
    m_notOpen = true;
    m_initialised = false;
}

// Repeating the call for the current user costs nothing once initialisation has succeeded. If the
// file is open but its preparation failed, the call keeps the connection and goes through the
// tables again, so a later try can still succeed.
bool CSqliteMgr::InitDB(uint32_t userId)
{
    CScopedLock guard(&m_lock);
    const std::wstring& dataFolder = m_dataFolder.empty() ? GetDataFolder() : m_dataFolder;
    // No separator is added, so the data folder must end in one: /d/ and user 7 give
    // /d/LocalDB/7/dat_02.db.
    std::wstring folder = dataFolder + FormatWide(L"LocalDB/%lu/", static_cast<unsigned long>(userId));
    std::wstring path = folder + L"dat_02.db";

    // Another user's file is closed first, so one user's records never land
    // in another's database; the same file again needs nothing more.
    if (!m_notOpen) {
        if (path == m_path && m_initialised)
            return true;
        if (path != m_path)
            Close();
    }
    // Has to be set before OpenSqlite, which takes the file name from here.
    m_path = path;

    platform::CreateDirectories(WideToUtf8String(folder));
    std::string file = WideToUtf8String(path);
    if (!platform::PathExists(file)) {
        // An empty file is a valid empty SQLite database. Without O_TRUNC, a file that another
        // process creates after the check keeps its contents. A failure is passed over because
        // OpenSqlite tries the same path and logs its own error.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::close(fd);
    }

    if (!OpenSqlite())
        return false;
    // A new user's tables go to the disk in one transaction, not one each:
    // every commit waits for the disk, and a whole class starting on one
    // machine waits for all of them. The write lock is taken first, so a
    // writer on the file is waited for rather than met half-way; where it
    // can't be taken (a read-only file), each statement goes alone.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        const bool cleared = PrepareTables();
        // Passing true commits whatever PrepareTables managed, so new tables are kept even when
        // the clearing failed and InitDB returns false. If COMMIT fails, the work is rolled back
        // and control falls through to run the statements again one by one.
        if (EndTransaction(L"InitDB", true)) {
            m_initialised = cleared;
            return m_initialised;
        }
    }
    m_initialised = PrepareTables();
    return m_initialised;
}

// Called with m_lock held. Tables come first because the index needs MsgInfo and the clearing
// needs PPTStatus. Only the clearing decides the result: a table or index that cannot be made is
// logged by Execute and does not stop the others.
bool CSqliteMgr::PrepareTables()
{
    for (int index : kInitTables)
        CreateTableIfMissing(index);
    Execute(kCreateMsgRoomIndex);
    return ClearUnfinishedPPTStatus();
}

bool CSqliteMgr::OpenSqlite()
{
    CScopedLock guard(&m_lock);
    if (!m_notOpen)
        return true;
    if (m_path.empty())
        return false; // before InitDB: an empty name would open a throw-away database
    sqlite3* db = nullptr;
    // SQLite reads the file only when a statement needs it, so a file that is no database passes
    // here and fails at the first statement.
    int rc = sqlite3_open_v2(WideToUtf8String(m_path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        m_db = db;
        m_notOpen = false;
        // Another connection on the file (a second process, a backup, the
        // sqlite3 shell) holds its lock for a moment: wait rather than fail.
        sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
        CLogFile::GetInstance().Write(L"Infor : OpenSqlite Successfully. Threadsafe mode in compile time is %d",
                                      sqlite3_threadsafe());
        return true;
    }
    // A failed open usually still hands back a connection. The reason has to be read from it
    // before it is closed, and closing is what frees it; sqlite3_close ignores null.
    m_lastError = Utf8Error(db);
    CLogFile::GetInstance().Write(L"OpenSqlite Error:--------%s", m_lastError.c_str());
    sqlite3_close(db);
    m_db = nullptr;
    m_notOpen = true;
    return false;
}

// Steps once, so it suits statements that produce no row: SQLITE_DONE is turned into SQLITE_OK,
// while SQLITE_ROW passes through and Execute counts it as a failure. The optional flag tells the
// caller whether the failure came from preparing or from running. Needs m_lock held and an open
// connection.
int CSqliteMgr::ExecuteDirect(const char* sql, const SqlParams& params, bool* prepared)
{
    SqliteStatement stmt(m_db, sql);
    if (prepared)
        *prepared = stmt.Prepared();
    if (!stmt.Prepared())
        return stmt.PrepareCode() == SQLITE_OK ? SQLITE_ERROR : stmt.PrepareCode();
    int rc = stmt.Bind(params);
    if (rc == SQLITE_OK)
        rc = stmt.Step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// True means the statement ran, not that it changed anything: a DELETE matching no row also
// succeeds. Before the file is open it returns false without a log line and leaves m_lastError
// alone.
bool CSqliteMgr::Execute(const char* sql, const SqlParams& params)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    bool prepared = false;
    if (ExecuteDirect(sql, params, &prepared) == SQLITE_OK)
        return true;
    m_lastError = Utf8Error(m_db);
    // In these formats %s takes the wide error text and %S the narrow SQL, so the argument types
    // have to keep this order.
    CLogFile::GetInstance().Write(prepared ? L"Error : ExecuteQuery step Error:%s, Sql:%S"
                                           : L"Error : ExecuteQuery prepare Error:%s, Sql:%S",
                                  m_lastError.c_str(), sql);
    return false;
}

// Fit only for statements without rows: a SELECT that finds one ends in SQLITE_ROW and is logged
// as a failure.
bool CSqliteMgr::ExecuteQuery(const std::wstring& statement)
{
    return Execute(WideToUtf8String(statement).c_str());
}

// Copies the whole result row by row, so it stays usable after the statement is gone. A NULL
// becomes an empty optional, distinct from empty text. A read that fails half-way leaves the table
// empty, so callers never see part of a result. Needs m_lock held and an open connection.
int CSqliteMgr::ReadTable(const char* sql, const SqlParams& params, SqliteTable& table)
{
    table = SqliteTable();
    SqliteStatement stmt(m_db, sql);
    int rc = stmt.Prepared() ? stmt.Bind(params) : stmt.PrepareCode();
    if (rc == SQLITE_OK && !stmt.Prepared())
        rc = SQLITE_ERROR; // an empty statement
    if (rc == SQLITE_OK) {
        table.columns = sqlite3_column_count(stmt.Get());
        while ((rc = stmt.Step()) == SQLITE_ROW) {
            for (int column = 0; column < table.columns; ++column) {
                // SQLite converts numbers to text here, so an integer 42 arrives as the characters
                // 42. The text must be fetched before sqlite3_column_bytes, which then gives the
                // length of the converted form; a null pointer stands for a NULL value.
                const unsigned char* text = sqlite3_column_text(stmt.Get(), column);
                if (text)
                    table.cells.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                                         static_cast<size_t>(sqlite3_column_bytes(stmt.Get(), column))));
                else
                    table.cells.emplace_back(std::nullopt);
            }
            ++table.rows;
        }
        if (rc == SQLITE_DONE)
            return SQLITE_OK;
    }
    m_lastError = Utf8Error(m_db);
    table = SqliteTable();
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
}

// The format must take %d and then %s. Call it before another failing statement replaces
// m_lastError, which ReadTable has just set.
void CSqliteMgr::LogReadFailure(const wchar_t* format, int code)
{
    CLogFile::GetInstance().Write(format, code, m_lastError.c_str());
}

// An unknown name gives -1 even when no file is open, whereas a known one then gives 0.
int CSqliteMgr::CountRows(const std::wstring& tableName, const char* condition, const SqlParams& params)
{
    CScopedLock guard(&m_lock);
    if (tableName.empty())
        return -1;
    // The name goes into the statement text, so only the index's names do.
    for (int index = 0; index < kTableCount; ++index) {
        if (tableName == GetTableName(index))
            return CountTableRows(index, condition, params);
    }
    return -1;
}

// 0 means no matching rows or no open file, and -1 means a bad index or a failed read, so callers
// that need to tell these apart must check IsOpen as well.
int CSqliteMgr::CountTableRows(int index, const char* condition, const SqlParams& params)
{
    CScopedLock guard(&m_lock);
    if (index < 0 || index >= kTableCount)
        return -1;
    if (m_notOpen)
        return 0;
    std::string sql = std::string("SELECT COUNT(*) FROM ") + kTableNames[index];
    // The condition becomes part of the statement text, so values belong in params behind question
    // marks: index kMsgInfo with room_id = ? gives SELECT COUNT(*) FROM MsgInfo WHERE room_id = ?.
    if (condition && *condition)
        sql += std::string(" WHERE ") + condition;
    SqliteTable table;
    int rc = ReadTable(sql.c_str(), params, table);
    if (rc != SQLITE_OK) {
        CLogFile::GetInstance().Write(L"Error : Get table %S(COUNT) failed! Error:%d, Description:%s",
                                      kTableNames[index], rc, m_lastError.c_str());
        return -1;
    }
    if (table.rows == 0 || table.columns < 1)
        return -1;
    return CellInt32(table.Cell(0, 0));
}

// Checks only the name: an existing table with other columns is left as it is. VideoInfo returns
// false, having no definition.
bool CSqliteMgr::CreateTableIfMissing(int index)
{
    CScopedLock guard(&m_lock);
    if (index < 0 || index >= kTableCount || !kCreateTable[index])
        return false;
    SqliteTable table;
    // Stays -1 when the lookup fails. Creation is then tried anyway, and Execute logs the error if
    // the table turns out to exist.
    int existing = -1;
    if (!m_notOpen && ReadTable("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                {std::string(kTableNames[index])}, table) == SQLITE_OK && table.rows > 0)
        existing = CellInt32(table.Cell(0, 0));
    if (existing > 0)
        return true;
    return Execute(kCreateTable[index]);
}

// Keeps only status 0, whose pages are stored. Rows for picked, uploading or downloading files are
// removed whenever a user's database is prepared, so no transfer state carries over from an
// earlier session.
bool CSqliteMgr::ClearUnfinishedPPTStatus()
{
    return Execute("DELETE FROM PPTStatus WHERE file_status <> 0");
}

// Counts the columns of the result, not its rows, so a query that finds nothing still has an
// answer: the first entry of OwnQueries gives 17 with its name parameter unbound. Returns 0 when
// no file is open, and -1 for a foreign statement or a failed run.
int CSqliteMgr::GetSqlite_db_column_count(const std::wstring& statement)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return 0;
    const std::string sql = WideToUtf8String(statement);
    if (!IsOwnQuery(sql)) {
        CLogFile::GetInstance().Write(L"Error : GetSqlite_db_column_count refused a statement of its caller");
        return -1;
    }
    SqliteStatement stmt(m_db, sql.c_str());
    if (!stmt.Prepared())
        return -1;
    int rc = stmt.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return -1;
    CLogFile::GetInstance().Write(L"SqliteMgr: GetSqlite_db_column_count, result = %d", rc);
    return sqlite3_column_count(stmt.Get());
}

// A plain BEGIN takes no file lock yet, so a busy file shows up at the first INSERT. SQLite
// transactions do not nest, and a second BEGIN fails. The caller must hold m_lock until
// EndTransaction, or another thread's statements on this connection would join the transaction.
bool CSqliteMgr::BeginTransaction(const wchar_t* what)
{
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    m_lastError = Utf8Error(m_db);
    CLogFile::GetInstance().Write(L"Error : %s failed while BEGIN a transaction! Error:%d, Description:%s", what,
                                  sqlite3_errcode(m_db), m_lastError.c_str());
    return false;
}

// stored tells whether the work succeeded; false goes straight to the rollback. A COMMIT refused
// with SQLITE_BUSY leaves the transaction open, so it is rolled back too, or the next BEGIN would
// fail. The result is true only after a successful COMMIT.
bool CSqliteMgr::EndTransaction(const wchar_t* what, bool stored)
{
    if (stored && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_lastError = Utf8Error(m_db);
        CLogFile::GetInstance().Write(L"Error : %s failed while COMMIT a transaction! Error:%d, Description:%s", what,
                                      sqlite3_errcode(m_db), m_lastError.c_str());
        stored = false;
    }
    if (!stored)
        RollBack(what);
    return stored;
}

void CSqliteMgr::RollBack(const wchar_t* what)
{
    // A full disk or an I/O error ends the transaction by itself; there is
    // nothing left to roll back, and saying so at every try helps no one.
    if (sqlite3_get_autocommit(m_db))
        return;
    // m_lastError changes only if ROLLBACK itself fails; otherwise it still holds the reason the
    // transaction was given up.
    if (sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_lastError = Utf8Error(m_db);
        CLogFile::GetInstance().Write(L"Error : %s failed while ROLLBACK a transaction! Error:%d, Description:%s",
                                      what, sqlite3_errcode(m_db), m_lastError.c_str());
    }
}

// ---- Chat lines (MsgInfo) ----

bool CSqliteMgr::InsertMsgInfo(const ParticipantRecord& sender, const ChatFontRecord& font, const std::wstring& text,
                               uint32_t roomId, std::wstring time)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    SqliteStatement stmt(m_db, kInsertMsg);
    if (!stmt.Prepared()) {
        m_lastError = Utf8Error(m_db);
        CLogFile::GetInstance().Write(L"Error : ExecuteQuery prepare Error:%s, Sql:%S", m_lastError.c_str(), kInsertMsg);
        return false;
    }
    std::string buffers[5];
    int rc = BindChatLine(stmt.Get(), sender, font, text, roomId, time, buffers);
    if (rc == SQLITE_OK)
        rc = stmt.Step();
    // An INSERT yields no row, so SQLITE_DONE is the only success. A bind failure also lands here
    // and is logged as a step error.
    if (rc != SQLITE_DONE) {
        m_lastError = Utf8Error(m_db);
        CLogFile::GetInstance().Write(L"Error : ExecuteQuery step Error:%s, Sql:%S", m_lastError.c_str(), kInsertMsg);
        return false;
    }
    return true;
}

// CChatRecordsTask sends a refused batch again in full, so a partly stored one would leave
// duplicate lines: if the third of five fails, the first two must go as well. An empty list
// succeeds even before the file is open.
bool CSqliteMgr::InsertMsgInfoBatch(std::list<ChatLineRecord> lines)
{
    CScopedLock guard(&m_lock);
    if (lines.empty())
        return true;
    // A lone INSERT is already atomic in SQLite, so one line needs no transaction around it.
    if (lines.size() == 1) {
        const ChatLineRecord& line = lines.front();
        IDBMgr* self = this;
        return self->InsertMsgInfo(line.m_sender, line.m_font, line.m_text, line.m_roomId, line.m_time);
    }
    if (m_notOpen)
        return false;
    const wchar_t* what = L"Insert chat lines";
    if (!BeginTransaction(what))
        return false;
    bool stored = true;
    {
        // The block ends the statement's life before EndTransaction, so it is not pending when
        // COMMIT or ROLLBACK runs.
        SqliteStatement stmt(m_db, kInsertMsg);
        if (!stmt.Prepared()) {
            m_lastError = Utf8Error(m_db);
            CLogFile::GetInstance().Write(L"Error : ExecuteQuery prepare Error:%s, Sql:%S", m_lastError.c_str(),
                                          kInsertMsg);
            stored = false;
        }
        // One set of buffers serves all lines. Refilling it is allowed because the statement has
        // been reset by then, and all sixteen parameters are bound again before the next step.
        std::string buffers[5];
        for (auto line = lines.begin(); stored && line != lines.end(); ++line) {
            int rc = BindChatLine(stmt.Get(), line->m_sender, line->m_font, line->m_text, line->m_roomId,
                                  line->m_time, buffers);
            if (rc == SQLITE_OK)
                rc = stmt.Step();
            if (rc != SQLITE_DONE) {
                m_lastError = Utf8Error(m_db);
                CLogFile::GetInstance().Write(L"Error : ExecuteQuery step Error:%s, Sql:%S", m_lastError.c_str(),
                                              kInsertMsg);
                stored = false;
            }
            // A stepped statement refuses new binds with SQLITE_MISUSE until it is reset. The
            // error text has been saved above by this point.
            sqlite3_reset(stmt.Get());
        }
    }
    return EndTransaction(what, stored);
}

// Called with m_lock held. The records are cleared first, so a failure cannot leave an earlier
// search's lines behind; no match is a success with an empty list. The failure text is a format
// for LogReadFailure.
bool CSqliteMgr::QueryChatLines(const char* sql, const SqlParams& params, const wchar_t* failure,
                                std::vector<MsgInfoRecord>& records)
{
    records.clear();
    if (m_notOpen)
        return false;
    SqliteTable table;
    int rc = ReadTable(sql, params, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(failure, rc);
        return false;
    }
    records.reserve(table.rows);
    for (size_t row = 0; row < table.rows; ++row)
        records.push_back(ChatLineFromRow(table, row));
    return true;
}

bool CSqliteMgr::QueryMsgInfo(uint32_t roomId, int first, int last, std::vector<MsgInfoRecord>& records)
{
    CScopedLock guard(&m_lock);
    records.clear();
    if (m_notOpen)
        return false;
    // A negative LIMIT would mean "no limit": a range that holds no row
    // gives no row.
    int64_t count = static_cast<int64_t>(last) - first + 1;
    // Rows 20 to 29 give a count of 10 and so LIMIT 10 OFFSET 20; first 5 with last 4 gives 0 and
    // an empty success. The sum is done in 64 bits because 0 to 2147483647 holds 2147483648 rows,
    // one more than an int can.
    if (count <= 0)
        return true;
    static const std::string sql = std::string(kMsgColumns) + "WHERE room_id = ? ORDER BY msg_id LIMIT ? OFFSET ?";
    return QueryChatLines(sql.c_str(), {SqlInt32(roomId), count, static_cast<int64_t>(first)},
                          L"QueryMsgInfo gettable Error:%d, Description:%s", records);
}

// Matches the whole name, letter case included, under SQLite's default comparison.
bool CSqliteMgr::SearchByUserName(const std::wstring& userName, std::vector<MsgInfoRecord>& records)
{
    CScopedLock guard(&m_lock);
    static const std::string sql = std::string(kMsgColumns) + "WHERE user_name = ? ORDER BY msg_id";
    return QueryChatLines(sql.c_str(), {SqlText(userName)}, L"SearchByUserName gettable Error:%d, Description:%s",
                          records);
}

// By default LIKE ignores case for ASCII letters only, so abc finds ABC, while accented letters
// must match exactly. The leading percent sign rules out an index on the text; with a room given,
// the room_id index can still narrow the rows to read.
bool CSqliteMgr::SearchByKey(const std::wstring& key, std::vector<MsgInfoRecord>& records, uint32_t roomId)
{
    CScopedLock guard(&m_lock);
    const wchar_t* failure = L"SearchByKey gettable Error:%d, Description:%s";
    if (roomId == 0) {
        static const std::string sql = std::string(kMsgColumns) + "WHERE msg LIKE ? ESCAPE '\\' ORDER BY msg_id";
        return QueryChatLines(sql.c_str(), {ContainsPattern(key)}, failure, records);
    }
    static const std::string sql =
        std::string(kMsgColumns) + "WHERE msg LIKE ? ESCAPE '\\' AND room_id = ? ORDER BY msg_id";
    return QueryChatLines(sql.c_str(), {ContainsPattern(key), SqlInt32(roomId)}, failure, records);
}

// AUTOINCREMENT does not hand out a deleted msg_id again, so an id still held by a caller cannot
// come to mean another line.
bool CSqliteMgr::DeleteMsgInfo(uint32_t msgId)
{
    return Execute("DELETE FROM MsgInfo WHERE msg_id = ?", {SqlInt32(msgId)});
}

// The subquery picks the ids because a standard SQLite build accepts no LIMIT on DELETE itself.
// Offset 10 with limit 5 removes the eleventh to fifteenth oldest lines of the room. The later
// lines then move up, so a repeated call with the same offset removes the next five.
bool CSqliteMgr::DeleteMsgInfoByRoom(uint32_t roomId, int offset, int limit)
{
    return Execute("DELETE FROM MsgInfo WHERE msg_id IN "
                   "(SELECT msg_id FROM MsgInfo WHERE room_id = ? ORDER BY msg_id LIMIT ? OFFSET ?)",
                   {SqlInt32(roomId), static_cast<int64_t>(limit < 0 ? -1 : limit), static_cast<int64_t>(offset)});
}

int CSqliteMgr::GetMsgInfoCount(uint32_t roomId)
{
    return CountTableRows(kMsgInfo, "room_id = ?", {SqlInt32(roomId)});
}

// Reads the highest stored msg_id and not the connection's last insert, so it also works right
// after opening and sees lines written by other connections. Deleting the newest line lowers the
// result. Assigned ids start at 1, so 0 stands for an empty table, a closed file or a failed read.
int CSqliteMgr::GetLastRowId()
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return 0;
    SqliteTable table;
    int rc = ReadTable("SELECT msg_id FROM MsgInfo ORDER BY msg_id DESC LIMIT 1", {}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"GetLastRowId gettable Error:%d, Description:%s", rc);
        return 0;
    }
    return table.rows ? CellInt32(table.Cell(0, 0)) : 0;
}
