// The formats the Lensio tests start a recording with: I420 pictures of a
// given size and the microphone's 16 kHz mono 16-bit sound.
#pragma once

#include "media/video/Lensio.h"

namespace lensiotest {

inline BITMAPINFOHEADER I420Format(int width, int height)
{
    BITMAPINFOHEADER video{};
    video.biWidth = width;
    video.biHeight = height;
    video.biBitCount = 12;
    video.biCompression = kFourccI420;
    return video;
}

inline WAVEFORMATEX MicrophoneFormat()
{
    WAVEFORMATEX audio{};
    audio.nSamplesPerSec = 16000;
    audio.wBitsPerSample = 16;
    audio.nChannels = 1;
    return audio;
}

} // namespace lensiotest
