// Loop-back state: engines, shared buffer and byte count, each under its lock.
#include "media/audio/Loopback.h"

#include "media/audio/DSAudioPlay.h"
#include "media/audio/DSTunvex.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr SoundFormat kLoopbackFormat{32000, 16, 1};
constexpr int kLoopbackBlock = 1280;         // 20 ms of the format
constexpr size_t kSharedBuffer = 1024 * 1024; // only its start is used

struct LoopbackState
{
    std::mutex engineLock; // starting and stopping the two engines
    CDSTunvex capture;
    CDSAudioPlay playback;

    std::mutex bufferLock; // the buffer and the count
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kSharedBuffer);
    size_t waiting = 0; // bytes captured and not yet played, at most the buffer

    ~LoopbackState()
    {
        std::lock_guard guard(engineLock);
        capture.Stop();
        playback.Stop();
        playback.Release();
    }
};

// Made on first use, so it goes before the library object (and the log) at unload.
LoopbackState& State()
{
    static LoopbackState state;
    return state;
}

} // namespace

void StartLoopback(HWND window, AudioBlockCallback captureCallback, AudioBlockCallback playCallback)
{
    LoopbackState& s = State();
    std::lock_guard guard(s.engineLock);
    s.capture.Stop();
    s.playback.Stop();
    s.playback.Release();
    {
        std::lock_guard bufferGuard(s.bufferLock);
        s.waiting = 0;
    }
    s.playback.Start(kLoopbackFormat, window, 0, playCallback ? playCallback : &LoopbackPlayCallback, nullptr);
    s.capture.Start(kLoopbackFormat, 0, kLoopbackBlock, nullptr, captureCallback ? captureCallback : &LoopbackCaptureCallback);
}

void StopLoopback()
{
    LoopbackState& s = State();
    std::lock_guard guard(s.engineLock);
    s.capture.Stop();
    s.playback.Stop();
    s.playback.Release();
}

long LoopbackCaptureCallback(void*, CRA_DataBlock** block)
{
    if (!block || !*block || !(*block)->m_data)
        return 0;
    LoopbackState& s = State();
    size_t length = std::min(static_cast<size_t>((*block)->m_length), s.buffer.size());
    std::lock_guard guard(s.bufferLock);
    memcpy(s.buffer.data(), (*block)->m_data, length);
    s.waiting = std::min(s.waiting + length, s.buffer.size());
    return 0;
}

long LoopbackPlayCallback(void*, CRA_DataBlock** block)
{
    if (!block || !*block || !(*block)->m_data)
        return 1;
    LoopbackState& s = State();
    size_t length = static_cast<size_t>((*block)->m_length);
    std::lock_guard guard(s.bufferLock);
    if (length <= s.buffer.size() && s.waiting >= length) {
        memcpy((*block)->m_data, s.buffer.data(), length);
        s.waiting -= length;
    }
    return 1;
}
