// A stored chat line read back from the MsgInfo table.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "client/core/ParticipantRecord.h"

#include <cstdint>
#include <string>

struct MsgInfoRecord
{
    uint32_t m_roomId = 0;
    uint32_t m_msgId = 0;
    ParticipantRecord m_sender;
    ChatFontRecord m_font;
    std::wstring m_time;
    std::wstring m_text;
};
