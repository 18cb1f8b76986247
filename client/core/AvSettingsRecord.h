// Audio/video and recording settings (the OptionInfo table's columns), with the
// defaults and comparison of Sonvia's audio-processing block.
#pragma once

#include "sonvia/SonviaTypes.h"

#include <cstdint>
#include <string>

// nsnear {1, 2}, agcnear {0, 2}, aecnear {1, 3}, nsfar {0, 2}, agcfar {0, 3}.
_AudioProcessParam DefaultAudioProcessParam();

// True when all five on flags and levels are equal (unused bytes ignored).
bool IsSameAudioProcessParam(const _AudioProcessParam& a, const _AudioProcessParam& b);

struct AvSettingsRecord
{
    void Copy(const AvSettingsRecord& other) { *this = other; }

    std::wstring m_recordFolder;  // video_path
    std::wstring m_videoSize;     // video_size
    uint32_t m_recordRate = 750;  // Frame_rate
    uint32_t m_recordFps = 10;    // Fps_value
    uint8_t m_tipOption = 0;      // tip_option: hide system messages
    uint8_t m_contentOption = 0;  // content_option: hide chat messages
    uint8_t m_recordOption = 0;   // Rec_option
    _AudioProcessParam m_audio = DefaultAudioProcessParam();
    int32_t m_micIndex = 0;       // mic_id
    int32_t m_speakerIndex = 0;   // speaker_id
    int32_t m_cameraIndex = 0;    // camera_id
};
