// GStreamer pieces shared by the sound stand-in's files; included only by them.
#pragma once

#include "platform/media/SoundDevice.h"

#include <gst/gst.h>

#include <mutex>
#include <string>

namespace platform::media {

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

// Keeps the first error (or end of stream) that a pipeline posts and drops
// every message as it is posted, so nothing piles up on the bus of a
// pipeline that runs for hours without a main loop.
class BusFailure
{
public:
    void Attach(GstElement* pipeline);
    void Detach(GstElement* pipeline);
    std::string Get() const;
    void Clear();

private:
    static GstBusSyncReply OnMessage(GstBus* bus, GstMessage* message, gpointer user);
    mutable std::mutex m_lock;
    std::string m_failure;
};

// Sets the pipeline playing and waits up to five seconds for it to get
// there. False with the reason when the device refuses.
bool StartPipeline(GstElement* pipeline, const BusFailure& failure, std::string* error);

} // namespace platform::media
