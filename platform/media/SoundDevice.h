// Sound devices and PCM formats of the sound stand-in (in place of the
// system's capture and playback device enumeration), on GStreamer.
//
// Sources and sinks come from one setting: KIRAVO_MEDIA=test lists one test
// device per direction (a live tone from audiotestsrc; a clock-paced fakesink
// for playback), which is also the default device; without it the system's
// devices come from GStreamer's device monitor (PulseAudio and whatever
// providers are installed) and the default device is the sound server's
// (pulsesrc/pulsesink, else alsasrc/alsasink).
// Not done: formats other than 8-bit unsigned or 16-bit signed PCM, one or two
// channels, 100 to 200,000 frames a second; those are refused.
#pragma once

#include "platform/media/GstStart.h"
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

struct SoundFormat
{
    int samplesPerSec = 0;
    int bitsPerSample = 0;
    int channels = 0;

    // Bytes of one sample frame (all channels); 0 when unsupported.
    int FrameBytes() const;
    bool IsSupported() const;
    // The byte value of silence: 0x80 for 8-bit samples, else 0.
    unsigned char SilenceByte() const { return bitsPerSample == 8 ? 0x80 : 0; }
};

enum class SoundDirection { Capture, Playback };

class SoundDeviceImpl;

// One listed device. The entry keeps what is needed to open exactly this
// device, so a list serves both showing names and opening by index.
struct SoundDevice
{
    std::string name; // UTF-8
    std::shared_ptr<SoundDeviceImpl> impl;
};

// The devices of one direction, in the order the system lists them. Starts
// GStreamer on first use.
std::vector<SoundDevice> ListSoundDevices(SoundDirection direction);

} // namespace platform::media
