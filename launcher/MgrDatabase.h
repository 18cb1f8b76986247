// CMgrDatabase: the launcher's SQLite store "MgrDB/KRMgr.db": the user id the
// launcher gave each nickname (table users) and the host of each room it made
// (table hosts). Every call answers false at once when the file could not be
// opened. A call waits up to two seconds for another process's lock.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

class CMgrDatabase
{
public:
    // The process-wide store on the data folder's "MgrDB/KRMgr.db", opened
    // on the first call; null only when it cannot be allocated.
    static CMgrDatabase* GetInstance();
    // Closes and deletes the process-wide store (the launcher window's end).
    static void DestroyInstance();

    // A store on the given file (the folder must exist).
    explicit CMgrDatabase(const std::wstring& path);
    ~CMgrDatabase();
    CMgrDatabase(const CMgrDatabase&) = delete;
    CMgrDatabase& operator=(const CMgrDatabase&) = delete;

    static constexpr int kBusyTimeoutMs = 2000;

    bool IsOpen() const { return m_db != nullptr; }
    // True when the last call could not read or write the store (a lock held
    // too long, a broken file), as against finding nothing or a taken id.
    bool LastCallFailed() const { return m_lastCallFailed; }

    // The lowest user id stored for the nickname (exact, case-sensitive).
    bool QueryUserId(const std::wstring& nickname, int32_t& userId);
    // False when the row was not inserted (for example the id is taken).
    bool InsertUser(int32_t userId, const std::wstring& nickname);
    // True when the room's stored host equals the nickname exactly.
    bool IsRoomHost(const std::wstring& roomId, const std::wstring& nickname);
    // False when the row was not inserted (for example the room id is taken).
    bool InsertHost(const std::wstring& roomId, const std::wstring& nickname);
    void Close();

    const std::wstring& GetLastError() const { return m_lastError; }

private:
    bool Open(const std::wstring& path);
    void CreateTables();
    void KeepError(const std::wstring& text);

    sqlite3* m_db = nullptr;
    std::wstring m_errMsg;    // the last message of SQLite
    std::wstring m_lastError; // the text of the last failure
    bool m_lastCallFailed = false;
};
