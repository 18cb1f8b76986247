// The types Sonvia's exported functions take by pointer: the audio-processing
// block of Sonvia_SetAudioProcess, which the client also stores with its settings.
#pragma once

#include <cstdint>

// Layout is fixed: five pairs of {on flag, three unused bytes, 32-bit level}.
struct _AudioProcessPair
{
    uint8_t on;
    uint8_t unused[3];
    int32_t level;
};

struct _AudioProcessParam
{
    _AudioProcessPair nsnear;  // microphone noise suppression
    _AudioProcessPair agcnear; // microphone gain control
    _AudioProcessPair aecnear; // echo cancellation
    _AudioProcessPair nsfar;   // speaker noise suppression
    _AudioProcessPair agcfar;  // speaker gain control
};
static_assert(sizeof(_AudioProcessParam) == 40, "audio-processing block is 40 bytes");
