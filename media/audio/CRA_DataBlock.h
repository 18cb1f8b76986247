// One block of PCM audio between Tunvex and its caller, and the callback type
// through which the caller receives or fills blocks.
#pragma once

#include <cstdint>

class CRA_DataBlock
{
public:
    // A new block of length bytes (zeroed; no buffer for length 0).
    explicit CRA_DataBlock(int length) : m_length(length > 0 ? length : 0)
    {
        if (m_length > 0)
            m_data = new uint8_t[m_length]();
    }
    // Frees the buffer. Defined here, so a host has the class's type
    // information without the library exporting anything but its functions.
    virtual ~CRA_DataBlock() { delete[] m_data; }
    CRA_DataBlock(const CRA_DataBlock&) = delete;
    CRA_DataBlock& operator=(const CRA_DataBlock&) = delete;

    int m_sequence = 0;     // 0, 1, 2, ... per start; 0 before the first block
    uint32_t m_fillTime = 0; // millisecond tick count when filled; 0 before
    int m_marker = 0;       // 0 when made, -1 once filled
    int m_state = -1;       // -1 new, 1 filled
    uint8_t* m_data = nullptr;
    int m_length = 0;       // bytes: 20 ms of audio
};

// The caller's function: its user pointer and a pointer to the engine's block
// pointer. It may read and write the block's data; it must neither free nor
// replace the block. Runs on the engine's capture or playback thread; the
// result is ignored.
using AudioBlockCallback = long (*)(void* user, CRA_DataBlock** block);
