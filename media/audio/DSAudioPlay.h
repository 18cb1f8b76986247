// CDSAudioPlay: speaker playback of 20 ms blocks asked from a callback and
// written two blocks ahead of the play position into a looping buffer.
#pragma once

#include "media/audio/AudioFormat.h"
#include "media/audio/CRA_DataBlock.h"
#include "platform/WinTypes.h"

#include <memory>
#include <mutex>

namespace platform::media {
class SoundPlaybackBuffer;
}

class CDSAudioPlay
{
public:
    CDSAudioPlay();
    virtual ~CDSAudioPlay(); // stops and releases
    CDSAudioPlay(const CDSAudioPlay&) = delete;
    CDSAudioPlay& operator=(const CDSAudioPlay&) = delete;

    // Stops and releases, then plays on the listed device at deviceIndex
    // (outside the list: the default device), falling back to the default
    // device when that one cannot play. The window is only logged (there is
    // no cooperative level here). True when playing.
    bool Start(const SoundFormat& format, HWND window, int deviceIndex, AudioBlockCallback callback, void* user);

    // Stops the device and joins its streaming thread; 0, or -1 when called from
    // the playback thread itself (a callback), which changes nothing.
    int Stop();
    // Frees the device, the block and the callback; the block length goes back to 480.
    void Release();

    // Copies out and silences the block played last (older played blocks are
    // silenced too): length, or 0 when no whole block has been played since.
    int ReadPlayedAudioData(uint8_t* data, int length);
    // Writes one block at the write position: 1 written, 0 not (a length
    // other than the block length is refused).
    int WriteAudioData(const uint8_t* data, int length);

private:
    bool InitDSound(const SoundFormat& format, const platform::media::SoundDevice* device);
    bool Play();
    void OnNotify();
    void FillBlockAhead();
    void RestoreBlock();

    std::unique_ptr<platform::media::SoundPlaybackBuffer> m_buffer;
    SoundFormat m_format;
    int m_blockLength = 480;
    AudioBlockCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::unique_ptr<CRA_DataBlock> m_block;
    uint8_t* m_blockData = nullptr; // the block's own buffer, whatever a callback does

    std::mutex m_lock; // the positions below and the buffer's bookkeeping
    uint32_t m_writePos = 0;
    uint32_t m_readBackPos = 0;
    uint32_t m_lastPlayCursor = 0;
};
