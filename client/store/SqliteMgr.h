// The local record store on SQLite: the file "LocalDB/<user id>/dat_02.db"
// under the data folder, its tables, and every IDBMgr operation on them.
#pragma once

#include "client/store/IDBMgr.h"
#include "platform/Sync.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct SqliteTable;

// One value bound to a statement parameter: NULL, an integer or UTF-8 text.
using SqlValue = std::variant<std::nullptr_t, int64_t, std::string>;
using SqlParams = std::vector<SqlValue>;

class CSqliteMgr : public IDBMgr
{
public:
    // How long a statement waits for another connection's lock on the file.
    static constexpr int kBusyTimeoutMs = 2000;

    // The process-wide store, made on first use.
    static CSqliteMgr* GetInstance();

    // dataFolder (ending in '/') holds "LocalDB/"; empty means GetDataFolder().
    // Besides the one instance, only tests make stores of their own.
    explicit CSqliteMgr(std::wstring dataFolder = std::wstring());
    ~CSqliteMgr() override;
    CSqliteMgr(const CSqliteMgr&) = delete;
    CSqliteMgr& operator=(const CSqliteMgr&) = delete;

    // Table index: 0 MsgInfo, 1 RoomInfo, 2 OptionInfo, 3 VideoInfo,
    // 4 QuestionInfo, 5 FontInfo, 6 PPTInfo, 7 PPTPageInfo, 8 PPTStatus,
    // 9 PenInfo, 10 UserInfo; any other index gives an empty name.
    enum TableIndex
    {
        kMsgInfo = 0, kRoomInfo, kOptionInfo, kVideoInfo, kQuestionInfo, kFontInfo,
        kPPTInfo, kPPTPageInfo, kPPTStatus, kPenInfo, kUserInfo, kTableCount
    };
    static std::wstring GetTableName(int index);

    // IDBMgr
    bool InitDB(uint32_t userId) override;
    bool DeletePPTStatusByRoomId(uint32_t roomId) override;
    bool QueryMsgInfo(uint32_t roomId, int first, int last, std::vector<MsgInfoRecord>& records) override;
    bool QueryRoomInfo(uint32_t roomId, RoomInfoRecord& room) override;
    bool InsertMsgInfoBatch(std::list<ChatLineRecord> lines) override;
    bool InsertMsgInfo(const ParticipantRecord& sender, const ChatFontRecord& font, const std::wstring& text,
                       uint32_t roomId, std::wstring time) override;
    bool InsertRoomInfo(const RoomInfoRecord& room) override;
    bool GetAllRoomNames(std::map<uint32_t, std::wstring>& names) override;
    bool SearchByUserName(const std::wstring& userName, std::vector<MsgInfoRecord>& records) override;
    bool SearchByKey(const std::wstring& key, std::vector<MsgInfoRecord>& records, uint32_t roomId) override;
    bool DeleteMsgInfo(uint32_t msgId) override;
    bool DeleteRoomInfo(uint32_t roomId) override;
    bool DeleteMsgInfoByRoom(uint32_t roomId, int offset, int limit) override;
    int GetMsgInfoCount(uint32_t roomId) override;
    bool SaveOptionInfo(const AvSettingsRecord& settings) override;
    bool GetOptionInfo(AvSettingsRecord& settings) override;
    bool QueryQuestionInfo(uint32_t roomId, uint32_t userId, std::vector<QuestionRecord>& questions) override;
    void QueryQuestionInfoByServerId(uint32_t serverQuestionId, QuestionRecord& question) override;
    bool InsertQuestionInfo(const QuestionRecord& question) override;
    bool UpdateQuestionServerId(uint32_t serverQuestionId, uint32_t questionId) override;
    int GetQuestionTableLastRowId() override;
    // Runs only the store's own reading statements: -1 for any other text.
    int GetSqlite_db_column_count(const std::wstring& statement) override;
    bool SaveFontInfo(const ChatFontRecord& font) override;
    bool GetFontInfo(ChatFontRecord& font) override;
    bool InsertPPTInfo(const DocPageList& pages, uint64_t fileId, uint32_t roomId, const std::wstring& fileName) override;
    bool GetPPTInfo(DocPageList& pages, uint64_t fileId) override;
    bool SetPPTStatus(int status, const std::wstring& md5, uint32_t roomId, uint64_t fileId) override;
    bool GetPPTStatus(int& status, const std::wstring& md5, uint32_t roomId, uint64_t* fileId = nullptr) override;
    bool UpdatePPTStatusByFileId(int status, uint64_t fileId) override;
    bool UpdatePPTStatusByMd5(int status, const std::wstring& md5, uint32_t roomId) override;
    bool UpdatePPTFileIdByMd5(uint64_t fileId, const std::wstring& md5, uint32_t roomId) override;
    bool DeletePPTStatusByFileId(uint64_t fileId) override;
    bool DeletePPTStatusByMd5(const std::wstring& md5, uint32_t roomId) override;
    bool SavePenInfo(const PenRecord& pen) override;
    bool GetPenInfo(PenRecord& pen) override;
    bool CheckFirstShow(uint8_t role) override;

    // Own operations.
    virtual int Reserved() { return 0; }
    virtual bool IsRoomExist(uint32_t roomId);
    // Not used by the client; always false.
    virtual bool UpdateRecord(int tableIndex, uint32_t roomId);
    // The highest message id; 0 when there is none.
    virtual int GetLastRowId();

    // Opens the database at the stored path unless one is open.
    bool OpenSqlite();
    // Runs one fixed statement that returns no rows; true when it completed.
    bool ExecuteQuery(const std::wstring& statement);
    // Rows of the table (one of the index's names) that meet the condition,
    // a fixed text whose values are the bound parameters: -1 for another
    // table name or a failed count, 0 while closed.
    int CountRows(const std::wstring& tableName, const char* condition = "", const SqlParams& params = {});
    int CountTableRows(int index, const char* condition = "", const SqlParams& params = {});
    bool CreateTableIfMissing(int index);
    // Deletes the document states that are not 0 (interrupted transfers).
    bool ClearUnfinishedPPTStatus();

    // Tests shorten the wait for another connection's lock.
    void SetBusyTimeout(int milliseconds);
    bool IsOpen() const;
    std::wstring GetDatabasePath() const;
    // One document's status for SetPPTStatuses.
    struct DocStatus
    {
        int status = 0;
        std::wstring md5;
        uint64_t fileId = 0;
    };
    // Sets many documents' statuses in one transaction, each as a window sets
    // one: the row of its MD5 in the room updated, otherwise SetPPTStatus.
    // All or none are stored.
    bool SetPPTStatuses(const std::vector<DocStatus>& statuses, uint32_t roomId);
    // The file ids that have a PPTInfo row, in one query (empty while closed).
    std::vector<uint64_t> GetPPTInfoFileIds();
    // Whether lines can be stored: the file is open for writing and both it
    // and its folder (where the journal goes) may be written.
    bool IsWritable();

private:
    void Close();
    // Runs a statement that returns no rows: SQLITE_OK or the failing code;
    // nothing logged. Execute also logs a failure and keeps its message.
    int ExecuteDirect(const char* sql, const SqlParams& params = {}, bool* prepared = nullptr);
    bool Execute(const char* sql, const SqlParams& params = {});
    // Reads every result row; SQLITE_OK or the failing result code, with
    // the message kept as the last error text.
    int ReadTable(const char* sql, const SqlParams& params, SqliteTable& table);
    void LogReadFailure(const wchar_t* format, int code);
    // InitDB's tables, index and cleared document states; false when the
    // states could not be cleared.
    bool PrepareTables();
    bool BeginTransaction(const wchar_t* what);
    // Commits when `stored`, else (or when the commit fails) rolls back;
    // true when the transaction's writes are kept.
    bool EndTransaction(const wchar_t* what, bool stored);
    void RollBack(const wchar_t* what);
    // Inserts or updates the one row of OptionInfo, FontInfo or PenInfo.
    bool SaveSingleRow(int index, const char* insertSql, const char* updateSql, const SqlParams& params);
    // Every row of a single-row table; false without a row or with another
    // number of columns.
    bool ReadSingleRow(const char* sql, int columns, const wchar_t* failure, SqliteTable& table);
    bool QueryChatLines(const char* sql, const SqlParams& params, const wchar_t* failure,
                        std::vector<MsgInfoRecord>& records);
    bool PPTStatusExists(const char* condition, const SqlParams& params);

    const std::wstring m_dataFolder;
    bool m_notOpen = true;
    bool m_initialised = false; // InitDB completed for m_path
    int m_busyTimeoutMs = kBusyTimeoutMs;
    sqlite3* m_db = nullptr;
    std::wstring m_path;
    std::wstring m_lastError;
    mutable platform::CriticalSection m_lock;
};
