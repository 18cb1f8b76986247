// CDSTunvex: microphone capture in 20 ms blocks handed to a callback on the
// streaming thread of the engine's own capture device.
#pragma once

#include "media/audio/AudioFormat.h"
#include "media/audio/CRA_DataBlock.h"

#include <atomic>
#include <memory>

namespace platform::media {
class SoundCaptureBuffer;
}

class CDSTunvex
{
public:
    CDSTunvex();
    virtual ~CDSTunvex(); // stops
    CDSTunvex(const CDSTunvex&) = delete;
    CDSTunvex& operator=(const CDSTunvex&) = delete;

    // Stops a running capture, then captures from the listed device at
    // deviceIndex (outside the list: the default device) in blocks of
    // blockLength bytes, a whole number of frames. True when capture runs.
    bool Start(const SoundFormat& format, int deviceIndex, int blockLength, void* user, AudioBlockCallback callback);

    // Stops the device, joins its streaming thread and frees the block; 0, or -1
    // when called from the capture thread itself (a callback), which changes nothing.
    int Stop();

    // How many blocks the device gathers before the capture thread wakes to
    // hand them over, one call each: 1 (from the first start) hands each block
    // over as soon as it is whole; more wake the thread less often for a
    // caller that can wait for its blocks, such as a level meter. A running
    // device is opened again for it, without a gap in the sequence numbers.
    // False for a count outside 1 to kMaxBlocksPerWake, from a callback, or
    // when the device will not run again (logged; no blocks until a start).
    bool SetBlocksPerWake(int blocks);
    static constexpr int kMaxBlocksPerWake = 10;

    // Moves one block from the capture ring into data: 0 done, 1 not enough
    // data yet, -1 when the device has failed.
    int RecordCapturedData(uint8_t* data, int length);

private:
    void OnNotify();
    bool DeliverBlocks();
    void RestoreBlock();

    std::unique_ptr<platform::media::SoundCaptureBuffer> m_buffer;
    std::unique_ptr<CRA_DataBlock> m_block;
    AudioBlockCallback m_callback = nullptr;
    void* m_user = nullptr;
    uint8_t* m_blockData = nullptr; // the block's own buffer, whatever a callback does
    int m_blockLength = 0;
    int m_step = 0; // the notification step of one block per wake
    int m_blocksPerWake = 1;
    int m_sequence = 0;
    uint32_t m_readPos = 0;
    std::atomic<bool> m_failed{false}; // the device failed: no more blocks until a new start
};
