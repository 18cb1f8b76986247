// CDSAudioPlay: blocks asked for on the device's streaming thread, read-back of
// played blocks, writes two blocks ahead.
#include "media/audio/DSAudioPlay.h"

#include "media/audio/AudioDevices.h"
#include "media/common/MediaLog.h"
#include "platform/media/SoundPlayback.h"

#include <cstring>

namespace {

constexpr unsigned kFailCode = 0x80004005; // the generic failure code in log lines

// The engine whose callback the calling thread is running, if any: that
// thread cannot stop the engine, which would wait for the thread itself.
thread_local const CDSAudioPlay* t_delivering = nullptr;

} // namespace

CDSAudioPlay::CDSAudioPlay() = default;

CDSAudioPlay::~CDSAudioPlay()
{
    if (Stop() == 0)
        Release();
}

bool CDSAudioPlay::Start(const SoundFormat& format, HWND window, int deviceIndex, AudioBlockCallback callback, void* user)
{
    if (Stop() != 0)
        return false;
    Release();
    m_callback = callback;
    m_user = user;

    std::vector<AudioDeviceEntry> devices;
    EnumPlaybackDevices(devices);
    const platform::media::SoundDevice* device = DeviceAt(devices, deviceIndex);
    bool ok = InitDSound(format, device) && Play();
    if (!ok && device) {
        Stop();
        Release();
        m_callback = callback;
        m_user = user;
        ok = InitDSound(format, nullptr) && Play();
        WriteMediaLog("Err: CreateDsound8_Defplayback = %x\r\n", ok ? 0u : kFailCode);
    }
    if (!ok) {
        WriteMediaLog("Err: initDSound\r\n{\r\n wnd = %p\r\n devid = %d\r\n dur = %d\r\n sample = %d\r\n channel=%d\r\n bits = %d\r\r}\r\n",
            static_cast<void*>(window), deviceIndex, kBlockMillis, format.samplesPerSec, format.channels, format.bitsPerSample);
        Stop();
        Release();
    }
    return ok;
}

bool CDSAudioPlay::InitDSound(const SoundFormat& format, const platform::media::SoundDevice* device)
{
    const int blockLength = AudioBlockBytes(format);
    if (blockLength <= 0) {
        WriteMediaLog("Err: playback format refused: %d Hz, %d bits, %d channels\r\n",
            format.samplesPerSec, format.bitsPerSample, format.channels);
        return false;
    }
    m_format = format;
    m_blockLength = blockLength;
    m_block = std::make_unique<CRA_DataBlock>(blockLength);
    m_blockData = m_block->m_data;
    memset(m_blockData, format.SilenceByte(), blockLength); // 8-bit silence is 0x80
    std::string error;
    m_buffer = platform::media::SoundPlaybackBuffer::Open(device, format, static_cast<uint32_t>(blockLength), kRingSteps,
        [this] { OnNotify(); }, &error);
    WriteMediaLog("Info: CreateDsound8 hr = %x, name = %s%s%s\r\n", m_buffer ? 0u : kFailCode,
        device ? device->name.c_str() : "(default)", error.empty() ? "" : ", ", error.c_str());
    if (!m_buffer) {
        Release();
        return false;
    }
    return true;
}

bool CDSAudioPlay::Play()
{
    if (!m_buffer)
        return false;
    {
        std::lock_guard guard(m_lock);
        m_writePos = 0;
        m_readBackPos = 0;
        m_lastPlayCursor = 0;
    }
    std::string error;
    if (!m_buffer->Play(&error)) {
        WriteMediaLog("Err: play hr = %x (%s)\r\n", kFailCode, error.c_str());
        return false;
    }
    return true;
}

int CDSAudioPlay::Stop()
{
    if (t_delivering == this) {
        WriteMediaLog("Err: CDSAudioPlay::Stop called from its own playback thread\r\n");
        return -1;
    }
    if (m_buffer)
        m_buffer->Stop(); // joins the streaming thread: no callback after it
    return 0;
}

void CDSAudioPlay::Release()
{
    std::lock_guard guard(m_lock);
    m_buffer.reset();
    RestoreBlock();
    m_block.reset();
    m_blockData = nullptr;
    m_blockLength = 480;
    m_writePos = 0;
    m_readBackPos = 0;
    m_lastPlayCursor = 0;
    m_callback = nullptr;
    m_user = nullptr;
}

int CDSAudioPlay::ReadPlayedAudioData(uint8_t* data, int length)
{
    std::lock_guard guard(m_lock);
    uint32_t play = 0;
    uint32_t write = 0;
    if (!m_buffer || !data || length <= 0 || !m_buffer->GetCursors(&play, &write, nullptr))
        return 0;
    const uint32_t size = m_buffer->Size();
    uint32_t played = play >= m_readBackPos ? play - m_readBackPos : play + size - m_readBackPos;
    if (played < static_cast<uint32_t>(length))
        return 0;
    // Blocks played while the thread was late are silenced; the newest one is handed over.
    for (; played >= 2 * static_cast<uint32_t>(length); played -= length) {
        m_buffer->Fill(m_readBackPos, m_format.SilenceByte(), static_cast<uint32_t>(length));
        m_readBackPos = (m_readBackPos + static_cast<uint32_t>(length)) % size;
    }
    if (!m_buffer->Read(m_readBackPos, data, static_cast<uint32_t>(length)))
        return 0;
    m_buffer->Fill(m_readBackPos, m_format.SilenceByte(), static_cast<uint32_t>(length));
    m_readBackPos = (m_readBackPos + static_cast<uint32_t>(length)) % size;
    return length;
}

int CDSAudioPlay::WriteAudioData(const uint8_t* data, int length)
{
    if (!data || length != m_blockLength)
        return 0;
    std::lock_guard guard(m_lock);
    uint32_t play = 0;
    uint32_t write = 0;
    if (!m_buffer || !m_buffer->GetCursors(&play, &write, nullptr))
        return 0;
    m_lastPlayCursor = play;
    const uint32_t block = static_cast<uint32_t>(m_blockLength);
    const uint32_t blocks = m_buffer->Size() / block;
    // Never into the region the device is about to play.
    bool inPlayRegion = play <= write ? (m_writePos > play && m_writePos < write)
                                      : (m_writePos > play || m_writePos < write);
    if (inPlayRegion) {
        m_writePos = block * ((write + block) / block % blocks);
        WriteMediaLog("Err:***************  CDSAudioPlay::WriteAudioData ERROR  *********");
    }
    return m_buffer->Write(m_writePos, data, block) ? 1 : 0;
}

// The device took a block, on its streaming thread, which is the playback
// thread: a second thread woken for every block would double the wake-ups of
// a playing speaker. Fills the block that plays two blocks later.
void CDSAudioPlay::OnNotify()
{
    t_delivering = this;
    FillBlockAhead();
    t_delivering = nullptr;
}

void CDSAudioPlay::FillBlockAhead()
{
    uint32_t play = 0;
    uint32_t write = 0;
    std::string error;
    if (m_buffer->GetCursors(&play, &write, &error)) {
        // The start of the second block after the one holding the write cursor.
        const uint32_t block = static_cast<uint32_t>(m_blockLength);
        const uint32_t blocks = m_buffer->Size() / block;
        std::lock_guard guard(m_lock);
        m_writePos = block * ((write + 2 * block) / block % blocks);
    }
    RestoreBlock();
    if (ReadPlayedAudioData(m_blockData, m_blockLength) == 0)
        WriteMediaLog("ReadPlayedAudioData False!\n");
    if (m_callback) {
        CRA_DataBlock* block = m_block.get(); // a replaced pointer is ignored
        m_callback(m_user, &block);
    }
    RestoreBlock();
    WriteAudioData(m_blockData, m_blockLength);
}

// A callback may have changed the block's buffer pointer or length; the
// engine's own values count, and the block frees its own buffer.
void CDSAudioPlay::RestoreBlock()
{
    if (m_block) {
        m_block->m_data = m_blockData;
        m_block->m_length = m_blockLength;
    }
}
