// A looping playback buffer (in place of a DirectSound secondary buffer): a
// ring of whole blocks that the device plays in a loop, block by block, at
// the format's rate. A notification comes each time the device takes the
// next block to play; at that moment the play and write cursors both sit at
// the start of that block (the device holds nothing beyond the block it
// plays), so everything else in the ring may be read or written.
#pragma once

#include "platform/media/SoundDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::media {

class SoundPlaybackImpl;

class SoundPlaybackBuffer
{
public:
    // Opens the device (null: the default device) for the format, with a
    // silent ring of blockCount blocks of blockBytes each; onNotify runs on a
    // streaming thread. Null with the reason in *error on failure.
    static std::unique_ptr<SoundPlaybackBuffer> Open(const SoundDevice* device, const SoundFormat& format,
        uint32_t blockBytes, uint32_t blockCount, std::function<void()> onNotify, std::string* error);
    ~SoundPlaybackBuffer(); // stops first
    SoundPlaybackBuffer(const SoundPlaybackBuffer&) = delete;
    SoundPlaybackBuffer& operator=(const SoundPlaybackBuffer&) = delete;

    // Plays the ring in a loop from offset 0. False with *error set.
    bool Play(std::string* error);
    // Stops and waits for the streaming threads; no notification after it.
    void Stop();

    // False once the device has failed; *error then says why.
    bool GetCursors(uint32_t* play, uint32_t* write, std::string* error);
    // Copy out of / into / fill the ring from offset, wrapping at its end.
    bool Read(uint32_t offset, void* data, uint32_t length);
    bool Write(uint32_t offset, const void* data, uint32_t length);
    bool Fill(uint32_t offset, unsigned char value, uint32_t length);

    uint32_t Size() const;

private:
    explicit SoundPlaybackBuffer(std::unique_ptr<SoundPlaybackImpl> impl);
    std::unique_ptr<SoundPlaybackImpl> m_impl;
};

} // namespace platform::media
