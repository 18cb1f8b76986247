// PCM formats and block sizes of the audio engines: a block is 20 ms of
// sound rounded down to whole sample frames.
#pragma once

#include "platform/media/SoundDevice.h"

using platform::media::SoundFormat;

constexpr int kBlockMillis = 20;
constexpr int kRingSteps = 30; // notification steps in an engine's looping buffer

// Sample frames in one 20 ms block (0 when the format is unsupported).
inline int AudioBlockFrames(const SoundFormat& format)
{
    return format.IsSupported() ? format.samplesPerSec * kBlockMillis / 1000 : 0;
}

// Bytes of one 20 ms block: whole frames of every channel.
inline int AudioBlockBytes(const SoundFormat& format)
{
    return AudioBlockFrames(format) * format.FrameBytes();
}

// The capture notification step: 20 ms of one channel, so a stereo block
// comes every second notification.
inline int AudioCaptureStepBytes(const SoundFormat& format)
{
    return AudioBlockFrames(format) * (format.bitsPerSample / 8);
}
