// Records the command channel decodes from server events and posts to the
// main window, and the small fixed records the senders write. The fixed ones
// are packed and hold their wire bytes as they arrive.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "client/core/ParticipantRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma pack(push, 1)

// Room state block, 23 bytes: start of the join record, the class-state
// payload and the join reply.
struct RoomStateBlock
{
    uint32_t m_roomId;
    uint16_t m_maxAud;
    uint16_t m_maxAtt;
    uint16_t m_maxHost;
    uint8_t m_classState; // 2 class begun, 4 class over
    int64_t m_startTime;  // seconds since 1970
    uint16_t m_duration;
    uint16_t m_mode;      // bit 0 mic applications allowed, bit 1 discussion allowed
};
static_assert(sizeof(RoomStateBlock) == 23);

// The first 44 bytes of a successful join reply.
struct JoinRoomReply
{
    RoomStateBlock m_room;
    uint8_t m_livingState[17];
    uint32_t m_notationId;
};
static_assert(sizeof(JoinRoomReply) == 44);

// Live and position byte: bit 6 live, bits 0..5 the position (1 main, 2 vice).
struct LiveWBRecord
{
    uint16_t m_board;
    uint8_t m_livePosition;
};
static_assert(sizeof(LiveWBRecord) == 3);

struct LiveDocRecord
{
    uint16_t m_page;
    uint64_t m_docId;
    uint8_t m_livePosition;
};
static_assert(sizeof(LiveDocRecord) == 11);

struct LiveCameraRecord
{
    uint8_t m_camera;
    uint8_t m_livePosition;
};
static_assert(sizeof(LiveCameraRecord) == 2);

// The 17 bytes of the room's live state as they arrived with command 828.
struct LivingStateRecord
{
    uint8_t m_bytes[17];
};

// Bytes 5..11 of a pen entry.
struct PaintPenRecord
{
    uint8_t m_colourIndex;
    uint8_t m_width;
    uint8_t m_style;
    uint32_t m_sequence;
};
static_assert(sizeof(PaintPenRecord) == 7);

#pragma pack(pop)

struct PresenceRecord
{
    uint32_t m_online = 0; // 1 entered (805), 0 left (806)
    ParticipantRecord m_user;
    uint32_t m_roomId = 0;
};

struct ChatMessageRecord
{
    uint32_t m_shown = 0; // 1 for 808, 0 for 807
    ChatFontRecord m_font;
    std::wstring m_text;
    uint32_t m_senderId = 0;
    uint16_t m_senderServerId = 0;
    uint32_t m_destination = 0;
};

struct RoleChangeRecord
{
    uint32_t m_userId = 0;
    uint8_t m_role = 0;
    uint32_t m_roomId = 0;
};

struct ClassStateRecord
{
    uint32_t m_state = 0;
    uint16_t m_mode = 0;
    uint32_t m_roomId = 0;
};

struct MuteRecord
{
    uint32_t m_roomId = 0;
    int16_t m_seconds = 0; // > 0 mutes, < 0 lifts the mute
    uint32_t m_userId = 0;
};

struct QuestionRecord
{
    uint32_t m_roomId = 0;
    uint32_t m_userId = 0;
    uint32_t m_questionId = 0;
    uint32_t m_serverQuestionId = 0;
    std::wstring m_question;
    std::wstring m_allAnswers;
    std::wstring m_defaultAnswer;
    std::wstring m_time;
    uint32_t m_answerCount = 0;
    std::vector<std::wstring> m_answers;
    int32_t m_questionType = 0;
};

struct AnswerStatRecord
{
    uint32_t m_values[4] = {}; // payload offsets 4, 0, 12, 8
    uint16_t m_counts[20] = {};
};

struct PaintPoint
{
    uint16_t x = 0;
    uint16_t y = 0;
};

struct PaintShapeRecord
{
    uint16_t m_page = 0; // board or page
    uint32_t m_sequence = 0;
    uint64_t m_docId = 0;
    uint8_t m_strokeKind = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    std::vector<PaintPoint> m_points;
};

struct PaintEntryRecord
{
    uint8_t m_opKind = 0; // operation in the high four bits, board kind in the low four
    uint32_t m_userId = 0;
    std::unique_ptr<PaintPenRecord> m_pen;     // kind 1
    std::unique_ptr<PaintShapeRecord> m_shape; // other kinds
};

struct DocFileRecord
{
    int64_t m_fileId = 0;
    int64_t m_fileSize = 0;
    std::wstring m_fileName;
    std::wstring m_md5; // 32 lower-case hex digits, low nibble of each byte first
    uint32_t m_uploaderId = 0;
    int16_t m_status = 0; // 830: the conversion result
};

// Command 829: payload u32 at 0 and 4, then the header's destination and sender.
struct ReservedRecord
{
    uint32_t m_value0 = 0;
    uint32_t m_value4 = 0;
    uint32_t m_destination = 0;
    uint32_t m_sender = 0;
};

// Posted when the gateway asks for an update; the first text is the URL.
struct UpdateNoticeRecord
{
    std::wstring m_url;
    std::wstring m_text2;
    std::wstring m_text3;
};

using ParticipantList = std::vector<std::unique_ptr<ParticipantRecord>>;
using PaintEntryList = std::vector<std::unique_ptr<PaintEntryRecord>>;
using DocFileList = std::vector<std::unique_ptr<DocFileRecord>>;
