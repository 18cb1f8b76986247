// The room: limits, state, names and mode flags (the RoomInfo table's columns).
#pragma once

#include <cstdint>
#include <string>

struct RoomInfoRecord
{
    void Copy(const RoomInfoRecord& other) { *this = other; }

    uint32_t m_roomId = 0;
    uint16_t m_maxAud = 500;
    uint16_t m_maxAtt = 1;
    uint16_t m_maxHost = 1;
    uint32_t m_state = 1; // 2 class begun, 4 class over
    uint32_t m_quality = 1;
    std::wstring m_name;
    std::wstring m_description;
    std::wstring m_startTime; // "%Y%m%d%H%M%S", local time
    std::wstring m_duration;
    std::wstring m_teacher;
    uint32_t m_mode = 0xFFFF; // bit 0 microphone applications allowed, bit 1 discussion allowed

    static constexpr uint32_t kStateBegun = 2;
    static constexpr uint32_t kStateOver = 4;
    static constexpr uint32_t kModeMicApply = 0x1;
    static constexpr uint32_t kModeDiscuss = 0x2;
};
