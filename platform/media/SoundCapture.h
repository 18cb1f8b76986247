// A looping capture buffer (in place of a DirectSound capture buffer): the
// device writes PCM into a ring of a fixed size; a notification comes each
// time the capture position passes a multiple of the notification step.
// The ring is overwritten when its reader falls a whole ring behind.
#pragma once

#include "platform/media/SoundDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::media {

class SoundCaptureImpl;

class SoundCaptureBuffer
{
public:
    // Opens the device (null: the default device) for the format, with a ring
    // of bufferBytes and a notification every notifyStep bytes; onNotify runs
    // on a streaming thread. Null with the reason in *error on failure.
    static std::unique_ptr<SoundCaptureBuffer> Open(const SoundDevice* device, const SoundFormat& format,
        uint32_t bufferBytes, uint32_t notifyStep, std::function<void()> onNotify, std::string* error);
    ~SoundCaptureBuffer(); // stops first
    SoundCaptureBuffer(const SoundCaptureBuffer&) = delete;
    SoundCaptureBuffer& operator=(const SoundCaptureBuffer&) = delete;

    // Starts capturing into the ring from offset 0. False with *error set.
    bool Start(std::string* error);
    // Stops and waits for the streaming threads; no notification after it.
    void Stop();

    // A notification every notifyStep bytes from now on; a running device is
    // opened again for its new period, and the ring keeps what it holds.
    // False with *error set; a device that will not start again is stopped.
    bool SetNotifyStep(uint32_t notifyStep, std::string* error);

    // Capture cursor and read cursor (everything before the read cursor may
    // be read), as offsets in the ring. False once the device has failed
    // (unplugged, stopped by the system); *error then says why.
    bool GetCursors(uint32_t* capture, uint32_t* read, std::string* error);
    // Copies length bytes from offset, wrapping at the ring's end.
    bool Read(uint32_t offset, void* data, uint32_t length);

    uint32_t Size() const;

private:
    explicit SoundCaptureBuffer(std::unique_ptr<SoundCaptureImpl> impl);
    std::unique_ptr<SoundCaptureImpl> m_impl;
};

} // namespace platform::media
