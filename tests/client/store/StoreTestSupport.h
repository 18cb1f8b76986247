// Shared by the store tests: a private data root for the process, temporary
// folders, a second raw connection to look at a database file, sample lines.
#pragma once

#include "client/store/ChatLineRecord.h"
#include "tests/support/TempDir.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace storetest {

// A fresh folder, removed with its contents afterwards; Path ends in '/'.
using TempFolder = testsupport::TempDir;

// The log and anything else that asks for the data folder go below a
// temporary root, set before the first use of GetDataFolder.
inline const TempFolder& ProcessDataRoot()
{
    static TempFolder root;
    return root;
}
struct DataRootSetter
{
    DataRootSetter() { setenv("KIRAVO_DATA_ROOT", ProcessDataRoot().Path().c_str(), 1); }
};
inline DataRootSetter g_dataRootSetter;

// The store's database file of a user below a data folder.
inline std::string DbFile(const TempFolder& folder, uint32_t user)
{
    return folder.Path() + "LocalDB/" + std::to_string(user) + "/dat_02.db";
}

// The process's log so far.
inline std::wstring ReadLog()
{
    std::ifstream in(std::string(ProcessDataRoot().Path()) + "Marlox/Kiravo/Log/log.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    return std::wstring(bytes.begin(), bytes.end()); // the checked texts are ASCII
}

// A second connection to a database file, for checks and for faults the
// store's own statements cannot make (triggers, extra rows).
class RawDb
{
public:
    explicit RawDb(const std::string& path) { sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr); }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool Exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Every cell of the result, row by row; NULL as "<null>".
    std::vector<std::vector<std::string>> Rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    long long Count(const std::string& sql)
    {
        auto rows = Rows(sql);
        return rows.empty() ? -1 : std::stoll(rows[0][0]);
    }

private:
    sqlite3* m_db = nullptr;
};

inline ChatLineRecord MakeLine(uint32_t roomId, const std::wstring& text, const std::wstring& userName = L"alice")
{
    ChatLineRecord line;
    line.m_sender.m_userId = 1001;
    line.m_sender.m_userName = userName;
    line.m_sender.m_nickName = L"Alice";
    line.m_sender.m_serverId = 7;
    line.m_sender.m_role = 1;
    line.m_sender.m_sex = 2;
    line.m_sender.m_applyTime = 123456;
    line.m_font.m_bold = 1;
    line.m_font.m_size = 14;
    line.m_font.m_colour = 0x00FF0000;
    line.m_font.m_face = L"Arial";
    line.m_text = text;
    line.m_time = L"2026-12-17 06:30:00";
    line.m_roomId = roomId;
    return line;
}

// Polls until the condition holds; false when it did not within the time.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace storetest
