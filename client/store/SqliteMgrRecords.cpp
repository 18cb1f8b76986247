// CSqliteMgr: rooms, the settings, font and pen rows, quiz questions and
// the first-show flags.
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/ScopedLock.h"
#include "client/store/SqliteMgr.h"
#include "client/store/SqliteStatement.h"

namespace {

// Copies rooms, settings, fonts, pens, quiz questions and first-show flags between record structs
// and SQLite rows. Writes bind their values by position and go through Execute or ExecuteDirect;
// reads load the whole result into a SqliteTable and convert its text cells by column number, so a
// SELECT list and the cell indexes that read it must change together. Methods that take m_lock
// hold it to their end, which keeps a check and the write that depends on it in one step. The
// three settings savers share SaveSingleRow, and their getters share ReadSingleRow.
constexpr const char* kRoomColumns =
    "SELECT room_id, maxAud, maxAtt, maxHost, room_state, quality, room_name, \"desc\", start_time, dur, teacher "
    "FROM RoomInfo ";

constexpr const char* kQuestionColumns =
    "SELECT question_id, questionServer_id, user_id, room_id, question, allanswer, defaultanswer_index, "
    "answer_count, QuestionType, Question_time FROM QuestionInfo ";

// An on/level pair in one integer: level x 10 while on, the level while off;
// a value above 10 reads as on with level value / 10. On with level 1 is
// written as 11, since 10 would read back as off with level 10.
int64_t EncodeAudioPair(const _AudioProcessPair& pair)
{
    if (!pair.on)
        return pair.level;
    if (pair.level == 1)
        return 11;
    // The product is formed in 64 bits and then cut to 32, so a huge level wraps instead of
    // overflowing int arithmetic. An ordinary level of 3 is stored as 30.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(pair.level) * 10));
}

void DecodeAudioPair(int32_t value, _AudioProcessPair& pair)
{
    if (value > 10) {
        pair.on = 1;
        // Integer division undoes both encodings: 30 gives level 3, and the special 11 gives level
        // 1.
        pair.level = value / 10;
    } else {
        pair.on = 0;
        pair.level = value;
    }
}

// Takes the record by value and overwrites only the fields that have a column in kQuestionColumns.
// Anything else in the passed record survives into the result, which is why the caller supplies
// the starting record.
QuestionRecord QuestionFromRow(const SqliteTable& table, size_t row, QuestionRecord question)
{
    question.m_questionId = CellUInt32(table.Cell(row, 0));
    question.m_serverQuestionId = CellUInt32(table.Cell(row, 1));
    question.m_userId = CellUInt32(table.Cell(row, 2));
    question.m_roomId = CellUInt32(table.Cell(row, 3));
    question.m_question = CellText(table.Cell(row, 4));
    question.m_allAnswers = CellText(table.Cell(row, 5));
    // Despite the column's name, the default answer is handled as text here and in
    // InsertQuestionInfo; no number is parsed.
    question.m_defaultAnswer = CellText(table.Cell(row, 6));
    question.m_answerCount = CellUInt32(table.Cell(row, 7));
    question.m_questionType = CellInt32(table.Cell(row, 8));
    question.m_time = CellText(table.Cell(row, 9));
    return question;
}

} // namespace

// ---- Rooms ----

bool CSqliteMgr::IsRoomExist(uint32_t roomId)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    SqliteTable table;
    // The id must go through the same SqlInt32 conversion as in the insert. Room 3000000000 is
    // stored as -1294967296, so binding the unsigned value here would not find it.
    int rc = ReadTable("SELECT room_id FROM RoomInfo WHERE room_id = ?", {SqlInt32(roomId)}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"IsRoomExist gettable Error:%d, Description:%s", rc);
        return false;
    }
    // False therefore has three meanings: the store is not open, the read failed, or the room has
    // no row.
    return table.rows > 0;
}

// Adds a room only if its id is new. A duplicate returns false and leaves the stored row as it
// was, so this cannot be used to refresh a room.
bool CSqliteMgr::InsertRoomInfo(const RoomInfoRecord& room)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    CSqliteMgr* self = this;
    // IsRoomExist takes m_lock again on the same thread, so the lock has to be re-entrant. Holding
    // it from here through the insert keeps another thread from adding the same room in between.
    if (self->IsRoomExist(room.m_roomId))
        return false;
    return Execute("INSERT INTO RoomInfo (room_id, maxAud, maxAtt, maxHost, room_state, quality, room_name, \"desc\", "
                   "start_time, dur, teacher) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {SqlInt32(room.m_roomId), SqlInt32(room.m_maxAud), SqlInt32(room.m_maxAtt),
                    SqlInt32(room.m_maxHost), SqlInt32(room.m_state), SqlInt32(room.m_quality), SqlText(room.m_name),
                    SqlText(room.m_description), SqlText(room.m_startTime), SqlText(room.m_duration),
                    SqlText(room.m_teacher)});
}

bool CSqliteMgr::QueryRoomInfo(uint32_t roomId, RoomInfoRecord& room)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    SqliteTable table;
    // Built once, since only the bound id varies. The ORDER BY makes row 0 the one with the lowest
    // innerid if a room has several rows.
    static const std::string sql = std::string(kRoomColumns) + "WHERE room_id = ? ORDER BY innerid";
    int rc = ReadTable(sql.c_str(), {SqlInt32(roomId)}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"QueryRoomInfo gettable Error:%d, Description:%s", rc);
        return false;
    }
    // True means that the read worked, not that the room was found. With no row the caller's
    // record is left untouched, so a caller that needs to know must preset a field and compare it.
    if (table.rows == 0)
        return true;
    room.m_roomId = CellUInt32(table.Cell(0, 0));
    // Only the low 16 bits of each limit are kept: a stored 70000 would come back as 4464.
    room.m_maxAud = static_cast<uint16_t>(CellInt32(table.Cell(0, 1)));
    room.m_maxAtt = static_cast<uint16_t>(CellInt32(table.Cell(0, 2)));
    room.m_maxHost = static_cast<uint16_t>(CellInt32(table.Cell(0, 3)));
    room.m_state = CellUInt32(table.Cell(0, 4));
    room.m_quality = CellUInt32(table.Cell(0, 5));
    room.m_name = CellText(table.Cell(0, 6));
    room.m_description = CellText(table.Cell(0, 7));
    room.m_startTime = CellText(table.Cell(0, 8));
    room.m_duration = CellText(table.Cell(0, 9));
    room.m_teacher = CellText(table.Cell(0, 10));
    return true;
}

bool CSqliteMgr::GetAllRoomNames(std::map<uint32_t, std::wstring>& names)
{
    CScopedLock guard(&m_lock);
    // Cleared before the open check, so a failed call leaves an empty map rather than names from
    // an earlier one.
    names.clear();
    if (m_notOpen)
        return false;
    SqliteTable table;
    int rc = ReadTable("SELECT room_id, room_name FROM RoomInfo ORDER BY innerid", {}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"GetAllRoomNames gettable Error:%d, Description:%s", rc);
        return false;
    }
    // emplace does not replace an existing key, so if a room id occurs twice the name from the row
    // with the lower innerid wins.
    for (size_t row = 0; row < table.rows; ++row)
        names.emplace(CellUInt32(table.Cell(row, 0)), CellText(table.Cell(row, 1)));
    return true;
}

// The statement names only RoomInfo; questions stored for the room are not part of it. To SQLite,
// a room id that matches no row is not an error.
bool CSqliteMgr::DeleteRoomInfo(uint32_t roomId)
{
    return Execute("DELETE FROM RoomInfo WHERE room_id = ?", {SqlInt32(roomId)});
}

bool CSqliteMgr::UpdateRecord(int, uint32_t)
{
    return false;
}

// ---- Single-row tables: OptionInfo, FontInfo, PenInfo ----

bool CSqliteMgr::SaveSingleRow(int index, const char* insertSql, const char* updateSql, const SqlParams& params)
{
    // Inserts the first row or updates the existing one, with the same params for both statements.
    // The INSERT and the UPDATE must therefore list their columns in the same order. The lock
    // spans the count and the write, so two savers cannot both see an empty table and both insert.
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    int count = CountTableRows(index);
    // A negative count is taken as a failed count; writing on a guess could add a second row.
    if (count < 0)
        return false;
    if (count == 0)
        return Execute(insertSql, params);
    // The update statements have no WHERE clause and change every row they find, so they are run
    // only once a single row is left.
    if (count == 1)
        return Execute(updateSql, params);

    // More than one row (left by an older program or an interrupted write):
    // keep the last row, the one the readers take, and update it, all or
    // nothing.
    const wchar_t* what = L"Repair single-row table";
    if (!BeginTransaction(what))
        return false;
    std::string table = WideToUtf8String(GetTableName(index));
    // A table name cannot be a bound parameter, so it is joined into the text; it comes from
    // GetTableName, not from the record being saved. With inner_id values 3, 5 and 9, rows 3 and 5
    // are deleted and 9 stays.
    std::string trim = "DELETE FROM " + table + " WHERE inner_id <> (SELECT MAX(inner_id) FROM " + table + ")";
    // If the trim fails, the update is skipped, because without the trim it would overwrite all
    // the rows.
    bool saved = Execute(trim.c_str()) && Execute(updateSql, params);
    // Called after success and failure alike, with the outcome passed in, so that the transaction
    // begun above is not left open.
    if (!EndTransaction(what, saved))
        return false;
    CLogFile::GetInstance().Write(L"Infor : table %S held %d rows, kept the last one", table.c_str(), count);
    return true;
}

// Takes no lock itself: the caller must already hold m_lock, as the three getters do. The SELECT
// must sort by inner_id ascending, because the callers take the last row.
bool CSqliteMgr::ReadSingleRow(const char* sql, int columns, const wchar_t* failure, SqliteTable& table)
{
    if (m_notOpen)
        return false;
    int rc = ReadTable(sql, {}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(failure, rc);
        return false;
    }
    // An empty table returns false, as a failed read does, and the getters then leave the caller's
    // record unchanged, so values set beforehand act as defaults. The column check guards the
    // fixed cell indexes used afterwards.
    return table.rows > 0 && table.columns == columns;
}

// The fifteen values follow the column order of both statements. Frame_rate takes m_recordRate and
// Fps_value takes m_recordFps, and GetOptionInfo reads them back the same way. Device indexes are
// bound as signed numbers so that -1 stays -1.
bool CSqliteMgr::SaveOptionInfo(const AvSettingsRecord& settings)
{
    const _AudioProcessParam& audio = settings.m_audio;
    return SaveSingleRow(
        kOptionInfo,
        "INSERT INTO OptionInfo (tip_option, content_option, Frame_rate, video_path, Rec_option, Fps_value, "
        "video_size, nsnear, agcnear, aecnear, nsfar, agcfar, camera_id, speaker_id, mic_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "UPDATE OptionInfo SET tip_option = ?, content_option = ?, Frame_rate = ?, video_path = ?, Rec_option = ?, "
        "Fps_value = ?, video_size = ?, nsnear = ?, agcnear = ?, aecnear = ?, nsfar = ?, agcfar = ?, camera_id = ?, "
        "speaker_id = ?, mic_id = ?",
        {SqlFlag(settings.m_tipOption), SqlFlag(settings.m_contentOption), SqlInt32(settings.m_recordRate),
         SqlText(settings.m_recordFolder), SqlFlag(settings.m_recordOption), SqlInt32(settings.m_recordFps),
         SqlText(settings.m_videoSize), EncodeAudioPair(audio.nsnear), EncodeAudioPair(audio.agcnear),
         EncodeAudioPair(audio.aecnear), EncodeAudioPair(audio.nsfar), EncodeAudioPair(audio.agcfar),
         SqlSigned(settings.m_cameraIndex), SqlSigned(settings.m_speakerIndex), SqlSigned(settings.m_micIndex)});
}

bool CSqliteMgr::GetOptionInfo(AvSettingsRecord& settings)
{
    CScopedLock guard(&m_lock);
    SqliteTable table;
    if (!ReadSingleRow(
                       "SELECT inner_id, tip_option, content_option, Frame_rate, video_path, Rec_option, Fps_value, "
                       "video_size, nsnear, agcnear, aecnear, nsfar, agcfar, camera_id, speaker_id, mic_id "
                       "FROM OptionInfo ORDER BY inner_id",
                       16, L"Error : Get table OptionInfo failed! Error:%d, Description:%s", table))
        return false;
    // Cannot wrap below zero, since ReadSingleRow has already refused an empty table. Column 0 is
    // inner_id, so the settings start at cell 1.
    size_t row = table.rows - 1;
    // Only an exact 1 counts as set, matching what SqlFlag writes; NULL or any other number reads
    // as false.
    settings.m_tipOption = CellInt32(table.Cell(row, 1)) == 1;
    settings.m_contentOption = CellInt32(table.Cell(row, 2)) == 1;
    settings.m_recordRate = CellUInt32(table.Cell(row, 3));
    settings.m_recordFolder = CellText(table.Cell(row, 4));
    settings.m_recordOption = CellInt32(table.Cell(row, 5)) == 1;
    settings.m_recordFps = CellUInt32(table.Cell(row, 6));
    settings.m_videoSize = CellText(table.Cell(row, 7));
    DecodeAudioPair(CellInt32(table.Cell(row, 8)), settings.m_audio.nsnear);
    DecodeAudioPair(CellInt32(table.Cell(row, 9)), settings.m_audio.agcnear);
    DecodeAudioPair(CellInt32(table.Cell(row, 10)), settings.m_audio.aecnear);
    DecodeAudioPair(CellInt32(table.Cell(row, 11)), settings.m_audio.nsfar);
    DecodeAudioPair(CellInt32(table.Cell(row, 12)), settings.m_audio.agcfar);
    settings.m_cameraIndex = CellInt32(table.Cell(row, 13));
    settings.m_speakerIndex = CellInt32(table.Cell(row, 14));
    settings.m_micIndex = CellInt32(table.Cell(row, 15));
    return true;
}

// The colour is bound unsigned, so 0xFF000000 is stored as 4278190080 and not as a negative
// number. The spelling font_itatic is part of the SQL here and in GetFontInfo and has to match the
// table.
bool CSqliteMgr::SaveFontInfo(const ChatFontRecord& font)
{
    return SaveSingleRow(kFontInfo,
                         "INSERT INTO FontInfo (font_bold, font_underline, font_size, font_itatic, font_color, "
                         "font_family) VALUES (?, ?, ?, ?, ?, ?)",
                         "UPDATE FontInfo SET font_bold = ?, font_underline = ?, font_size = ?, font_itatic = ?, "
                         "font_color = ?, font_family = ?",
                         {SqlFlag(font.m_bold), SqlFlag(font.m_underline), SqlSigned(font.m_size),
                          SqlFlag(font.m_italic), SqlUnsigned(font.m_colour), SqlText(font.m_face)});
}

bool CSqliteMgr::GetFontInfo(ChatFontRecord& font)
{
    CScopedLock guard(&m_lock);
    SqliteTable table;
    if (!ReadSingleRow(
                       "SELECT inner_id, font_bold, font_underline, font_size, font_itatic, font_color, font_family "
                       "FROM FontInfo ORDER BY inner_id",
                       7, L"Error : Get table FontInfo failed! Error:%d, Description:%s", table))
        return false;
    // The last row is also the one SaveSingleRow keeps when it trims the table, so reads before
    // and after a repair agree.
    size_t row = table.rows - 1;
    font.m_bold = CellInt32(table.Cell(row, 1)) == 1;
    font.m_underline = CellInt32(table.Cell(row, 2)) == 1;
    font.m_size = CellInt32(table.Cell(row, 3));
    font.m_italic = CellInt32(table.Cell(row, 4)) == 1;
    font.m_colour = CellUInt32(table.Cell(row, 5));
    font.m_face = CellText(table.Cell(row, 6));
    return true;
}

// Width and style are bound as signed numbers and GetPenInfo reads them as signed, so negative
// values survive the round trip.
bool CSqliteMgr::SavePenInfo(const PenRecord& pen)
{
    return SaveSingleRow(kPenInfo, "INSERT INTO PenInfo (pen_color, pen_size, pen_style) VALUES (?, ?, ?)",
                         "UPDATE PenInfo SET pen_color = ?, pen_size = ?, pen_style = ?",
                         {SqlUnsigned(pen.m_colour), SqlSigned(pen.m_width), SqlSigned(pen.m_style)});
}

bool CSqliteMgr::GetPenInfo(PenRecord& pen)
{
    CScopedLock guard(&m_lock);
    SqliteTable table;
    // The expected count of 4 includes inner_id; adding a pen column means changing this number,
    // the SELECT and both save statements together.
    if (!ReadSingleRow( "SELECT inner_id, pen_color, pen_size, pen_style FROM PenInfo ORDER BY inner_id", 4,
                       L"Error : Get table PenInfo failed! Error:%d, Description:%s", table))
        return false;
    size_t row = table.rows - 1;
    pen.m_colour = CellUInt32(table.Cell(row, 1));
    pen.m_width = CellInt32(table.Cell(row, 2));
    pen.m_style = CellInt32(table.Cell(row, 3));
    return true;
}

// ---- Questions ----

int CSqliteMgr::GetQuestionTableLastRowId()
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return 0;
    SqliteTable table;
    // Returns the question_id of the newest row by inner_id, which need not be the largest
    // question_id in the table.
    int rc = ReadTable("SELECT question_id FROM QuestionInfo ORDER BY inner_id DESC LIMIT 1", {}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"GetQuestionTableLastRowId gettable Error:%d, Description:%s", rc);
        return 0;
    }
    // An empty table gives 0, so the first question inserted is numbered 1.
    return table.rows ? CellInt32(table.Cell(0, 0)) : 0;
}

// Numbers the question itself: the m_questionId in the record is ignored, and the caller is not
// told the new number. Questions without text or without answers are refused before the database
// is touched.
bool CSqliteMgr::InsertQuestionInfo(const QuestionRecord& question)
{
    CScopedLock guard(&m_lock);
    if (question.m_question.empty() || question.m_allAnswers.empty())
        return false;
    if (m_notOpen)
        return false;
    IDBMgr* self = this;
    // The lock is taken a second time inside this call and stays held until the insert, so two
    // threads cannot draw the same number. The sum is made in 64 bits: after 2147483647 it is
    // 2147483648, which SqlInt32 then stores as -2147483648.
    int64_t questionId = static_cast<int64_t>(self->GetQuestionTableLastRowId()) + 1;
    return Execute("INSERT INTO QuestionInfo (question_id, questionServer_id, user_id, room_id, question, allanswer, "
                   "defaultanswer_index, answer_count, QuestionType, Question_time) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {SqlInt32(static_cast<uint32_t>(questionId)), SqlInt32(question.m_serverQuestionId),
                    SqlInt32(question.m_userId), SqlInt32(question.m_roomId), SqlText(question.m_question),
                    SqlText(question.m_allAnswers), SqlText(question.m_defaultAnswer),
                    SqlInt32(question.m_answerCount), SqlSigned(question.m_questionType), SqlText(question.m_time)});
}

// Found questions are appended in inner_id order and the vector is not cleared, so a caller that
// reuses one gets the old entries too. No match is still true.
bool CSqliteMgr::QueryQuestionInfo(uint32_t roomId, uint32_t userId, std::vector<QuestionRecord>& questions)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return false;
    SqliteTable table;
    static const std::string sql = std::string(kQuestionColumns) + "WHERE room_id = ? AND user_id = ? ORDER BY inner_id";
    int rc = ReadTable(sql.c_str(), {SqlInt32(roomId), SqlInt32(userId)}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"QueryQuestionInfo gettable Error:%d, Description:%s", rc);
        return false;
    }
    for (size_t row = 0; row < table.rows; ++row)
        questions.push_back(QuestionFromRow(table, row, QuestionRecord()));
    return true;
}

// Reports nothing back: when the store is not open, the read fails or no row matches, the record
// simply stays as passed in.
void CSqliteMgr::QueryQuestionInfoByServerId(uint32_t serverQuestionId, QuestionRecord& question)
{
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return;
    SqliteTable table;
    static const std::string sql = std::string(kQuestionColumns) + "WHERE questionServer_id = ? ORDER BY inner_id";
    int rc = ReadTable(sql.c_str(), {SqlInt32(serverQuestionId)}, table);
    if (rc != SQLITE_OK) {
        LogReadFailure(L"QueryQuestionInfoByServerId gettable Error:%d, Description:%s", rc);
        return;
    }
    // The caller's own record is the starting value, so fields without a column keep their
    // contents. If several rows share the server id, the lowest inner_id is used.
    if (table.rows > 0)
        question = QuestionFromRow(table, 0, question);
}

// Finds the row by the local number given in InsertQuestionInfo and records the server's number on
// it, after which QueryQuestionInfoByServerId can find it.
bool CSqliteMgr::UpdateQuestionServerId(uint32_t serverQuestionId, uint32_t questionId)
{
    return Execute("UPDATE QuestionInfo SET questionServer_id = ? WHERE question_id = ?",
                   {SqlInt32(serverQuestionId), SqlInt32(questionId)});
}

// ---- First show ----

bool CSqliteMgr::CheckFirstShow(uint8_t role)
{
    // Asking also records the answer: a true result clears the role's flag, so the next call
    // normally returns false. The lock covers the read and the write, so two threads cannot both
    // be told they are first.
    CScopedLock guard(&m_lock);
    if (m_notOpen)
        return true;
    bool presenter = IsTeacherRole(role);
    // Roles in neither group have no column, so they get true each time and nothing is stored.
    if (!presenter && !IsAttendeeRole(role))
        return true;
    SqliteTable table;
    int rc = ReadTable(presenter ? "SELECT firstpresenter FROM UserInfo" : "SELECT firstaudience FROM UserInfo", {},
                       table);
    if (rc != SQLITE_OK) {
        CLogFile::GetInstance().Write(L"Error : Check first show from table UserInfo failed! code=%d, Description:%s",
                                      rc, m_lastError.c_str());
        // Every failure answers true, so a broken store shows the first-time content again rather
        // than hiding it.
        return true;
    }
    if (table.rows == 1 && table.columns == 1) {
        bool first = CellInt32(table.Cell(0, 0)) == 1;
        if (first) {
            // Clears only this role's column; the other role keeps its own first show. If the
            // update fails, the answer is still true and the flag stays set for the next call.
            rc = ExecuteDirect(presenter ? "UPDATE UserInfo SET firstpresenter = 0" : "UPDATE UserInfo SET firstaudience = 0");
            if (rc != SQLITE_OK) {
                m_lastError = Utf8ToWideString(sqlite3_errmsg(m_db));
                CLogFile::GetInstance().Write(L"Error : update table UserInfo failed! code=%d, Description:%s", rc,
                                              m_lastError.c_str());
            }
        }
        return first;
    }
    // With an empty table, a presenter's first call writes (0, 1). The presenter's next call then
    // reads 0 and returns false, while the first attendee call reads 1 and returns true.
    rc = ExecuteDirect("INSERT INTO UserInfo (firstpresenter, firstaudience) VALUES (?, ?)",
                       {static_cast<int64_t>(presenter ? 0 : 1), static_cast<int64_t>(presenter ? 1 : 0)});
    if (rc != SQLITE_OK) {
        m_lastError = Utf8ToWideString(sqlite3_errmsg(m_db));
        CLogFile::GetInstance().Write(L"Error : insert table UserInfo failed! code=%d, Description:%s", rc,
                                      m_lastError.c_str());
    }
    return true;
}
