// Tests of CSqliteMgr's records: chat lines, rooms, settings, font, pen,
// questions, first show and documents.
#include "StoreTestSupport.h"

#include "client/core/LogFile.h"
#include "client/store/SqliteMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using storetest::DbFile;
using storetest::MakeLine;
using storetest::RawDb;
using storetest::ReadLog;
using storetest::TempFolder;

namespace {

// Writes records through CSqliteMgr and reads them back, either with its own queries or through a
// second, raw connection to the same database file. Each test starts from a new temporary folder
// and a store opened for kUser, so row ids begin at 1 and expected counts can be exact. The raw
// connection shows the stored form of a value, and it also plants triggers, surplus rows and
// values of other programs that the store has to cope with. Chat batches and documents are written
// as a unit, which the tests check by making the database refuse one row in the middle.
constexpr uint32_t kUser = 42;

class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_store.InitDB(kUser)); }
    // Opens a new connection on each call, so it sees only what the store has committed. Used as a
    // temporary, it is closed again at the end of the statement.
    RawDb Raw() { return RawDb(DbFile(m_folder, kUser)); }

    // Declared before the store so that it exists when the store takes its path and is removed
    // only after the store has been destroyed.
    TempFolder m_folder;
    CSqliteMgr m_store {m_folder.WPath()};
};

// ---- Chat lines ----

void ExpectSameLine(const ChatLineRecord& line, const MsgInfoRecord& record)
{
    EXPECT_EQ(line.m_roomId, record.m_roomId);
    EXPECT_EQ(line.m_sender.m_userId, record.m_sender.m_userId);
    EXPECT_EQ(line.m_sender.m_userName, record.m_sender.m_userName);
    EXPECT_EQ(line.m_sender.m_nickName, record.m_sender.m_nickName);
    EXPECT_EQ(line.m_sender.m_serverId, record.m_sender.m_serverId);
    EXPECT_EQ(line.m_sender.m_role, record.m_sender.m_role);
    EXPECT_EQ(line.m_sender.m_sex, record.m_sender.m_sex);
    EXPECT_EQ(line.m_sender.m_applyTime, record.m_sender.m_applyTime);
    // The three style flags are compared as set or not set, because a non-zero value other than 1
    // does not come back unchanged.
    EXPECT_EQ(line.m_font.m_bold != 0, record.m_font.m_bold != 0);
    EXPECT_EQ(line.m_font.m_underline != 0, record.m_font.m_underline != 0);
    EXPECT_EQ(line.m_font.m_italic != 0, record.m_font.m_italic != 0);
    EXPECT_EQ(line.m_font.m_size, record.m_font.m_size);
    EXPECT_EQ(line.m_font.m_colour, record.m_font.m_colour);
    EXPECT_EQ(line.m_font.m_face, record.m_font.m_face);
    EXPECT_EQ(line.m_text, record.m_text);
    EXPECT_EQ(line.m_time, record.m_time);
}

TEST_F(StoreTest, TrickyTextsAndNumbersRoundTripThroughEveryReader)
{
    struct Case
    {
        std::wstring text;
        std::wstring userName;
        uint32_t colour;
    };
    const Case cases[] = {
        {L"it's O'Brien's turn", L"o'brien", 0xFF000000},
        {L"100% sure", L"per%cent", 0x00FF0000},
        {L"C:\\path\\to\\file", L"back\\slash", 0xFFFFFFFF},
        {L"snake_case_name", L"under_score", 0},
        {L"\u4e2d\u6587\u804a\u5929 \u3053\u3093\u306b\u3061\u306f", L"\u5f20\u4e09", 0x00FF0000},
        {L"astral \U0001F600 \U00020000", L"\U0001F431cat", 0xFF000000},
        {L"\"quoted\" ; DROP TABLE MsgInfo; --", L"x\" OR 1=1 --", 0x12345678},
    };
    // As a signed 32-bit value this is -2147483647.
    const uint32_t room = 0x80000001; // stored negative, reads back the same
    std::list<ChatLineRecord> lines;
    for (const Case& c : cases) {
        ChatLineRecord line = MakeLine(room, c.text, c.userName);
        // This id, the server id and the apply time below have their top bit set, so a signed
        // conversion on the way back would show.
        line.m_sender.m_userId = 0xFFFFFFF0;
        line.m_sender.m_serverId = 0xFFFF;
        line.m_sender.m_role = 133;
        line.m_sender.m_applyTime = 0x90000000;
        line.m_font.m_colour = c.colour;
        line.m_font.m_italic = 1;
        line.m_font.m_underline = 1;
        lines.push_back(line);
    }
    // Passes a copy; the original list is still needed for the comparisons.
    ASSERT_TRUE(m_store.InsertMsgInfoBatch(lines));

    std::vector<MsgInfoRecord> records;
    ASSERT_TRUE(m_store.QueryMsgInfo(room, 0, 99, records));
    ASSERT_EQ(lines.size(), records.size());
    size_t i = 0;
    for (const ChatLineRecord& line : lines) {
        SCOPED_TRACE(i);
        ExpectSameLine(line, records[i++]);

        std::vector<MsgInfoRecord> found;
        ASSERT_TRUE(m_store.SearchByUserName(line.m_sender.m_userName, found));
        // The names differ from one another, so an exact count of 1 also shows that % and _ in a
        // name do not pull in other rows.
        ASSERT_EQ(1u, found.size());
        ExpectSameLine(line, found[0]);
        // found still holds the previous result, so the count of 1 also shows that a search
        // replaces the vector's content.
        ASSERT_TRUE(m_store.SearchByKey(line.m_text, found, room));
        ASSERT_EQ(1u, found.size());
        ExpectSameLine(line, found[0]);
    }
    RawDb raw = Raw();
    // Colours are stored as unsigned numbers (0xFF000000 is 4278190080), whereas room ids are
    // stored as signed 32-bit ones. Raw SQL on this table has to follow the same split.
    EXPECT_EQ("4278190080", raw.Rows("SELECT font_color FROM MsgInfo ORDER BY msg_id")[0][0]);
    EXPECT_EQ(std::to_string(static_cast<int32_t>(room)), raw.Rows("SELECT room_id FROM MsgInfo")[0][0]);
}

TEST_F(StoreTest, HistoryOf250LinesPagesAs100And100And50)
{
    std::list<ChatLineRecord> lines;
    for (int i = 0; i < 250; ++i)
        lines.push_back(MakeLine(7, L"line " + std::to_wstring(i)));
    ASSERT_TRUE(m_store.InsertMsgInfoBatch(lines));
    // Rows of a second room, which must not shift the positions or the count of room 7.
    ASSERT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(8, L"other room"), MakeLine(8, L"other room")}));
    ASSERT_EQ(250, m_store.GetMsgInfoCount(7));

    struct Page
    {
        int first, last;
        size_t size;
    };
    // Positions count from 0 within the room and both ends are included, so 0..99 is 100 lines.
    // The last page asks for 100 and gets the 50 that remain.
    for (const Page& page : {Page {0, 99, 100}, Page {100, 199, 100}, Page {200, 299, 50}}) {
        std::vector<MsgInfoRecord> records;
        ASSERT_TRUE(m_store.QueryMsgInfo(7, page.first, page.last, records));
        ASSERT_EQ(page.size, records.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(L"line " + std::to_wstring(page.first + i), records[i].m_text);
    }

    // An empty or reversed range gives no line (never the whole history).
    struct Empty
    {
        int first, last;
    };
    // last - first + 1 is 0 for 5..4 but -1 for 5..3 and 0..-2. SQLite reads a negative LIMIT as
    // no limit, so such a range must be stopped before it gets there. 300..399 is a proper range
    // that lies past the end.
    for (const Empty& range : {Empty {5, 4}, Empty {5, 3}, Empty {100, 0}, Empty {0, -2}, Empty {300, 399}}) {
        // Starts with one record to show that the result is emptied even when no line is found.
        std::vector<MsgInfoRecord> records(1);
        EXPECT_TRUE(m_store.QueryMsgInfo(7, range.first, range.last, records)) << range.first << ".." << range.last;
        EXPECT_TRUE(records.empty()) << range.first << ".." << range.last;
    }
}

TEST_F(StoreTest, BatchIsStoredInOrderAndAllOrNothing)
{
    ASSERT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(1, L"one"), MakeLine(1, L"two"), MakeLine(1, L"three")}));
    RawDb raw = Raw();
    auto rows = raw.Rows("SELECT msg FROM MsgInfo ORDER BY msg_id");
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"one"}, {"two"}, {"three"}}), rows);
    // The ids of a new table run 1, 2, 3, so the newest row has id 3.
    EXPECT_EQ(3, m_store.GetLastRowId());

    // A third row that the database refuses: nothing of that batch stays.
    ASSERT_TRUE(raw.Exec("CREATE TRIGGER refuse BEFORE INSERT ON MsgInfo WHEN NEW.msg = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // RAISE(ABORT) undoes only the statement that failed. The rows a and b disappear only because
    // the store rolls back the transaction around the batch.
    EXPECT_FALSE(m_store.InsertMsgInfoBatch({MakeLine(2, L"a"), MakeLine(2, L"b"), MakeLine(2, L"bad"), MakeLine(2, L"c")}));
    EXPECT_EQ(0, m_store.GetMsgInfoCount(2));
    // A batch that fails on its first row must end its transaction too, or the next batch could
    // not begin one.
    EXPECT_FALSE(m_store.InsertMsgInfoBatch({MakeLine(2, L"bad")}));
    // The store is usable afterwards (no transaction left open).
    EXPECT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(2, L"a"), MakeLine(2, L"b")}));
    EXPECT_EQ(2, m_store.GetMsgInfoCount(2));
}

TEST_F(StoreTest, SearchByKeyMatchesPercentAndBackslashLiterallyAndUnderscoreAsAnyCharacter)
{
    const std::wstring texts[] = {L"price 50% off", L"only 500 left", L"abc", L"a_c", L"dir\\file",
                                  L"dirXfile", L"ABC loud", L"50\\%"};
    std::list<ChatLineRecord> lines;
    for (const std::wstring& text : texts)
        lines.push_back(MakeLine(3, text));
    // Found only when the search is not limited to room 3.
    lines.push_back(MakeLine(4, L"abc in room 4"));
    ASSERT_TRUE(m_store.InsertMsgInfoBatch(lines));

    struct Case
    {
        std::wstring key;
        uint32_t room;
        std::vector<std::wstring> found;
    };
    // The key is matched anywhere in the text by LIKE, which ignores case for ASCII letters: abc
    // finds ABC loud. % and backslash must be escaped, or 50% would also find the 500 line, while
    // _ keeps its wildcard meaning. Room 0 searches every room.
    const Case cases[] = {
        {L"50%", 3, {L"price 50% off"}},
        {L"500", 3, {L"only 500 left"}},
        {L"a_c", 3, {L"abc", L"a_c", L"ABC loud"}},
        {L"abc", 3, {L"abc", L"ABC loud"}},
        {L"abc", 0, {L"abc", L"ABC loud", L"abc in room 4"}},
        {L"\\", 3, {L"dir\\file", L"50\\%"}},
        {L"dir\\f", 3, {L"dir\\file"}},
        {L"\\%", 3, {L"50\\%"}},
        {L"%", 3, {L"price 50% off", L"50\\%"}},
        {L"'", 3, {}},
    };
    for (const Case& c : cases) {
        std::vector<MsgInfoRecord> records;
        ASSERT_TRUE(m_store.SearchByKey(c.key, records, c.room));
        std::vector<std::wstring> found;
        for (const MsgInfoRecord& record : records)
            found.push_back(record.m_text);
        EXPECT_EQ(c.found, found) << "key " << std::string(c.key.begin(), c.key.end()) << " room " << c.room;
    }
}

TEST_F(StoreTest, DeletingLinesByRoomAndById)
{
    ASSERT_TRUE(m_store.InsertMsgInfoBatch({MakeLine(1, L"a"), MakeLine(1, L"b"), MakeLine(1, L"c"),
                                            MakeLine(2, L"x"), MakeLine(2, L"y")}));
    // The last two arguments are positions within the room, from 0 and inclusive, not row ids.
    EXPECT_TRUE(m_store.DeleteMsgInfoByRoom(1, 1, 1)); // only "b"
    std::vector<MsgInfoRecord> records;
    ASSERT_TRUE(m_store.QueryMsgInfo(1, 0, 9, records));
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(L"c", records[1].m_text);
    // Here 0..-1 stands for the whole room, unlike the reversed ranges of QueryMsgInfo, which
    // select nothing.
    EXPECT_TRUE(m_store.DeleteMsgInfoByRoom(1, 0, -1));
    EXPECT_EQ(0, m_store.GetMsgInfoCount(1));
    EXPECT_EQ(2, m_store.GetMsgInfoCount(2));
    ASSERT_TRUE(m_store.QueryMsgInfo(2, 0, 9, records));
    // Rows were given ids 1 to 5 in insert order, so this removes x with id 4 and leaves y with id
    // 5 as the last row.
    EXPECT_TRUE(m_store.DeleteMsgInfo(records[0].m_msgId));
    EXPECT_EQ(1, m_store.GetMsgInfoCount(2));
    EXPECT_EQ(static_cast<int>(records[1].m_msgId), m_store.GetLastRowId());
}

// ---- Rooms, settings, font, pen, questions, first show ----

TEST_F(StoreTest, FirstRecordOfARoomWins)
{
    // The stale entry shows that the map is emptied even when there is no room to list.
    std::map<uint32_t, std::wstring> names {{99, L"stale"}};
    EXPECT_TRUE(m_store.GetAllRoomNames(names));
    EXPECT_TRUE(names.empty());

    RoomInfoRecord room;
    // Above the signed 32-bit range, so the id must come back unsigned, also as a key of the name
    // map.
    room.m_roomId = 0xFFFFFFFE;
    room.m_maxAud = 65535;
    room.m_maxAtt = 3;
    room.m_maxHost = 2;
    room.m_state = 2;
    room.m_quality = 4;
    room.m_name = L"Physics 'A'";
    room.m_description = L"desc \u00e9";
    room.m_startTime = L"20261217063000";
    room.m_duration = L"90";
    room.m_teacher = L"Dr. \u738b";
    ASSERT_TRUE(m_store.InsertRoomInfo(room));
    RoomInfoRecord later = room;
    later.m_name = L"renamed";
    // A second insert for the same room is refused and does not act as an update; the name read
    // below is still the first one.
    EXPECT_FALSE(m_store.InsertRoomInfo(later));
    EXPECT_TRUE(m_store.IsRoomExist(room.m_roomId));

    RoomInfoRecord read;
    ASSERT_TRUE(m_store.QueryRoomInfo(room.m_roomId, read));
    EXPECT_EQ(room.m_roomId, read.m_roomId);
    EXPECT_EQ(room.m_maxAud, read.m_maxAud);
    EXPECT_EQ(room.m_maxAtt, read.m_maxAtt);
    EXPECT_EQ(room.m_maxHost, read.m_maxHost);
    EXPECT_EQ(room.m_state, read.m_state);
    EXPECT_EQ(room.m_quality, read.m_quality);
    EXPECT_EQ(room.m_name, read.m_name);
    EXPECT_EQ(room.m_description, read.m_description);
    EXPECT_EQ(room.m_startTime, read.m_startTime);
    EXPECT_EQ(room.m_duration, read.m_duration);
    EXPECT_EQ(room.m_teacher, read.m_teacher);

    RoomInfoRecord absent;
    absent.m_name = L"kept";
    // An absent room is not an error: the call returns true and leaves the record as it was.
    // Callers that need to know whether the room is there have to ask IsRoomExist.
    EXPECT_TRUE(m_store.QueryRoomInfo(5, absent));
    EXPECT_EQ(L"kept", absent.m_name);

    room.m_roomId = 6;
    room.m_name = L"Chemistry";
    ASSERT_TRUE(m_store.InsertRoomInfo(room));
    ASSERT_TRUE(m_store.GetAllRoomNames(names));
    EXPECT_EQ((std::map<uint32_t, std::wstring> {{0xFFFFFFFE, L"Physics 'A'"}, {6, L"Chemistry"}}), names);
    EXPECT_TRUE(m_store.DeleteRoomInfo(6));
    EXPECT_FALSE(m_store.IsRoomExist(6));
}

TEST_F(StoreTest, SettingsAreInsertedThenUpdatedAndReadBack)
{
    AvSettingsRecord settings;
    settings.m_tipOption = 1;
    settings.m_recordOption = 5; // any non-zero byte is stored as 1
    settings.m_recordFolder = L"/home/u/Videos/it's";
    settings.m_videoSize = L"640x480";
    settings.m_recordRate = 1200;
    settings.m_recordFps = 15;
    settings.m_cameraIndex = 2;
    // Negative indexes must survive, so this column is read as signed.
    settings.m_speakerIndex = -1;
    settings.m_micIndex = 1;
    ASSERT_TRUE(m_store.SaveOptionInfo(settings));
    settings.m_contentOption = 1;
    // The second save must change the existing row, as the settings table is meant to hold a
    // single one.
    ASSERT_TRUE(m_store.SaveOptionInfo(settings));
    EXPECT_EQ(1, Raw().Count("SELECT COUNT(*) FROM OptionInfo"));

    AvSettingsRecord read;
    ASSERT_TRUE(m_store.GetOptionInfo(read));
    EXPECT_EQ(1, read.m_tipOption);
    EXPECT_EQ(1, read.m_contentOption);
    EXPECT_EQ(1, read.m_recordOption);
    EXPECT_EQ(settings.m_recordFolder, read.m_recordFolder);
    EXPECT_EQ(settings.m_videoSize, read.m_videoSize);
    EXPECT_EQ(1200u, read.m_recordRate);
    EXPECT_EQ(15u, read.m_recordFps);
    EXPECT_EQ(2, read.m_cameraIndex);
    EXPECT_EQ(-1, read.m_speakerIndex);
    EXPECT_EQ(1, read.m_micIndex);
    // The audio part was never set above, so this compares the defaults after a trip through the
    // integer encoding.
    EXPECT_TRUE(IsSameAudioProcessParam(DefaultAudioProcessParam(), read.m_audio));

    // A flag of 2 written by another program is not a set flag.
    ASSERT_TRUE(Raw().Exec("UPDATE OptionInfo SET tip_option = 2"));
    // read still has the flag at 1 from the query before, so the 0 below shows that it was
    // overwritten.
    ASSERT_TRUE(m_store.GetOptionInfo(read));
    EXPECT_EQ(0, read.m_tipOption);
}

TEST_F(StoreTest, AudioPairsSurviveTheOneIntegerEncoding)
{
    struct Case
    {
        uint8_t on;
        int32_t level;
        uint8_t readOn;
        int32_t readLevel;
    };
    // One integer holds both parts. Values above 10 read as on with level value / 10, the others
    // as off with the value as level: 70 is on at 7, 10 is off at 10. On at level 1 would give 10
    // and read as off, so it is written as 11. By the same rule 12 reads as on at level 1.
    const Case cases[] = {
        {1, 1, 1, 1},   // written as 11 so that it reads back as on
        {1, 2, 1, 2},   {1, 7, 1, 7}, {0, 1, 0, 1}, {0, 10, 0, 10},
        {0, 12, 1, 1},  // an off level above 10 cannot be told from on
        {1, 0, 0, 0},   // on with level 0 reads as off
    };
    for (const Case& c : cases) {
        AvSettingsRecord settings;
        // The empty braces zero the member between the flag and the level.
        settings.m_audio.agcfar = {c.on, {}, c.level};
        ASSERT_TRUE(m_store.SaveOptionInfo(settings));
        AvSettingsRecord read;
        ASSERT_TRUE(m_store.GetOptionInfo(read));
        EXPECT_EQ(c.readOn, read.m_audio.agcfar.on) << int(c.on) << "/" << c.level;
        EXPECT_EQ(c.readLevel, read.m_audio.agcfar.level) << int(c.on) << "/" << c.level;
    }
    // Values older clients wrote keep their meaning.
    ASSERT_TRUE(Raw().Exec("UPDATE OptionInfo SET nsnear = 30, agcnear = 3"));
    AvSettingsRecord read;
    // 30 is above 10 and so reads as on at level 3, while 3 reads as off at level 3.
    ASSERT_TRUE(m_store.GetOptionInfo(read));
    EXPECT_EQ(1, read.m_audio.nsnear.on);
    EXPECT_EQ(3, read.m_audio.nsnear.level);
    EXPECT_EQ(0, read.m_audio.agcnear.on);
    EXPECT_EQ(3, read.m_audio.agcnear.level);
}

TEST_F(StoreTest, FontAndPenRoundTripAndPenKeepsItsSequence)
{
    ChatFontRecord font;
    // Returns false without a row, so a caller can tell that no font was ever saved.
    EXPECT_FALSE(m_store.GetFontInfo(font)); // no row yet
    font.m_bold = 1;
    // Comes back as 1, since flags are stored only as set or not set.
    font.m_italic = 3;
    font.m_size = 16;
    font.m_colour = 0xFF000000;
    font.m_face = L"\u5b8b\u4f53";
    ASSERT_TRUE(m_store.SaveFontInfo(font));
    ChatFontRecord readFont;
    ASSERT_TRUE(m_store.GetFontInfo(readFont));
    EXPECT_EQ(1, readFont.m_bold);
    EXPECT_EQ(0, readFont.m_underline);
    EXPECT_EQ(1, readFont.m_italic);
    EXPECT_EQ(16, readFont.m_size);
    EXPECT_EQ(0xFF000000u, readFont.m_colour);
    EXPECT_EQ(font.m_face, readFont.m_face);

    ASSERT_TRUE(m_store.SavePenInfo(PenRecord {0x00FF0000, 2, 5, 77}));
    // The last member is not stored: 77 is lost on saving, and the 9 already in the caller's
    // record is left alone by the read.
    PenRecord pen {0, 0, 0, 9};
    ASSERT_TRUE(m_store.GetPenInfo(pen));
    EXPECT_EQ((PenRecord {0x00FF0000, 2, 5, 9}), pen);
}

TEST_F(StoreTest, SingleRowTableWithTwoRowsIsRepairedOnSave)
{
    struct Case
    {
        const char* table;
        const char* secondRow;
        // Each save writes a 4 into the column that check reads, so the same expected result
        // serves the three tables.
        std::function<bool(CSqliteMgr&)> save;
        const char* check;
    };
    const Case cases[] = {
        {"PenInfo", "INSERT INTO PenInfo (pen_color, pen_size, pen_style) VALUES (1, 1, 1)",
         [](CSqliteMgr& s) { return s.SavePenInfo(PenRecord {0xFF0000FF, 1, 4, 0}); }, "SELECT pen_size FROM PenInfo"},
        {"FontInfo", "INSERT INTO FontInfo (font_size) VALUES (99)",
         [](CSqliteMgr& s) {
             ChatFontRecord f;
             f.m_size = 4;
             return s.SaveFontInfo(f);
         },
         "SELECT font_size FROM FontInfo"},
        {"OptionInfo",
         "INSERT INTO OptionInfo (tip_option, content_option, Frame_rate, Rec_option, Fps_value, nsnear, agcnear, "
         "aecnear, nsfar, agcfar, camera_id, speaker_id, mic_id) VALUES (0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9)",
         [](CSqliteMgr& s) {
             AvSettingsRecord a;
             a.m_cameraIndex = 4;
             return s.SaveOptionInfo(a);
         },
         "SELECT camera_id FROM OptionInfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        RawDb raw = Raw();
        // The fresh store has no row in this table yet, so the same insert runs twice to make two.
        ASSERT_TRUE(raw.Exec(c.secondRow));
        ASSERT_TRUE(raw.Exec(c.secondRow));
        ASSERT_EQ(2, raw.Count(std::string("SELECT COUNT(*) FROM ") + c.table));
        EXPECT_TRUE(c.save(m_store));
        // Exactly one row with the new value must remain; updating both rows in place would return
        // two.
        EXPECT_EQ((std::vector<std::vector<std::string>> {{"4"}}), raw.Rows(c.check));
    }
}

TEST_F(StoreTest, QuestionsGetIncreasingIdsAndServerIds)
{
    QuestionRecord question;
    question.m_roomId = 8;
    question.m_userId = 9;
    question.m_serverQuestionId = 0;
    question.m_questionId = 555; // not used: the store numbers questions
    question.m_question = L"2+2?";
    question.m_allAnswers = L"3|4|5";
    question.m_defaultAnswer = L"1";
    question.m_answerCount = 3;
    question.m_questionType = 2;
    question.m_time = L"06:40";
    // An empty table gives 0, which is never the id of a stored question here as numbering starts
    // at 1.
    EXPECT_EQ(0, m_store.GetQuestionTableLastRowId());
    ASSERT_TRUE(m_store.InsertQuestionInfo(question));
    ASSERT_TRUE(m_store.InsertQuestionInfo(question));
    EXPECT_EQ(2, m_store.GetQuestionTableLastRowId());
    QuestionRecord empty = question;
    empty.m_allAnswers.clear();
    // A question without answers is refused, so the ids stay at 1 and 2.
    EXPECT_FALSE(m_store.InsertQuestionInfo(empty));

    // The server's id comes first and the local id second. Both are integers, so swapped arguments
    // would compile unnoticed.
    EXPECT_TRUE(m_store.UpdateQuestionServerId(700, 2));
    std::vector<QuestionRecord> found(1); // appended to, not emptied
    ASSERT_TRUE(m_store.QueryQuestionInfo(8, 9, found));
    // The one record already present plus the two stored, so the stored ones start at index 1.
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(1u, found[1].m_questionId);
    EXPECT_EQ(2u, found[2].m_questionId);
    EXPECT_EQ(700u, found[2].m_serverQuestionId);
    EXPECT_EQ(L"3|4|5", found[2].m_allAnswers);
    EXPECT_EQ(3u, found[2].m_answerCount);

    QuestionRecord byServer;
    m_store.QueryQuestionInfoByServerId(700, byServer);
    EXPECT_EQ(2u, byServer.m_questionId);
    EXPECT_EQ(L"2+2?", byServer.m_question);
    EXPECT_EQ(L"06:40", byServer.m_time);
}

TEST_F(StoreTest, FirstShowIsAnsweredOncePerKindOfRole)
{
    // With no table there is nowhere to note the answer, so repeated calls keep returning true.
    EXPECT_TRUE(m_store.CheckFirstShow(3)); // no UserInfo table: always true
    EXPECT_TRUE(m_store.CheckFirstShow(3));
    ASSERT_TRUE(m_store.CreateTableIfMissing(CSqliteMgr::kUserInfo));
    // The first call with a table creates the row with its own flag already used up and the other
    // still set. Role 3 clears firstpresenter, giving 0 and 1.
    EXPECT_TRUE(m_store.CheckFirstShow(3));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"0", "1"}}), Raw().Rows("SELECT firstpresenter, firstaudience FROM UserInfo"));
    // Role 128 shares its flag with role 3, and 129 shares one with 1, so the second of each pair
    // gets false.
    EXPECT_FALSE(m_store.CheckFirstShow(128));
    EXPECT_TRUE(m_store.CheckFirstShow(1));
    EXPECT_FALSE(m_store.CheckFirstShow(129));
    EXPECT_TRUE(m_store.CheckFirstShow(5)); // neither kind: no statement
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"0", "0"}}), Raw().Rows("SELECT firstpresenter, firstaudience FROM UserInfo"));
}

// ---- Documents ----

DocPageList Pages(uint16_t current, std::vector<std::wstring> paths)
{
    DocPageList pages;
    // Derived from the paths so that total and list agree; tests that need a mismatch write the
    // rows with raw SQL.
    pages.m_total = static_cast<uint16_t>(paths.size());
    pages.m_current = current;
    pages.m_paths = std::move(paths);
    return pages;
}

TEST_F(StoreTest, DocumentWithFiveThenThreePages)
{
    // The top bit is set, so the id is negative as SQLite's signed 64-bit integer and must still
    // match on lookup.
    const uint64_t file = 0x8000000000000123ull;
    ASSERT_TRUE(m_store.InsertPPTInfo(Pages(2, {L"a/1.jpg", L"a/2.jpg", L"a/3.jpg", L"a/4.jpg", L"a/5.jpg"}), file, 3,
                                      L"Deck.ppt"));
    // The same file id replaces the document. Pages 3 and 4 of the longer version have to go as
    // well, or the rows would outnumber the new total of 3.
    ASSERT_TRUE(m_store.InsertPPTInfo(Pages(1, {L"b/it's 1.jpg", L"b/\u9875 2.jpg", L"b/3.jpg"}), file, 3,
                                      L"O'Neil \u8bfe\u4ef6.ppt"));
    RawDb raw = Raw();
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"3", "1", "O'Neil \xe8\xaf\xbe\xe4\xbb\xb6.ppt"}}),
              raw.Rows("SELECT total_page, cur_page, file_name FROM PPTInfo"));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"0"}, {"1"}, {"2"}}),
              raw.Rows("SELECT page_index FROM PPTPageInfo ORDER BY page_index"));

    DocPageList read;
    // The old entry shows that the path list is replaced, not appended to.
    read.m_paths = {L"stale"};
    ASSERT_TRUE(m_store.GetPPTInfo(read, file));
    EXPECT_EQ(3, read.m_total);
    EXPECT_EQ(1, read.m_current);
    EXPECT_EQ((std::vector<std::wstring> {L"b/it's 1.jpg", L"b/\u9875 2.jpg", L"b/3.jpg"}), read.m_paths);
}

TEST_F(StoreTest, PagesAreReadInPageOrderAndMustMatchTheTotal)
{
    RawDb raw = Raw();
    ASSERT_TRUE(raw.Exec("INSERT INTO PPTInfo (room_id, file_id, file_name, cur_page, total_page) VALUES (1, 5, 'f', 0, 3)"));
    // Inserted as 2, 0, 1, so reading in row order would give the wrong sequence.
    ASSERT_TRUE(raw.Exec("INSERT INTO PPTPageInfo (file_id, page_index, jpg_path) VALUES (5, 2, 'p2'), (5, 0, 'p0'), (5, 1, 'p1')"));
    DocPageList read;
    ASSERT_TRUE(m_store.GetPPTInfo(read, 5));
    EXPECT_EQ((std::vector<std::wstring> {L"p0", L"p1", L"p2"}), read.m_paths);

    // A page row missing: the list is not complete.
    ASSERT_TRUE(raw.Exec("DELETE FROM PPTPageInfo WHERE page_index = 1"));
    // Reset so that paths from the successful read cannot hide what this call delivers. Two rows
    // are left against a total of 3.
    read = DocPageList();
    EXPECT_FALSE(m_store.GetPPTInfo(read, 5));
    // No page rows at all: false with the counts set.
    ASSERT_TRUE(raw.Exec("DELETE FROM PPTPageInfo"));
    read = DocPageList();
    EXPECT_FALSE(m_store.GetPPTInfo(read, 5));
    // The counts are filled in before the pages are checked, so they are usable after this
    // failure.
    EXPECT_EQ(3, read.m_total);
    EXPECT_FALSE(m_store.GetPPTInfo(read, 6)); // unknown document
}

TEST_F(StoreTest, FailedPageInsertRollsTheDocumentBack)
{
    ASSERT_TRUE(m_store.InsertPPTInfo(Pages(0, {L"old/1.jpg", L"old/2.jpg"}), 77, 1, L"old"));
    ASSERT_TRUE(Raw().Exec("CREATE TRIGGER refuse BEFORE INSERT ON PPTPageInfo WHEN NEW.jpg_path = 'bad' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The refused page is the middle one, so the new document is partly written by then.
    // Everything of it must be undone, including the replacement of the old pages and name.
    EXPECT_FALSE(m_store.InsertPPTInfo(Pages(1, {L"new/1.jpg", L"bad", L"new/3.jpg"}), 77, 1, L"new"));
    DocPageList read;
    ASSERT_TRUE(m_store.GetPPTInfo(read, 77));
    EXPECT_EQ(2, read.m_total);
    EXPECT_EQ((std::vector<std::wstring> {L"old/1.jpg", L"old/2.jpg"}), read.m_paths);
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"old"}}), Raw().Rows("SELECT file_name FROM PPTInfo"));
    // The failure is also written to the log, with the database's own message after this prefix.
    EXPECT_NE(std::wstring::npos, ReadLog().find(L"Error : Insert PPT info failed! Error:"));
}

TEST_F(StoreTest, DocumentStatusRows)
{
    const std::wstring md5 = L"0123456789abcdef0123456789abcdef";
    // The arguments are status, MD5, room and file id.
    EXPECT_TRUE(m_store.SetPPTStatus(1, md5, 4, 0));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"1", "0", "4"}}),
              Raw().Rows("SELECT file_status, file_id, room_id FROM PPTStatus"));
    // MD5 and room together identify a row, so this changes the existing one and the query still
    // finds a single row.
    EXPECT_TRUE(m_store.SetPPTStatus(3, md5, 4, 123));
    EXPECT_EQ((std::vector<std::vector<std::string>> {{"3", "123"}}), Raw().Rows("SELECT file_status, file_id FROM PPTStatus"));
    // Status values run from 0 to 3; both neighbours of the range are refused, as is an empty MD5.
    EXPECT_FALSE(m_store.SetPPTStatus(4, md5, 4, 123));
    EXPECT_FALSE(m_store.SetPPTStatus(-1, md5, 4, 123));
    EXPECT_FALSE(m_store.SetPPTStatus(1, L"", 4, 0));

    int status = -1;
    EXPECT_TRUE(m_store.GetPPTStatus(status, md5, 4));
    EXPECT_EQ(3, status);
    uint64_t fileId = 0;
    // The file id is an optional output, which the call above leaves out.
    EXPECT_TRUE(m_store.GetPPTStatus(status, md5, 4, &fileId));
    EXPECT_EQ(123u, fileId);
    EXPECT_FALSE(m_store.GetPPTStatus(status, md5, 5)); // other room
    EXPECT_FALSE(m_store.GetPPTStatus(status, L"", 4));

    EXPECT_TRUE(m_store.UpdatePPTStatusByMd5(2, md5, 4));
    // Updates report false when no row matched, here because the MD5 is known only in room 4.
    EXPECT_FALSE(m_store.UpdatePPTStatusByMd5(2, md5, 5));
    // The largest unsigned value is -1 as a signed 64-bit integer; it must read back whole and
    // also work as a search key below.
    EXPECT_TRUE(m_store.UpdatePPTFileIdByMd5(0xFFFFFFFFFFFFFFFFull, md5, 4));
    EXPECT_TRUE(m_store.GetPPTStatus(status, md5, 4, &fileId));
    EXPECT_EQ(2, status);
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, fileId);
    EXPECT_TRUE(m_store.UpdatePPTStatusByFileId(0, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_FALSE(m_store.UpdatePPTStatusByFileId(0, 999));
    EXPECT_FALSE(m_store.UpdatePPTStatusByFileId(0, 0));

    // MD5 texts from the server's document list are values, never SQL.
    EXPECT_TRUE(m_store.SetPPTStatus(1, L"x' OR '1'='1", 4, 0));
    // Unlike an update, a delete that matches no row still returns true, so only the row count
    // tells whether anything went.
    EXPECT_TRUE(m_store.DeletePPTStatusByMd5(L"' OR 1=1 --", 4));
    // The row for md5 and the one whose MD5 text contains quotes; had the delete text been run as
    // SQL, rows would be missing.
    EXPECT_EQ(2, m_store.CountTableRows(CSqliteMgr::kPPTStatus));
    EXPECT_FALSE(m_store.UpdatePPTStatusByMd5(3, L"x' OR '1'='1' --", 4));

    // The same MD5 in another room is a row of its own, which makes three.
    EXPECT_TRUE(m_store.SetPPTStatus(1, md5, 9, 55));
    EXPECT_TRUE(m_store.DeletePPTStatusByMd5(md5, 4));
    EXPECT_TRUE(m_store.DeletePPTStatusByFileId(55));
    // The first delete took md5 in room 4 and the second the row with file id 55. The quoted text
    // in room 4 is left for the delete by room.
    EXPECT_EQ(1, m_store.CountTableRows(CSqliteMgr::kPPTStatus));
    EXPECT_TRUE(m_store.DeletePPTStatusByRoomId(4));
    EXPECT_EQ(0, m_store.CountTableRows(CSqliteMgr::kPPTStatus));
}

} // namespace
