// GStreamer pieces shared by the sound stand-in's files; included only by them.
#pragma once

#include "platform/media/SoundDevice.h"

#include <gst/gst.h>

#include <string>

namespace platform::media {

// Starts GStreamer once per process; false when it cannot start.
bool StartGStreamer(std::string* error);

class SoundDeviceImpl
{
public:
    // Adopts the reference to device; a null device is the test device.
    SoundDeviceImpl(SoundDirection direction, GstDevice* device) : m_direction(direction), m_device(device) {}
    ~SoundDeviceImpl();
    SoundDeviceImpl(const SoundDeviceImpl&) = delete;
    SoundDeviceImpl& operator=(const SoundDeviceImpl&) = delete;

    // A new element for this device (floating reference), or null.
    GstElement* CreateElement() const;

private:
    SoundDirection m_direction;
    GstDevice* m_device;
};

// The element for a listed device, or for the default device when null.
GstElement* CreateSoundElement(SoundDirection direction, const SoundDevice* device);

// Raw interleaved PCM caps of the format (full reference).
GstCaps* CapsForFormat(const SoundFormat& format);

// A pipeline's first error or end of stream since the last call, as text;
// empty when there is none.
std::string TakeBusFailure(GstElement* pipeline);

// Sets the pipeline playing and waits up to five seconds for it to get
// there. False with the reason when the device refuses.
bool StartPipeline(GstElement* pipeline, std::string* error);

} // namespace platform::media
