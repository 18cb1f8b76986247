// Every server event: the message, wParam and record fields the main window
// gets, and what malformed payloads do.
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/protocol/ServerEventDecoder.h"
#include "tests/client/protocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace prototest;

namespace {

// Runs the server event decoder on hand-written payloads and compares what it would post. Each
// table row gives a header type and result, a payload as hex text, and the message, wParam and
// value or record expected back. The first test feeds the rows whole and the truncation test feeds
// every prefix of them, so a new row is covered by both. Payloads that must be ignored, dropped or
// kept in part have tests of their own. A row without a check expects no record, and its value is
// then compared with lParam.
struct DecodeCase
{
    const char* name;
    uint16_t type;
    uint16_t result;
    const char* payload;
    UINT msg;
    WPARAM wParam;
    LPARAM value; // for messages without a record
    std::function<void(void*)> check; // null: no record expected
};

// Wraps a typed check so that rows of different record types fit one table. Nothing verifies the
// cast, so T must be the type the decoder creates for that message. T has to be named because it
// cannot be deduced from a lambda.
template <class T>
std::function<void(void*)> Rec(std::function<void(const T&)> f)
{
    return [f](void* p) { f(*static_cast<T*>(p)); };
}

// Header of every case: sender 41, node 3, destination 77.
constexpr uint32_t kSender = 41;
// The header ids differ from the payloads' user 9, server 4 and room 12, so a field taken from the
// wrong place shows up.
constexpr uint16_t kNode = 3;
constexpr uint32_t kDest = 77;

// Multi-byte numbers are little-endian: f401 is 500 and 2d00 is 45. The room block takes 23 bytes,
// then the user follows with id 9, server 4, role 2, sex 2, one more byte and two names, each
// after a 16-bit length.
const char* const kJoinRecord = "0c000000 f401 0100 0100 01 0000000000000000 2d00 ffff  09000000 0400 02 02 01  0300 426f62 0300 626f62";
const char* const kChat = "80 01 7f 0e 11223344 0500 417269616c 0200 6869";
// An 8-byte file id, an 8-byte size of 0x200 = 512, 16 MD5 bytes, the uploader 0x2a = 42 and a
// 16-bit name length of 5: 38 bytes before the name itself.
const char* const kDoc = "0100000000000000 0002000000000000 0123456789abcdef0123456789abcdef 2a000000 0500 612e707074";

// In the 803 and 804 rows a result other than 1 gives wParam 0 and the result itself as lParam,
// read as a signed 16-bit number: 0xF837 is 63543, and 63543 - 65536 = -1993.
const DecodeCase kCases[] = {
    {"803 result 1: join reply copied", 803, 1,
     "0c000000 f401 0100 0100 02 0000000000000000 2d00 0300  0100000000000000000000000000000000  05000000 ff",
     WM_CLASSROOM_JOIN_ROOM_RESULT, 1, 0, Rec<JoinRoomReply>([](const JoinRoomReply& r) {
         // The payload is 23 bytes of room, 17 of living state and 4 of notation id, 44 in all;
         // the ff after them must not disturb the result.
         EXPECT_EQ(+r.m_room.m_roomId, 12u);
         EXPECT_EQ(+r.m_room.m_classState, 2);
         EXPECT_EQ(+r.m_room.m_mode, 3);
         EXPECT_EQ(r.m_livingState[0], 1);
         EXPECT_EQ(+r.m_notationId, 5u);
     })},
    {"803 other result: the result as value", 803, 6, "", WM_CLASSROOM_JOIN_ROOM_RESULT, 0, 6, nullptr},
    {"803 refusal -1993 arrives signed", 803, 0xF837, "", WM_CLASSROOM_JOIN_ROOM_RESULT, 0, -1993, nullptr},
    {"803 refusal -1990 arrives signed", 803, 0xF83A, "", WM_CLASSROOM_JOIN_ROOM_RESULT, 0, -1990, nullptr},
    {"804 refusal arrives signed", 804, 0xFFFE, "", WM_CLASSROOM_ROOM_USERS, 0, -2, nullptr},
    {"804 result 1: participants", 804, 1,
     "09000000 0400 02 02 00 0300426f62 0300626f62  0a000000 0500 03 01 00 0000 0000  ffffffff 0000 00 00",
     WM_CLASSROOM_ROOM_USERS, 1, 0, Rec<ParticipantList>([](const ParticipantList& l) {
         // An entry has 9 fixed bytes and two length fields, so the second entry, with both names
         // empty, is 13 bytes long. A failing ASSERT here leaves only this check, and the table
         // goes on with the next row.
         ASSERT_EQ(l.size(), 2u); // 8 bytes left at the end: no entry
         EXPECT_EQ(l[0]->m_userId, 9u);
         EXPECT_EQ(l[0]->m_serverId, 4);
         EXPECT_EQ(l[0]->m_role, 2);
         EXPECT_EQ(l[0]->m_sex, 2);
         EXPECT_EQ(l[0]->m_nickName, L"Bob");
         EXPECT_EQ(l[0]->m_userName, L"bob");
         EXPECT_EQ(l[1]->m_userId, 10u);
         EXPECT_TRUE(l[1]->m_nickName.empty());
     })},
    {"804 result 0: wParam 0, lParam 0", 804, 0, "", WM_CLASSROOM_ROOM_USERS, 0, 0, nullptr},
    {"805 user online", 805, 1, kJoinRecord, WM_USER_PRESENCE, 805, 0, Rec<PresenceRecord>([](const PresenceRecord& p) {
         EXPECT_EQ(p.m_online, 1u);
         EXPECT_EQ(p.m_roomId, 12u);
         EXPECT_EQ(p.m_user.m_userId, 9u);
         EXPECT_EQ(p.m_user.m_serverId, 4);
         EXPECT_EQ(p.m_user.m_role, 2);
         EXPECT_EQ(p.m_user.m_sex, 2);
         EXPECT_EQ(p.m_user.m_nickName, L"Bob");
         EXPECT_EQ(p.m_user.m_userName, L"bob");
     })},
    {"806 user offline: header names the user", 806, 1, "ffff", WM_USER_PRESENCE, 806, 0,
     Rec<PresenceRecord>([](const PresenceRecord& p) {
         // The payload ffff is not used: the room stays 0, the user comes from the header's sender
         // and node, and the role keeps its default.
         EXPECT_EQ(p.m_online, 0u);
         EXPECT_EQ(p.m_roomId, 0u);
         EXPECT_EQ(p.m_user.m_userId, kSender);
         EXPECT_EQ(p.m_user.m_serverId, kNode);
         EXPECT_EQ(p.m_user.m_role, ParticipantRecord().m_role);
     })},
    {"807 chat not shown", 807, 1, kChat, WM_CLASSROOM_CHAT_MESSAGE, 0, 0,
     Rec<ChatMessageRecord>([](const ChatMessageRecord& c) { EXPECT_EQ(c.m_shown, 0u); })},
    {"808 chat: bold byte 0x80 is not bold", 808, 1, kChat, WM_CLASSROOM_CHAT_MESSAGE, 0, 0,
     Rec<ChatMessageRecord>([](const ChatMessageRecord& c) {
         EXPECT_EQ(c.m_shown, 1u);
         // A flag byte is not simply tested for non-zero: 0x80 gives 0 here, while 0x7f gives 1
         // for italic.
         EXPECT_EQ(c.m_font.m_bold, 0);
         EXPECT_EQ(c.m_font.m_underline, 1);
         EXPECT_EQ(c.m_font.m_italic, 1);
         EXPECT_EQ(c.m_font.m_size, 14);
         EXPECT_EQ(c.m_font.m_colour, 0x44332211u);
         EXPECT_EQ(c.m_font.m_face, L"Arial");
         EXPECT_EQ(c.m_text, L"hi");
         EXPECT_EQ(c.m_senderId, kSender);
         EXPECT_EQ(c.m_senderServerId, kNode);
         EXPECT_EQ(c.m_destination, kDest);
     })},
    {"809 applies to speak", 809, 1, "", WM_CLASSROOM_ROLE_CHANGED, 0, 0, Rec<RoleChangeRecord>([](const RoleChangeRecord& r) {
         // With no payload, the sender is the user, the destination is the room, and the role is
         // fixed at 130.
         EXPECT_EQ(r.m_userId, kSender);
         EXPECT_EQ(r.m_role, 130);
         EXPECT_EQ(r.m_roomId, kDest);
     })},
    {"810 role change names the destination", 810, 1, "0c000000 83", WM_CLASSROOM_ROLE_CHANGED, 0, 0,
     Rec<RoleChangeRecord>([](const RoleChangeRecord& r) {
         // Unlike 809, the destination is the user here and the room comes from the payload; 0x83
         // is role 131.
         EXPECT_EQ(r.m_userId, kDest);
         EXPECT_EQ(r.m_role, 131);
         EXPECT_EQ(r.m_roomId, 12u);
     })},
    {"811 class state", 811, 1, "0c000000 0000 0000 0000 04 0000000000000000 0000 0200", WM_CLASSROOM_CLASS_STATE, 0, 0,
     Rec<ClassStateRecord>([](const ClassStateRecord& s) {
         // The same 23-byte room block as in the join reply: the state is the byte at offset 10
         // and the mode is the last two bytes.
         EXPECT_EQ(s.m_state, 4u);
         EXPECT_EQ(s.m_mode, 2);
         EXPECT_EQ(s.m_roomId, 12u);
     })},
    {"812 mute", 812, 1, "0c000000 09000000 ffff 9cff", WM_CLASSROOM_MUTE, 0, 0, Rec<MuteRecord>([](const MuteRecord& m) {
         EXPECT_EQ(m.m_roomId, 12u);
         EXPECT_EQ(m.m_userId, 9u);
         // The seconds are signed: 9cff is 0xff9c, which is -100. The ffff before them is a
         // separate field.
         EXPECT_EQ(m.m_seconds, -100);
     })},
    {"813 question", 813, 1,
     "09000000 0c000000 63000000 07000000 ff  0200 5131  0200 01 0100 41 02 0100 42  01 01", WM_CLASSROOM_QUESTION, 0, 0,
     Rec<QuestionRecord>([](const QuestionRecord& q) {
         EXPECT_EQ(q.m_userId, 9u);
         EXPECT_EQ(q.m_roomId, 12u);
         EXPECT_EQ(q.m_serverQuestionId, 99u);
         EXPECT_EQ(q.m_questionId, 7u);
         EXPECT_EQ(q.m_questionType, -1);
         EXPECT_EQ(q.m_question, L"Q1");
         // The answer block starts with a count of 2; each answer is a number byte, a 16-bit
         // length and the text. The 01 01 after the last answer leaves the three fields checked at
         // the end empty.
         EXPECT_EQ(q.m_answerCount, 2u);
         EXPECT_EQ(q.m_answers, (std::vector<std::wstring>{L"A", L"B"}));
         EXPECT_TRUE(q.m_allAnswers.empty() && q.m_defaultAnswer.empty() && q.m_time.empty());
     })},
    {"813 question block ending early is posted", 813, 1, "09000000 0c000000 63000000 07000000 01  0200 5131  0300 01 0100 41 02 0500 42",
     WM_CLASSROOM_QUESTION, 0, 0, Rec<QuestionRecord>([](const QuestionRecord& q) {
         EXPECT_EQ(q.m_question, L"Q1");
         EXPECT_EQ(q.m_answers, std::vector<std::wstring>{L"A"});
         // The block announces 3 answers, but the second claims 5 bytes where 1 is left. The count
         // is what was read, not what was announced, so it matches m_answers.
         EXPECT_EQ(q.m_answerCount, 1u);
     })},
    {"815 answer statistics, missing counts read 0", 815, 1, "01000000 02000000 03000000 04000000 ee 0500 0600 07",
     WM_CLASSROOM_ANSWER_STAT, 0, 0, Rec<AnswerStatRecord>([](const AnswerStatRecord& a) {
         // Within each pair the order is turned round: the payload's 1, 2, 3, 4 land as 2, 1, 4,
         // 3.
         EXPECT_EQ(a.m_values[0], 2u);
         EXPECT_EQ(a.m_values[1], 1u);
         EXPECT_EQ(a.m_values[2], 4u);
         EXPECT_EQ(a.m_values[3], 3u);
         EXPECT_EQ(a.m_counts[0], 5);
         EXPECT_EQ(a.m_counts[1], 6);
         // The third count has one byte left, 07, and its missing high byte reads as 0.
         EXPECT_EQ(a.m_counts[2], 7);
         EXPECT_EQ(a.m_counts[19], 0);
     })},
    {"816 count-down", 816, 1, "3c000000", WM_CLASSROOM_COUNTDOWN, 0, 0,
     Rec<uint32_t>([](const uint32_t& s) { EXPECT_EQ(s, 60u); })},
    {"817 logged in elsewhere", 817, 1, "", WM_CLASSROOM_LOGIN_ELSEWHERE, 0, 0, nullptr},
    {"818 0x11 is a pen, not a stroke", 818, 1, "11 09000000 02 03 01 05000000 00000000000000000000000000000000000000",
     WM_CLASSROOM_PAINT_PEN, 0, 0, Rec<PaintEntryRecord>([](const PaintEntryRecord& e) {
         // Padding makes this payload longer than a stroke's 24 fixed bytes, so the pen must be
         // told by its kind and not by its length.
         EXPECT_EQ(e.m_opKind, 0x11);
         EXPECT_EQ(e.m_userId, 9u);
         ASSERT_TRUE(e.m_pen);
         EXPECT_FALSE(e.m_shape);
         EXPECT_EQ(e.m_pen->m_colourIndex, 2);
         EXPECT_EQ(e.m_pen->m_width, 3);
         EXPECT_EQ(e.m_pen->m_style, 1);
         EXPECT_EQ(+e.m_pen->m_sequence, 5u);
     })},
    {"818 stroke with points", 818, 1, "12 09000000 0100 05000000 0000000000000000 00 2003 5802  0100 0200 0300 0400 ff",
     WM_CLASSROOM_PAINT_ADD, 0, 0, Rec<PaintEntryRecord>([](const PaintEntryRecord& e) {
         ASSERT_TRUE(e.m_shape);
         EXPECT_EQ(e.m_shape->m_page, 1);
         EXPECT_EQ(e.m_shape->m_sequence, 5u);
         EXPECT_EQ(e.m_shape->m_width, 800);
         EXPECT_EQ(e.m_shape->m_height, 600);
         // A single stroke carries no point count: what follows its 24 fixed bytes is taken as
         // points of 4 bytes each, and the odd ff is dropped.
         ASSERT_EQ(e.m_shape->m_points.size(), 2u); // (33 - 24) / 4
         EXPECT_EQ(e.m_shape->m_points[1].x, 3);
         EXPECT_EQ(e.m_shape->m_points[1].y, 4);
     })},
    {"818 0x83 is a page change", 818, 1, "83 00000000 0200 00000000 8877665544332211", WM_CLASSROOM_PAINT_CHANGE, 0, 0,
     Rec<PaintEntryRecord>([](const PaintEntryRecord& e) {
         ASSERT_TRUE(e.m_shape);
         EXPECT_EQ(e.m_shape->m_page, 2);
         // This payload has 19 bytes, fewer than a stroke's fixed part, and must still decode: a
         // page change ends with the document id. The id's lowest byte comes first, so 88 is its
         // last pair of digits.
         EXPECT_EQ(e.m_shape->m_docId, 0x1122334455667788ull);
         EXPECT_TRUE(e.m_shape->m_points.empty());
     })},
    {"819 list: pen then stroke", 819, 1,
     "01 09000000 02 03 01 05000000  13 09000000 0400 06000000 0100000000000000 00 2003 5802 0100 0a00 0b00",
     WM_CLASSROOM_PAINT_LIST, 0, 0, Rec<PaintEntryList>([](const PaintEntryList& l) {
         ASSERT_EQ(l.size(), 2u);
         EXPECT_TRUE(l[0]->m_pen);
         ASSERT_TRUE(l[1]->m_shape);
         EXPECT_EQ(l[1]->m_shape->m_docId, 1u);
         // In a list a stroke carries a point count, here 0100 = 1 before 0a00 0b00, since its
         // points cannot simply run to the end of the payload.
         ASSERT_EQ(l[1]->m_shape->m_points.size(), 1u);
         EXPECT_EQ(l[1]->m_shape->m_points[0].x, 10);
     })},
    {"819 empty list posts an empty array", 819, 1, "", WM_CLASSROOM_PAINT_LIST, 0, 0,
     Rec<PaintEntryList>([](const PaintEntryList& l) { EXPECT_TRUE(l.empty()); })},
    {"820 live whiteboard", 820, 1, "0300 41", WM_CLASSROOM_LIVE_WB, 0, 0, Rec<LiveWBRecord>([](const LiveWBRecord& r) {
         EXPECT_EQ(+r.m_board, 3);
         EXPECT_EQ(r.m_livePosition, 0x41);
     })},
    {"821 live document", 821, 1, "0400 0807060504030201 42", WM_CLASSROOM_LIVE_DOC, 0, 0,
     Rec<LiveDocRecord>([](const LiveDocRecord& r) {
         EXPECT_EQ(+r.m_page, 4);
         EXPECT_EQ(+r.m_docId, 0x0102030405060708ull);
         EXPECT_EQ(r.m_livePosition, 0x42);
     })},
    {"822 live camera", 822, 1, "02 41", WM_CLASSROOM_LIVE_CAMERA, 0, 0, Rec<LiveCameraRecord>([](const LiveCameraRecord& r) {
         EXPECT_EQ(r.m_camera, 2);
         EXPECT_EQ(r.m_livePosition, 0x41);
     })},
    {"823 screen share on", 823, 1, "01", WM_CLASSROOM_LIVE_SCREEN_SHARE, 0, 1, nullptr},
    {"823 any byte but 1 is off", 823, 1, "02", WM_CLASSROOM_LIVE_SCREEN_SHARE, 0, 0, nullptr},
    {"824 kicked off", 824, 1, "0c000000", WM_CLASSROOM_KICKED_OFF, 0, 0, nullptr},
    {"825 document: MD5 low digit first", 825, 1, kDoc, WM_CLASSROOM_DOC_CONVERTED, 0, 0,
     Rec<DocFileRecord>([](const DocFileRecord& d) {
         EXPECT_EQ(d.m_fileId, 1);
         EXPECT_EQ(d.m_fileSize, 512);
         EXPECT_EQ(d.m_md5, L"1032547698badcfe1032547698badcfe");
         EXPECT_EQ(d.m_uploaderId, 42u);
         EXPECT_EQ(d.m_fileName, L"a.ppt");
         // Status 0 although the header's result is 1: for 825 the result is not copied, while 830
         // puts it here.
         EXPECT_EQ(d.m_status, 0);
     })},
    {"830 conversion result in the status", 830, 0xFFFE, kDoc, WM_CLASSROOM_DOC_CONVERTED, 0, 0,
     Rec<DocFileRecord>([](const DocFileRecord& d) {
         EXPECT_EQ(d.m_status, -2);
         EXPECT_EQ(d.m_fileName, L"a.ppt");
     })},
    {"830 name length 0: zero ids, the result kept", 830, 3,
     "0100000000000000 0002000000000000 0123456789abcdef0123456789abcdef 2a000000 0000", WM_CLASSROOM_DOC_CONVERTED, 0, 0,
     Rec<DocFileRecord>([](const DocFileRecord& d) {
         // An empty name discards the other fields too: the payload's id 1 and uploader 42 are not
         // passed on, and the status alone tells the outcome.
         EXPECT_EQ(d.m_fileId, 0);
         EXPECT_TRUE(d.m_md5.empty());
         EXPECT_EQ(d.m_uploaderId, 0u);
         EXPECT_EQ(d.m_status, 3);
     })},
    {"826 list ends at a name length of 0", 826, 1,
     "0100000000000000 0002000000000000 0123456789abcdef0123456789abcdef 2a000000 0500 612e707074"
     "0200000000000000 0000000000000000 00000000000000000000000000000000 00000000 0000"
     "0300000000000000 0000000000000000 00000000000000000000000000000000 00000000 0100 78",
     WM_CLASSROOM_DOC_LIST, 0, 0, Rec<DocFileList>([](const DocFileList& l) {
         // The third record is complete and named, yet it is not kept, since the second one's
         // empty name ends the list.
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0]->m_fileName, L"a.ppt");
     })},
    {"827 swap screens", 827, 1, "", WM_CLASSROOM_SWAP_SCREEN, 0, 0, nullptr},
    {"828 living state", 828, 1, "05 0100 0200000000000000 41 0300 42 04 48", WM_CLASSROOM_LIVING_STATE, 0, 0,
     Rec<LivingStateRecord>([](const LivingStateRecord& s) {
         EXPECT_EQ(ToHex(std::vector<uint8_t>(s.m_bytes, s.m_bytes + 17)),
                   ToHex(Hex("05 0100 0200000000000000 41 0300 42 04 48")));
     })},
    {"829 reserved", 829, 1, "01000000 02000000", WM_CLASSROOM_RESERVED, 0, 0, Rec<ReservedRecord>([](const ReservedRecord& r) {
         EXPECT_EQ(r.m_value0, 1u);
         EXPECT_EQ(r.m_value4, 2u);
         EXPECT_EQ(r.m_destination, kDest);
         EXPECT_EQ(r.m_sender, kSender);
     })},
};

// Puts a case's type and result into a header with the fixed ids. It sets no payload length,
// because the decoder gets the size as a separate argument.
CmdFrameHeader Header(uint16_t type, uint16_t result)
{
    CmdFrameHeader h;
    h.m_type = type;
    h.m_result = result;
    h.m_senderId = kSender;
    h.m_senderNode = kNode;
    h.m_destination = kDest;
    return h;
}

} // namespace

TEST(ServerEventDecoderTest, EveryEventBecomesItsMessageAndRecord)
{
    for (const DecodeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = Hex(c.payload);
        ServerEvent ev;
        std::wstring error;
        ASSERT_EQ(DecodeServerEvent(Header(c.type, c.result), payload.data(), payload.size(), ev, &error),
                  DecodeResult::kPost)
            << WideToUtf8String(error);
        EXPECT_EQ(ev.m_msg, c.msg);
        EXPECT_EQ(ev.m_wParam, c.wParam);
        if (c.check) {
            ASSERT_TRUE(ev.m_record);
            c.check(ev.m_record.get());
        } else {
            EXPECT_FALSE(ev.m_record);
            EXPECT_EQ(ev.LParam(), c.value);
        }
    }
}

TEST(ServerEventDecoderTest, TypesWithoutAMessagePostNothing)
{
    // 814 lies between decoded types, the others outside the table's range of 803 to 830. They
    // count as ignored, not as malformed, and the null payload of length 0 must not be read.
    for (uint16_t type : {800, 801, 802, 814, 799, 831, 0}) {
        ServerEvent ev;
        EXPECT_EQ(DecodeServerEvent(Header(type, 1), nullptr, 0, ev), DecodeResult::kIgnore) << type;
        EXPECT_FALSE(ev.m_record);
    }
}

TEST(ServerEventDecoderTest, ShortOrInconsistentPayloadsAreDropped)
{
    struct Bad
    {
        uint16_t type;
        const char* payload;
    } const cases[] = {
        {805, "0c000000 f401"},                                    // join record cut short
        {808, "00 00 00 0c 00000000 0500 4172"},                   // font face runs past the end
        {810, "0c000000"},                                         // role byte missing
        {811, "0c000000 0000"},                                    // state block cut short
        {812, "0c000000 09000000 0000"},                           // seconds missing
        {813, "09000000"},                                         // fixed fields missing
        {815, "01000000 02000000"},                                // under 17 bytes
        {816, "3c00"},                                             // seconds cut short
        {818, "11 09000000 02"},                                   // pen entry cut short
        {818, "12 09000000 0100"},                                 // stroke head cut short
        {820, "03"},
        {821, "0400 0807"},
        {822, "02"},
        {823, ""},
        {825, "01000000"},                                         // record cut short
        {825, "0100000000000000 0002000000000000 0123456789abcdef0123456789abcdef 2a000000 0900 61"}, // name past the end
        {828, "05 0100"},
        {829, "01000000"},
    };
    // Each payload ends before its fields do, or names a length it does not hold: in the 808 case
    // the face claims 5 bytes and 2 are left.
    for (const Bad& c : cases) {
        std::vector<uint8_t> payload = Hex(c.payload);
        ServerEvent ev;
        std::wstring error;
        EXPECT_EQ(DecodeServerEvent(Header(c.type, 1), payload.data(), payload.size(), ev, &error),
                  DecodeResult::kMalformed)
            << c.type << " " << c.payload;
        // A dropped event must leave no half-built record behind and must give a reason for the
        // log.
        EXPECT_FALSE(ev.m_record);
        EXPECT_FALSE(error.empty());
    }
}

// A list reply keeps the records before one that cannot be read; the rest is
// reported for the log. A join reply of result 1 too short to use is a failed join.
TEST(ServerEventDecoderTest, UnreadableTailsKeepWhatCameBefore)
{
    struct Case
    {
        const char* name;
        uint16_t type;
        const char* payload;
        UINT msg;
        WPARAM wParam;
        size_t kept; // records posted; for 803 the value posted
    } const cases[] = {
        {"803 result 1 under 44 bytes: failed join", 803, "0c000000", WM_CLASSROOM_JOIN_ROOM_RESULT, 0, 1},
        {"804 nickname of the second entry runs past the end", 804,
         "09000000 0400 02 02 00 0300426f62 0300626f62  0a000000 0500 03 01 00 0900 426f62", WM_CLASSROOM_ROOM_USERS, 1, 1},
        {"804 the only entry is cut", 804, "09000000 0400 02 02 00 0900 426f62", WM_CLASSROOM_ROOM_USERS, 1, 0},
        {"819 a stroke's count runs past the end", 819,
         "01 09000000 02 03 01 05000000  13 09000000 0400 06000000 0100000000000000 00 2003 5802 0500 0a00",
         WM_CLASSROOM_PAINT_LIST, 0, 1},
        {"826 the second record is cut", 826,
         "0100000000000000 0002000000000000 0123456789abcdef0123456789abcdef 2a000000 0500 612e707074"
         "0200000000000000 00",
         WM_CLASSROOM_DOC_LIST, 0, 1},
        {"826 a name runs past the end", 826,
         "0100000000000000 0002000000000000 0123456789abcdef0123456789abcdef 2a000000 0500 612e707074"
         "0100000000000000 0002000000000000 0123456789abcdef0123456789abcdef 2a000000 0900 61",
         WM_CLASSROOM_DOC_LIST, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = Hex(c.payload);
        ServerEvent ev;
        std::wstring error;
        ASSERT_EQ(DecodeServerEvent(Header(c.type, 1), payload.data(), payload.size(), ev, &error), DecodeResult::kPost);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ev.m_msg, c.msg);
        EXPECT_EQ(ev.m_wParam, c.wParam);
        // The short join reply has no record. It posts wParam 0 with the header's result, 1, as
        // the value, so success is told by wParam and not by lParam.
        if (c.type == 803) {
            EXPECT_FALSE(ev.m_record);
            EXPECT_EQ(ev.LParam(), static_cast<LPARAM>(c.kept));
            continue;
        }
        // Asserted also when nothing was kept: the list cut in its only entry is posted empty, not
        // as null.
        ASSERT_TRUE(ev.m_record);
        if (c.type == 804)
            EXPECT_EQ(static_cast<ParticipantList*>(ev.m_record.get())->size(), c.kept);
        else if (c.type == 819)
            EXPECT_EQ(static_cast<PaintEntryList*>(ev.m_record.get())->size(), c.kept);
        else
            EXPECT_EQ(static_cast<DocFileList*>(ev.m_record.get())->size(), c.kept);
    }
    // A whole reply reports nothing.
    std::vector<uint8_t> whole = Hex("09000000 0400 02 02 00 0300426f62 0300626f62");
    ServerEvent ev;
    // Preset so that the test fails unless the decoder clears the text itself.
    std::wstring error = L"stale";
    ASSERT_EQ(DecodeServerEvent(Header(804, 1), whole.data(), whole.size(), ev, &error), DecodeResult::kPost);
    EXPECT_TRUE(error.empty());
}

// Every prefix of every good payload decodes or is dropped, never read past
// (the bytes are copied to an exact-size heap buffer, so ASan sees any overrun).
TEST(ServerEventDecoderTest, EveryTruncationIsSafe)
{
    for (const DecodeCase& c : kCases) {
        std::vector<uint8_t> full = Hex(c.payload);
        for (size_t n = 0; n <= full.size(); ++n) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
            std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n), exact.get());
            ServerEvent ev;
            DecodeResult r = DecodeServerEvent(Header(c.type, c.result), exact.get(), n, ev);
            // kIgnore is no valid answer here: the types in the table all have a message, so a
            // shorter payload may not turn one into an ignored event.
            EXPECT_TRUE(r == DecodeResult::kPost || r == DecodeResult::kMalformed) << c.name << " at " << n;
        }
    }
}

TEST(ServerEventDecoderTest, Md5TextPutsTheLowDigitFirst)
{
    // Bytes not listed are 0. The two digits of each byte are swapped, so 0x01, 0x23 and 0xAB give
    // 10, 32 and ba.
    const uint8_t md5[16] = {0x01, 0x23, 0xAB};
    EXPECT_EQ(DocMd5Text(md5).substr(0, 6), L"1032ba");
}
