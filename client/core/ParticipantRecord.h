// One user of the room.
#pragma once

#include <cstdint>
#include <string>

struct ParticipantRecord
{
    ParticipantRecord(); // apply time = tick count now
    void Copy(const ParticipantRecord& other) { *this = other; }

    int32_t m_sex = 1; // 2 = female
    uint16_t m_serverId = 0;
    uint32_t m_userId = 0;
    std::wstring m_userName;
    std::wstring m_nickName; // the name shown to others
    uint8_t m_role = 3;
    uint32_t m_applyTime = 0;
};
