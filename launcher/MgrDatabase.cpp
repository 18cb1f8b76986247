// CMgrDatabase on SQLite; every value is a bound parameter.
#include "launcher/MgrDatabase.h"

#include "client/core/AppFolders.h"
#include "client/core/TextHelpers.h"
#include "platform/Folders.h"

#include <sqlite3.h>

#include <memory>
#include <new>

namespace {

// Keeps nickname-to-id and room-to-host rows in one SQLite file behind a single connection.
// Opening the file also creates whichever table is missing, and the constructor reports nothing,
// so IsOpen tells whether it worked. Each query or insert clears m_lastCallFailed, then prepares,
// binds and steps one statement that is finalized on return. A false result therefore needs
// LastCallFailed to tell a store error from a missing row or a taken key.
constexpr char kCreateUsers[] = "create table users(userid INTEGER PRIMARY KEY NOT NULL, nickname TEXT NOT NULL)";
// The key on roomid allows one host per room, whereas users is keyed on the id alone, so a
// nickname may occur in several rows.
constexpr char kCreateHosts[] = "create table hosts(roomid TEXT PRIMARY KEY NOT NULL, nickname TEXT NOT NULL)";

CMgrDatabase* g_instance = nullptr;

struct StmtFinalizer
{
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Stmt Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    // On failure stmt stays null, and callers turn that into SQLITE_ERROR without stepping.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    return Stmt(stmt);
}

bool BindText(sqlite3_stmt* stmt, int index, const std::wstring& text)
{
    std::string utf8 = WideToUtf8String(text);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed on
    // return, before the statement is stepped.
    return sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

std::wstring ColumnText(sqlite3_stmt* stmt, int column)
{
    // SQLite owns this text and drops it at the next step or finalize, so it is converted to a
    // separate string at once; SQL NULL comes back as a null pointer.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? Utf8ToWideString(text) : std::wstring();
}

} // namespace

CMgrDatabase* CMgrDatabase::GetInstance()
{
    if (!g_instance) {
        std::wstring folder = GetDataFolder() + L"MgrDB/";
        // SQLite creates a missing file but not its folder, so the folder has to come first.
        platform::CreateDirectories(WideToUtf8String(folder));
        // An instance whose open failed is kept too, so later calls return it without trying again
        // until DestroyInstance.
        g_instance = new (std::nothrow) CMgrDatabase(folder + L"KRMgr.db");
    }
    return g_instance;
}

void CMgrDatabase::DestroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

CMgrDatabase::CMgrDatabase(const std::wstring& path)
{
    Open(path);
}

CMgrDatabase::~CMgrDatabase()
{
    Close();
}

void CMgrDatabase::KeepError(const std::wstring& text)
{
    m_lastError = text;
}

bool CMgrDatabase::Open(const std::wstring& path)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(WideToUtf8String(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // The handle is null only when SQLite could not allocate it; otherwise it carries the
        // message and must still be closed after a failed open.
        m_errMsg = Utf8ToWideString(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        KeepError(FormatWide(L"open db failed. Error msg is : %s", m_errMsg.c_str()));
        sqlite3_close(db);
        return false;
    }
    // Set only after a successful open, so a non-null m_db means a usable connection.
    m_db = db;
    // As the client's store: another launcher's write waits, not fails.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // A failure in there is recorded but leaves the store open; later calls on a missing table
    // then fail in Prepare and set m_lastCallFailed.
    CreateTables();
    return true;
}

void CMgrDatabase::CreateTables()
{
    // A file that lacks one of the two tables gets it; one that has both gets nothing.
    Stmt stmt = Prepare(m_db, "select name from sqlite_master where type='table'");
    if (!stmt) {
        m_errMsg = Utf8ToWideString(sqlite3_errmsg(m_db));
        KeepError(FormatWide(L"Query table name failed. Error msg is : %s", m_errMsg.c_str()));
        return;
    }
    bool hasUsers = false;
    bool hasHosts = false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        std::wstring name = ColumnText(stmt.get(), 0);
        hasUsers = hasUsers || name == L"users";
        hasHosts = hasHosts || name == L"hosts";
    }
    // Ends the read before tables are created; the connection keeps a failed step's error, so its
    // message can still be fetched below.
    stmt.reset();
    if (rc != SQLITE_DONE) {
        // The file is not a database we can read (or is locked): create nothing.
        m_errMsg = Utf8ToWideString(sqlite3_errmsg(m_db));
        KeepError(FormatWide(L"Query table name failed. Error msg is : %s", m_errMsg.c_str()));
        return;
    }
    auto create = [this](const char* sql, const wchar_t* failure) {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            m_errMsg = Utf8ToWideString(err ? err : "");
            KeepError(FormatWide(failure, m_errMsg.c_str()));
        }
        sqlite3_free(err);
    };
    if (!hasUsers)
        create(kCreateUsers, L"Error : Create table \"users\" failed. Error msg is : %s");
    if (!hasHosts)
        create(kCreateHosts, L"Error : Create table \"host\" failed. Error msg is : %s");
}

bool CMgrDatabase::QueryUserId(const std::wstring& nickname, int32_t& userId)
{
    m_lastCallFailed = false;
    // A closed store returns false with m_lastCallFailed clear, just like an unknown nickname;
    // userId is written only when a row is found.
    if (!m_db)
        return false;
    // Rows of one nickname (a race of two launchers) resolve to the lowest id.
    Stmt stmt = Prepare(m_db, "select userid from users where nickname=? order by userid limit 1");
    int rc = stmt && BindText(stmt.get(), 1, nickname) ? sqlite3_step(stmt.get()) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
        userId = static_cast<int32_t>(sqlite3_column_int64(stmt.get(), 0));
        return true;
    }
    if (rc != SQLITE_DONE) {
        m_lastCallFailed = true;
        m_errMsg = Utf8ToWideString(sqlite3_errmsg(m_db));
        KeepError(FormatWide(L"Query user '%s' failed. Error msg is : %s", nickname.c_str(), m_errMsg.c_str()));
    }
    return false;
}

bool CMgrDatabase::InsertUser(int32_t userId, const std::wstring& nickname)
{
    m_lastCallFailed = false;
    if (!m_db)
        return false;
    Stmt stmt = Prepare(m_db, "insert into users(userid, nickname) values(?, ?)");
    int rc = stmt && sqlite3_bind_int64(stmt.get(), 1, userId) == SQLITE_OK && BindText(stmt.get(), 2, nickname)
                 ? sqlite3_step(stmt.get())
                 : SQLITE_ERROR;
    bool ok = rc == SQLITE_DONE;
    if (!ok) {
        // The low byte is the primary result code, so extended codes match as well: 1555 (primary
        // key taken) & 0xFF = 19 = SQLITE_CONSTRAINT. A taken id thus leaves the flag false, and
        // the caller can try another.
        m_lastCallFailed = (rc & 0xFF) != SQLITE_CONSTRAINT;
        m_errMsg = Utf8ToWideString(sqlite3_errmsg(m_db));
        KeepError(FormatWide(L"Insert user '%s' failed. Error msg is : %s", nickname.c_str(), m_errMsg.c_str()));
    }
    return ok;
}

bool CMgrDatabase::IsRoomHost(const std::wstring& roomId, const std::wstring& nickname)
{
    m_lastCallFailed = false;
    if (!m_db)
        return false;
    Stmt stmt = Prepare(m_db, "select nickname from hosts where roomid=?");
    int rc = stmt && BindText(stmt.get(), 1, roomId) ? sqlite3_step(stmt.get()) : SQLITE_ERROR;
    // One step is enough, since roomid is unique. Another nickname gives false without setting the
    // failure flag.
    if (rc == SQLITE_ROW)
        return ColumnText(stmt.get(), 0) == nickname;
    if (rc != SQLITE_DONE) {
        m_lastCallFailed = true;
        m_errMsg = Utf8ToWideString(sqlite3_errmsg(m_db));
        KeepError(FormatWide(L"Query room(%s) host failed. Error msg is : %s", roomId.c_str(), m_errMsg.c_str()));
    }
    return false;
}

bool CMgrDatabase::InsertHost(const std::wstring& roomId, const std::wstring& nickname)
{
    m_lastCallFailed = false;
    if (!m_db)
        return false;
    Stmt stmt = Prepare(m_db, "insert into hosts(roomid, nickname) values(?, ?)");
    int rc = stmt && BindText(stmt.get(), 1, roomId) && BindText(stmt.get(), 2, nickname) ? sqlite3_step(stmt.get())
                                                                                          : SQLITE_ERROR;
    // An insert returns no rows, so success is SQLITE_DONE; a room id already present keeps its
    // stored host.
    bool ok = rc == SQLITE_DONE;
    if (!ok) {
        m_lastCallFailed = (rc & 0xFF) != SQLITE_CONSTRAINT;
        m_errMsg = Utf8ToWideString(sqlite3_errmsg(m_db));
        KeepError(FormatWide(L"Insert room(%s) host(%s). failed. Error msg is : %s", roomId.c_str(), nickname.c_str(),
                             m_errMsg.c_str()));
    }
    return ok;
}

void CMgrDatabase::Close()
{
    // Makes a second call harmless, as when the destructor follows an explicit Close.
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}
