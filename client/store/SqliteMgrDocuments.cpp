// CSqliteMgr: documents with their page images (PPTInfo, PPTPageInfo) and
// the upload/download state of files (PPTStatus).
#include "client/core/LogFile.h"
#include "client/core/ScopedLock.h"
#include "client/store/SqliteMgr.h"
#include "client/store/SqliteStatement.h"

namespace {

// Accepts 0 to 3 with both ends included, so 3 passes while -1 and 4 do not. SetPPTStatus and
// UpdatePPTStatusByFileId return false for a value outside the range, whereas SetPPTStatuses skips
// that entry and goes on.
bool IsDocStatus(int status)
{
    return status >= 0 && status <= 3;
}

} // namespace

// Replaces everything stored for the file id in one transaction: the PPTInfo row is updated or
// added, the old page rows are deleted and the new ones written. The number of paths is not
// compared with m_total here, but GetPPTInfo requires them to be equal: a document saved with a
// total of 10 and 4 paths is stored, yet cannot be read back.
bool CSqliteMgr::InsertPPTInfo(const DocPageList& pages, uint64_t fileId, uint32_t roomId, const std::wstring& fileName)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    const wchar_t* what = L"Insert PPT info";
    if (!BeginTransaction(what))
        return false;

    // Reads the error text and code right after the failing statement, because the rollback in
    // EndTransaction runs further SQL on the same connection and would replace them.
    auto step = [this](const char* sql, const SqlParams& params) {
        if (ExecuteDirect(sql, params) == SQLITE_OK)
            return true;
        m_lastError = Utf8ToWideString(sqlite3_errmsg(m_db));
        CLogFile::GetInstance().Write(L"Error : Insert PPT info failed! Error:%d, Description:%s",
                                      sqlite3_errcode(m_db), m_lastError.c_str());
        return false;
    };
    // SQLite integers are signed 64-bit, so an id above the signed range is stored as a negative
    // number: 18446744073709551615 becomes -1. The same cast is used for every lookup, and
    // GetPPTInfoFileIds casts back.
    const int64_t id = static_cast<int64_t>(fileId);
    bool stored;
    if (CountTableRows(kPPTInfo, "file_id = ?", {id}) > 0)
        stored = step("UPDATE PPTInfo SET room_id = ?, file_name = ?, cur_page = ?, total_page = ? WHERE file_id = ?",
                      {SqlInt32(roomId), SqlText(fileName), SqlInt32(pages.m_current), SqlInt32(pages.m_total), id});
    else
        stored = step("INSERT INTO PPTInfo (room_id, file_id, file_name, cur_page, total_page) VALUES (?, ?, ?, ?, ?)",
                      {SqlInt32(roomId), id, SqlText(fileName), SqlInt32(pages.m_current), SqlInt32(pages.m_total)});
    // Old pages must go before the new ones are added. If 3 pages replaced 5 without this, the
    // rows with index 3 and 4 would remain and GetPPTInfo would count more rows than the total.
    stored = stored && step("DELETE FROM PPTPageInfo WHERE file_id = ?", {id});
    for (size_t index = 0; stored && index < pages.m_paths.size(); ++index)
        stored = step("INSERT INTO PPTPageInfo (file_id, page_index, jpg_path) VALUES (?, ?, ?)",
                      {id, static_cast<int64_t>(index), SqlText(pages.m_paths[index])});

    return EndTransaction(what, stored);
}

// Needs both the PPTInfo row and a complete set of page rows. The current page and total are
// written to `pages` before the page rows are read, so after a false return they may already have
// changed while m_paths is still the caller's.
bool CSqliteMgr::GetPPTInfo(DocPageList& pages, uint64_t fileId)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    const int64_t id = static_cast<int64_t>(fileId);
    SqliteTable info;
    int rc = ReadTable("SELECT inner_id, room_id, file_id, file_name, cur_page, total_page FROM PPTInfo "
                       "WHERE file_id = ? ORDER BY inner_id",
                       {id}, info);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"Error : Get table PPTInfo failed! Error:%d, Description:%s", rc);
        return false;
    }
    // Rows come ordered by inner_id, so should a file id have several, the last one, with the
    // highest inner_id, is used.
    if (info.rows == 0 || info.columns != 6)
        return false;
    pages.m_current = static_cast<uint16_t>(CellInt32(info.Cell(info.rows - 1, 4)));
    pages.m_total = static_cast<uint16_t>(CellInt32(info.Cell(info.rows - 1, 5)));

    SqliteTable rows;
    rc = ReadTable("SELECT inner_id, file_id, page_index, jpg_path FROM PPTPageInfo WHERE file_id = ? "
                   "ORDER BY page_index",
                   {id}, rows);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"Error : Get table PPTPageInfo failed! Error:%d, Description:%s", rc);
        return false;
    }
    // A page list that does not hold every page of the document is not one.
    if (rows.rows == 0 || rows.columns != 4 || rows.rows != pages.m_total)
        return false;
    pages.m_paths.clear();
    for (size_t row = 0; row < rows.rows; ++row)
        pages.m_paths.push_back(CellText(rows.Cell(row, 3)));
    return true;
}

bool CSqliteMgr::PPTStatusExists(const char* condition, const SqlParams& params)
{
    return CountTableRows(kPPTStatus, condition, params) > 0;
}

// Finds the row by MD5 and room, or by file id alone when the MD5 is empty; one of the two keys
// must be given. An existing row also takes the given room and file id, but its MD5 is left alone.
bool CSqliteMgr::SetPPTStatus(int status, const std::wstring& md5, uint32_t roomId, uint64_t fileId)
{
    CScopedLock guard(&m_lock);
    if (!IsDocStatus(status) || (md5.empty() && fileId == 0))
        return false;
    if (m_notOpen)
        return false;
    const char* condition = md5.empty() ? "file_id = ?" : "file_md5 = ? AND room_id = ?";
    SqlParams where = md5.empty() ? SqlParams {SqlFileIdText(fileId)} : SqlParams {SqlText(md5), SqlInt32(roomId)};
    if (PPTStatusExists(condition, where)) {
        // The bound values follow the order of the question marks: the three SET values, then
        // those of the condition. Status 2, room 7, file id 9 and an MD5 give 2, 7, 9, MD5, 7;
        // with an empty MD5 they are 2, 7, 9, 9.
        SqlParams params {static_cast<int64_t>(status), SqlInt32(roomId), SqlFileIdText(fileId)};
        params.insert(params.end(), where.begin(), where.end());
        std::string sql = std::string("UPDATE PPTStatus SET file_status = ?, room_id = ?, file_id = ? WHERE ") + condition;
        return Execute(sql.c_str(), params);
    }
    return Execute("INSERT INTO PPTStatus (file_status, file_md5, room_id, file_id) VALUES (?, ?, ?, ?)",
                   {static_cast<int64_t>(status), SqlText(md5), SqlInt32(roomId), SqlFileIdText(fileId)});
}

// An update by MD5 changes the status only and keeps the stored file id, unlike SetPPTStatus,
// which overwrites it. The file id of an entry is used when a row is added or the MD5 is empty.
bool CSqliteMgr::SetPPTStatuses(const std::vector<DocStatus>& statuses, uint32_t roomId)
{
    CScopedLock guard(&m_lock);
    if (statuses.empty())
        return true;
    if (m_notOpen)
        return false;
    // One transaction and two statements made once, so a long document list
    // costs one write to the disk and no parsing per document.
    const wchar_t* what = L"Set PPT statuses";
    if (!BeginTransaction(what))
        return false;
    // The inner block ends the lifetime of both statements before EndTransaction commits or rolls
    // back.
    bool stored = true;
    {
        SqliteStatement update(m_db, "UPDATE PPTStatus SET file_status = ? WHERE file_md5 = ? AND room_id = ?");
        SqliteStatement insert(m_db, "INSERT INTO PPTStatus (file_status, file_md5, room_id, file_id) VALUES (?, ?, ?, ?)");
        stored = update.Prepared() && insert.Prepared();
        for (auto s = statuses.begin(); stored && s != statuses.end(); ++s) {
            if (!IsDocStatus(s->status) || (s->md5.empty() && s->fileId == 0))
                continue; // refused alone as well; the others still count
            if (s->md5.empty()) {
                // Takes m_lock again while this method holds it, so the lock has to be re-entrant.
                // Its writes belong to the transaction opened above.
                stored = SetPPTStatus(s->status, s->md5, roomId, s->fileId);
                continue;
            }
            // The row of the MD5 in the room takes the status; without one a row is added.
            sqlite3_reset(update.Get());
            // A statement that has been stepped must be reset before new values can be bound,
            // hence the reset ahead of each use.
            stored = update.Bind({static_cast<int64_t>(s->status), SqlText(s->md5), SqlInt32(roomId)}) == SQLITE_OK &&
                     update.Step() == SQLITE_DONE;
            // SQLite counts the rows matched by the UPDATE, even if the status was already the
            // same, so 0 means that no row exists. An MD5 listed twice is inserted the first time
            // and updated the second. The count has to be read before another writing statement
            // runs.
            if (stored && sqlite3_changes(m_db) == 0) {
                sqlite3_reset(insert.Get());
                stored = insert.Bind({static_cast<int64_t>(s->status), SqlText(s->md5), SqlInt32(roomId),
                                      SqlFileIdText(s->fileId)}) == SQLITE_OK &&
                         insert.Step() == SQLITE_DONE;
            }
        }
        if (!stored) {
            m_lastError = Utf8ToWideString(sqlite3_errmsg(m_db));
            CLogFile::GetInstance().Write(L"Error : %s failed! Error:%d, Description:%s", what, sqlite3_errcode(m_db),
                                          m_lastError.c_str());
        }
    }
    return EndTransaction(what, stored);
}

// An empty result can also mean a closed store or a failed read. An id listed here has a PPTInfo
// row, but GetPPTInfo may still refuse it when its page rows are incomplete.
std::vector<uint64_t> CSqliteMgr::GetPPTInfoFileIds()
{
    CScopedLock guard(&m_lock);
    std::vector<uint64_t> ids;
    if (m_notOpen)
        return ids;
    SqliteTable table;
    const int rc = ReadTable("SELECT file_id FROM PPTInfo", {}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"Error : Get table PPTInfo failed! Error:%d, Description:%s", rc);
        return ids;
    }
    ids.reserve(table.rows);
    for (size_t row = 0; row < table.rows; ++row)
        ids.push_back(static_cast<uint64_t>(CellInt64(table.Cell(row, 0))));
    return ids;
}

// `status` and `*fileId` are written only on success. Passing null for fileId leaves that column
// out of the query, which is why the expected column count is 2 or 1.
bool CSqliteMgr::GetPPTStatus(int& status, const std::wstring& md5, uint32_t roomId, uint64_t* fileId)
{
    CScopedLock guard(&m_lock);
    if (md5.empty() || m_notOpen)
        return false;
    SqliteTable table;
    int rc = ReadTable(fileId ? "SELECT file_status, file_id FROM PPTStatus WHERE file_md5 = ? AND room_id = ? "
                                "ORDER BY inner_id"
                              : "SELECT file_status FROM PPTStatus WHERE file_md5 = ? AND room_id = ? ORDER BY inner_id",
                       {SqlText(md5), SqlInt32(roomId)}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"Error : Get table PPTStatus failed! Error:%d, Description:%s", rc);
        return false;
    }
    if (table.rows == 0 || table.columns != (fileId ? 2 : 1))
        return false;
    // With several rows for the same MD5 and room, the one with the highest inner_id counts.
    size_t row = table.rows - 1;
    status = CellInt32(table.Cell(row, 0));
    if (fileId)
        *fileId = CellUInt64(table.Cell(row, 1));
    return true;
}

// Applies to every row with this file id, whatever its room.
bool CSqliteMgr::UpdatePPTStatusByFileId(int status, uint64_t fileId)
{
    CScopedLock guard(&m_lock);
    if (fileId == 0 || !IsDocStatus(status) || m_notOpen)
        return false;
    // An UPDATE that matches nothing still completes without error, so the row is looked for first
    // to return false when there is none. The lock is held across both steps.
    if (!PPTStatusExists("file_id = ?", {SqlFileIdText(fileId)}))
        return false;
    return Execute("UPDATE PPTStatus SET file_status = ? WHERE file_id = ?",
                   {static_cast<int64_t>(status), SqlFileIdText(fileId)});
}

bool CSqliteMgr::UpdatePPTStatusByMd5(int status, const std::wstring& md5, uint32_t roomId)
{
    CScopedLock guard(&m_lock);
    if (md5.empty() || m_notOpen)
        return false;
    if (!PPTStatusExists("file_md5 = ? AND room_id = ?", {SqlText(md5), SqlInt32(roomId)}))
        return false;
    return Execute("UPDATE PPTStatus SET file_status = ? WHERE file_md5 = ? AND room_id = ?",
                   {static_cast<int64_t>(status), SqlText(md5), SqlInt32(roomId)});
}

// Ties the rows of an MD5 in a room to a file id and leaves their status as it was; false when
// there is no such row.
bool CSqliteMgr::UpdatePPTFileIdByMd5(uint64_t fileId, const std::wstring& md5, uint32_t roomId)
{
    CScopedLock guard(&m_lock);
    if (md5.empty() || m_notOpen)
        return false;
    if (!PPTStatusExists("file_md5 = ? AND room_id = ?", {SqlText(md5), SqlInt32(roomId)}))
        return false;
    return Execute("UPDATE PPTStatus SET file_id = ? WHERE file_md5 = ? AND room_id = ?",
                   {SqlFileIdText(fileId), SqlText(md5), SqlInt32(roomId)});
}

// A DELETE that matches no row also completes, so true does not prove that a row existed.
bool CSqliteMgr::DeletePPTStatusByFileId(uint64_t fileId)
{
    return Execute("DELETE FROM PPTStatus WHERE file_id = ?", {SqlFileIdText(fileId)});
}

bool CSqliteMgr::DeletePPTStatusByMd5(const std::wstring& md5, uint32_t roomId)
{
    if (md5.empty())
        return false;
    return Execute("DELETE FROM PPTStatus WHERE file_md5 = ? AND room_id = ?", {SqlText(md5), SqlInt32(roomId)});
}

// Goes through ExecuteDirect, so a failure is reported by the return value alone, without a log
// entry.
bool CSqliteMgr::DeletePPTStatusByRoomId(uint32_t roomId)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    return ExecuteDirect("DELETE FROM PPTStatus WHERE room_id = ?", {SqlInt32(roomId)}) == SQLITE_OK;
}
