// Inside the store: a prepared statement that is always finalized, the
// binding of SqlValue parameters, and whole results read as text cells.
#pragma once

#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

class SqliteStatement
{
public:
    SqliteStatement(sqlite3* db, const char* sql)
    {
        m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool Prepared() const { return m_code == SQLITE_OK && m_stmt; }
    int PrepareCode() const { return m_code; }
    sqlite3_stmt* Get() const { return m_stmt; }

    // Binds the values to parameters 1, 2, ...; the texts are copied.
    int Bind(const SqlParams& params)
    {
        int index = 1;
        for (const SqlValue& value : params) {
            int rc = SQLITE_OK;
            if (const int64_t* number = std::get_if<int64_t>(&value))
                rc = sqlite3_bind_int64(m_stmt, index, *number);
            else if (const std::string* text = std::get_if<std::string>(&value))
                rc = sqlite3_bind_text(m_stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(m_stmt, index);
            if (rc != SQLITE_OK)
                return rc;
            ++index;
        }
        return SQLITE_OK;
    }

    int Step() { return sqlite3_step(m_stmt); }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

// Every row of a result as text cells (NULL kept apart), like a whole-table read.
struct SqliteTable
{
    int columns = 0;
    size_t rows = 0;
    std::vector<std::optional<std::string>> cells;

    const std::optional<std::string>& Cell(size_t row, int column) const
    {
        return cells[row * static_cast<size_t>(columns) + static_cast<size_t>(column)];
    }
};

// Values as the store writes them: texts as UTF-8, 32-bit ids and counts as
// signed 32-bit numbers (an id of 2^31 or more is stored negative and reads
// back to the same 32 bits), colours as unsigned 32-bit numbers.
inline SqlValue SqlText(const std::wstring& text)
{
    return WideToUtf8String(text);
}
inline SqlValue SqlInt32(uint32_t value)
{
    return static_cast<int64_t>(static_cast<int32_t>(value));
}
inline SqlValue SqlSigned(int32_t value)
{
    return static_cast<int64_t>(value);
}
inline SqlValue SqlUnsigned(uint32_t value)
{
    return static_cast<int64_t>(value);
}
inline SqlValue SqlFlag(uint8_t value)
{
    return static_cast<int64_t>(value != 0 ? 1 : 0);
}
// PPTStatus keeps the 64-bit file id as its unsigned decimal text.
inline SqlValue SqlFileIdText(uint64_t fileId)
{
    return std::to_string(fileId);
}

// Cells read back: decimal parsing, NULL as 0 or an empty text.
inline int64_t CellInt64(const std::optional<std::string>& cell)
{
    if (!cell)
        return 0;
    return std::strtoll(cell->c_str(), nullptr, 10);
}
inline int32_t CellInt32(const std::optional<std::string>& cell)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(CellInt64(cell))));
}
inline uint32_t CellUInt32(const std::optional<std::string>& cell)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(CellInt64(cell)));
}
inline uint64_t CellUInt64(const std::optional<std::string>& cell)
{
    if (!cell)
        return 0;
    return std::strtoull(cell->c_str(), nullptr, 10);
}
inline std::wstring CellText(const std::optional<std::string>& cell)
{
    return cell ? Utf8ToWideString(*cell) : std::wstring();
}
