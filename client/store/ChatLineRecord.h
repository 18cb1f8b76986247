// One chat line shown by the main window, queued for the local store.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "client/core/ParticipantRecord.h"

#include <cstdint>
#include <string>

struct ChatLineRecord
{
    ParticipantRecord m_sender;
    ChatFontRecord m_font;
    std::wstring m_text;
    std::wstring m_time; // local time it was shown, "%Y-%m-%d %H:%M:%S"
    uint32_t m_roomId = 0;
};
