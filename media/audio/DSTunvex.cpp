// CDSTunvex: blocks handed over on the device's streaming thread, catch-up
// over every whole block, stop and join.
#include "media/audio/DSTunvex.h"

#include "media/audio/AudioDevices.h"
#include "media/common/MediaLog.h"
#include "platform/Sync.h"
#include "platform/media/SoundCapture.h"

namespace {

constexpr unsigned kFailCode = 0x80004005; // the generic failure code in log lines

// The engine whose callback the calling thread is running, if any: that
// thread cannot stop the engine, which would wait for the thread itself.
thread_local const CDSTunvex* t_delivering = nullptr;

} // namespace

CDSTunvex::CDSTunvex() = default;

CDSTunvex::~CDSTunvex()
{
    Stop();
}

bool CDSTunvex::Start(const SoundFormat& format, int deviceIndex, int blockLength, void* user, AudioBlockCallback callback)
{
    if (Stop() != 0)
        return false;
    const int step = AudioCaptureStepBytes(format);
    if (step <= 0 || blockLength <= 0 || blockLength % format.FrameBytes() != 0 || blockLength > step * kRingSteps) {
        WriteMediaLog("Err: capture format refused: %d Hz, %d bits, %d channels, block %d\r\n",
            format.samplesPerSec, format.bitsPerSample, format.channels, blockLength);
        return false;
    }
    m_callback = callback;
    m_user = user;

    std::vector<AudioDeviceEntry> devices;
    EnumCaptureDevices(devices);
    m_block = std::make_unique<CRA_DataBlock>(blockLength);
    m_blockData = m_block->m_data;
    m_blockLength = blockLength;
    m_sequence = 0;
    m_readPos = 0;
    m_failed = false;

    std::string error;
    m_step = step;
    m_buffer = platform::media::SoundCaptureBuffer::Open(DeviceAt(devices, deviceIndex), format,
        static_cast<uint32_t>(step * kRingSteps), static_cast<uint32_t>(step * m_blocksPerWake), [this] { OnNotify(); },
        &error);
    if (!m_buffer) {
        WriteMediaLog("Err: createcapture8 hr = %x (%s)\r\n", kFailCode, error.c_str());
        m_block.reset();
        return false;
    }
    if (!m_buffer->Start(&error)) {
        WriteMediaLog("<1,CDSTunvex::StartOrStopRecord> Start hr=%d (%s)\r\n", static_cast<int>(kFailCode), error.c_str());
        Stop();
        return false;
    }
    return true;
}

int CDSTunvex::Stop()
{
    if (t_delivering == this) {
        WriteMediaLog("Err: CDSTunvex::Stop called from its own capture thread\r\n");
        return -1;
    }
    if (m_buffer)
        m_buffer->Stop(); // joins the streaming thread: no callback after it
    m_buffer.reset();
    RestoreBlock();
    m_block.reset();
    m_blockData = nullptr;
    m_blockLength = 0;
    return 0;
}

bool CDSTunvex::SetBlocksPerWake(int blocks)
{
    if (blocks < 1 || blocks > kMaxBlocksPerWake || t_delivering == this)
        return false;
    m_blocksPerWake = blocks;
    if (!m_buffer)
        return true;
    std::string error;
    if (!m_buffer->SetNotifyStep(static_cast<uint32_t>(m_step * blocks), &error)) {
        WriteMediaLog("Err: capture device would not run again: %s\r\n", error.c_str());
        return false;
    }
    return true;
}

// A callback may have changed the block's buffer pointer or length; the
// engine's own values count, and the block frees its own buffer.
void CDSTunvex::RestoreBlock()
{
    if (m_block) {
        m_block->m_data = m_blockData;
        m_block->m_length = m_blockLength;
    }
}

int CDSTunvex::RecordCapturedData(uint8_t* data, int length)
{
    if (!m_buffer || !data || length <= 0)
        return -1;
    uint32_t capture = 0;
    uint32_t read = 0;
    std::string error;
    if (!m_buffer->GetCursors(&capture, &read, &error)) {
        WriteMediaLog("Err: capture device: %s\r\n", error.c_str());
        return -1;
    }
    const uint32_t size = m_buffer->Size();
    uint32_t available = read >= m_readPos ? read - m_readPos : read + size - m_readPos;
    if (available < static_cast<uint32_t>(length))
        return 1;
    if (!m_buffer->Read(m_readPos, data, static_cast<uint32_t>(length)))
        return -1;
    m_readPos = (m_readPos + static_cast<uint32_t>(length)) % size;
    return 0;
}

// A notification, on the device's streaming thread, which is the capture
// thread: a second thread woken for every block would double the wake-ups of
// a microphone that runs all the time. Every whole block that is waiting goes
// out now, so a late notification catches up; after a device failure no
// block goes out until the next start.
void CDSTunvex::OnNotify()
{
    if (m_failed)
        return;
    t_delivering = this;
    if (!DeliverBlocks())
        m_failed = true;
    t_delivering = nullptr;
}

// False when the device has failed.
bool CDSTunvex::DeliverBlocks()
{
    for (;;) {
        RestoreBlock();
        int r = RecordCapturedData(m_blockData, m_blockLength);
        if (r == 1)
            return true;
        if (r < 0) {
            WriteMediaLog("Err: RecordCapturedData failed<maybe mic is pluged out> = %x\r\n", kFailCode);
            return false;
        }
        m_block->m_state = 1;
        m_block->m_sequence = m_sequence++;
        m_block->m_fillTime = GetTickCount();
        m_block->m_marker = -1;
        if (m_callback) {
            CRA_DataBlock* block = m_block.get(); // a replaced pointer is ignored
            m_callback(m_user, &block);
        }
    }
}
