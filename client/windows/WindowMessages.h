// Window messages the classroom windows exchange among themselves:
// WM_CLASSROOM_COMMAND with its sub-codes in wParam, and WM_USER+101 to +116.
// A record in lParam is allocated by the sender and freed by the last window
// that handles it. The server events +118 to +149 are in ProtocolMessages.h.
#pragma once

#include "platform/WinTypes.h"

#include <memory>

constexpr UINT WM_CLASSROOM_COMMAND = WM_USER + 100;

// Sub-codes of WM_CLASSROOM_COMMAND.
enum : WPARAM
{
    UI_ITEM_CLOSE = 1,
    UI_ITEM_SELECT = 2,
    UI_DOC_SELECT = 3,
    UI_PAINT_CHANGED = 4,
    UI_PAINT_REFRESH = 5,
    UI_SWAP_SCREEN = 6,
    UI_CLOSE_VIDEO = 7,
    UI_CTRLPANEL_TOGGLE = 8,
    UI_PENTOOL_LOCKCHECK = 9,
    UI_WBTAB_CHANGED = 10,
    UI_DOCINFO_CHANGED = 11,   // DocPagesRecord*
    UI_DOC_PROGRESS = 12,
    UI_DOC_STATUS = 13,
    UI_DOC_UPLOADED = 14,      // uint64_t* document id
    UI_VIDEO_CAMERA = 15,
    UI_PAINT_LOCK = 16,
    UI_EMOTION_CLOSED = 17,
    UI_MIC_CHECK = 18,
    UI_SOUND_CHECK = 19,
    UI_SCREENSHARE_END = 20,
    UI_WB_TABAREA = 21,
    UI_DOC_OPERABLE = 22,
    UI_SHOW_COVER = 23,
    UI_SCREENSHARE_START = 24,
};

constexpr UINT WM_CLASSROOM_SHARE_ITEM = WM_USER + 101;       // wParam 1 live / 0 down; ShareItemRecord*
constexpr UINT WM_CLASSROOM_PEN_CHANGED = WM_USER + 102;      // PenRecord*
constexpr UINT WM_CLASSROOM_PAINT_CHANGED = WM_USER + 103;    // PaintChangeRecord*
constexpr UINT WM_CLASSROOM_LOGIN_STATUS = WM_USER + 104;     // wParam 1 keeps the dots; BSTR text
constexpr UINT WM_CLASSROOM_EMOTION_SELECTED = WM_USER + 105; // sent, no payload
constexpr UINT WM_CLASSROOM_SET_VOLUME = WM_USER + 106;       // wParam 1 speaker, 2 microphone; lParam 0..100
constexpr UINT WM_CLASSROOM_OPTION_MENU = WM_USER + 107;      // wParam 1 settings, 2 history, 3 quit, 4 about
constexpr UINT WM_CLASSROOM_PROMPT = WM_USER + 108;           // wParam 1 download failed, 2 speaker limit, 3 forbidden
constexpr UINT WM_CLASSROOM_CLEAR_PAGE = WM_USER + 109;       // wParam 1
// lParam carries the size by value: low 16 bits the width, high 16 the height.
constexpr UINT WM_CLASSROOM_VIDEO_SIZE = WM_USER + 110;
constexpr UINT WM_CLASSROOM_SETTINGS_MODAL = WM_USER + 111;   // lParam 1 while modal, 0 after
constexpr UINT WM_CLASSROOM_SETTINGS_CHANGED = WM_USER + 112; // wParam 1..4
constexpr UINT WM_CLASSROOM_SYSTEM_TEXT = WM_USER + 113;      // BSTR system line
constexpr UINT WM_CLASSROOM_MIC_STATE = WM_USER + 114;        // wParam 1 invite, 2 stop; lParam user id
constexpr UINT WM_CLASSROOM_MIC_QUEUE = WM_USER + 115;        // std::vector<ParticipantRecord>*
constexpr UINT WM_CLASSROOM_SPEAK_COMMAND = WM_USER + 116;    // wParam 1..4; lParam peer user id

constexpr UINT WM_CLASSROOM_UPLOAD_STATUS = WM_USER + 131;
constexpr UINT WM_CLASSROOM_DOWNLOAD_STATUS = WM_USER + 132;
constexpr UINT WM_CLASSROOM_AV_NOTIFY = WM_USER + 144;

// Frees the record of one of the messages above that could not be delivered
// (nothing for values).
void FreeWindowMessageRecord(UINT msg, WPARAM wParam, LPARAM lParam);
// Registers FreeWindowMessageRecord for WM_CLASSROOM_COMMAND to
// WM_CLASSROOM_SPEAK_COMMAND; every window that posts such records calls it
// when it is made, so a record queued for a window that goes is never lost.
void RegisterWindowMessageRelease();

// A record posted in lParam becomes the handler's here, so every return frees it.
template <typename T>
std::unique_ptr<T> TakePosted(LPARAM lParam)
{
    return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}
