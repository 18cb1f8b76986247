// Window messages the protocol layer posts to the main window. Each record
// named beside a message is allocated by the poster and freed by the handler.
#pragma once

#include "platform/WinTypes.h"

constexpr UINT WM_CLASSROOM_CONNECT_RESULT = WM_USER + 118;      // wParam 1/0, lParam 0 or result code
constexpr UINT WM_CLASSROOM_JOIN_ROOM_RESULT = WM_USER + 119;    // 1: JoinRoomReply*; 0: header result, signed 16-bit
constexpr UINT WM_CLASSROOM_UPDATE_APP = WM_USER + 120;          // UpdateNoticeRecord*
constexpr UINT WM_CLASSROOM_ROOM_USERS = WM_USER + 121;          // 1: ParticipantList*; 0: header result, signed 16-bit
constexpr UINT WM_USER_PRESENCE = WM_USER + 122;                 // wParam 805/806, PresenceRecord*
constexpr UINT WM_CLASSROOM_CHAT_MESSAGE = WM_USER + 123;        // ChatMessageRecord*
constexpr UINT WM_CLASSROOM_OFFLINE = WM_USER + 124;             // 0, 0
constexpr UINT WM_CLASSROOM_PAINT_LIST = WM_USER + 125;          // PaintEntryList*
constexpr UINT WM_CLASSROOM_LIVE_DOC = WM_USER + 126;            // LiveDocRecord*
constexpr UINT WM_CLASSROOM_LIVE_WB = WM_USER + 127;             // LiveWBRecord*
constexpr UINT WM_CLASSROOM_PAINT_PEN = WM_USER + 128;           // PaintEntryRecord* (pen)
constexpr UINT WM_CLASSROOM_PAINT_ADD = WM_USER + 129;           // PaintEntryRecord* (shape with points)
constexpr UINT WM_CLASSROOM_PAINT_CHANGE = WM_USER + 130;        // PaintEntryRecord* (shape, no points)
constexpr UINT WM_CLASSROOM_KICKED_OFF = WM_USER + 133;          // 0
constexpr UINT WM_CLASSROOM_DOC_CONVERTED = WM_USER + 134;       // DocFileRecord*
constexpr UINT WM_CLASSROOM_DOC_LIST = WM_USER + 135;            // DocFileList*
constexpr UINT WM_CLASSROOM_LIVE_CAMERA = WM_USER + 136;         // LiveCameraRecord*
constexpr UINT WM_CLASSROOM_COUNTDOWN = WM_USER + 137;           // uint32_t* seconds
constexpr UINT WM_CLASSROOM_LOGIN_ELSEWHERE = WM_USER + 138;     // 0
constexpr UINT WM_CLASSROOM_LIVE_SCREEN_SHARE = WM_USER + 139;   // lParam 1 on / 0 off (a value)
constexpr UINT WM_CLASSROOM_SWAP_SCREEN = WM_USER + 140;         // 0
constexpr UINT WM_CLASSROOM_ROLE_CHANGED = WM_USER + 141;        // RoleChangeRecord*
constexpr UINT WM_CLASSROOM_CLASS_STATE = WM_USER + 142;         // ClassStateRecord*
constexpr UINT WM_CLASSROOM_SERVER_REFRESH = WM_USER + 143;      // wParam 1/0, lParam 2
constexpr UINT WM_CLASSROOM_MUTE = WM_USER + 145;                // MuteRecord*
constexpr UINT WM_CLASSROOM_QUESTION = WM_USER + 146;            // QuestionRecord*
constexpr UINT WM_CLASSROOM_ANSWER_STAT = WM_USER + 147;         // AnswerStatRecord*
constexpr UINT WM_CLASSROOM_LIVING_STATE = WM_USER + 148;        // LivingStateRecord*
constexpr UINT WM_CLASSROOM_RESERVED = WM_USER + 149;            // ReservedRecord*

// Frees the record a protocol message carries (nothing for messages that
// carry values). For a poster whose post failed and for handlers that drop a
// message unread.
void FreeProtocolMessageRecord(UINT msg, WPARAM wParam, LPARAM lParam);
