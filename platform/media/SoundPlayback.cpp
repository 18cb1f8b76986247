// Playback ring on a GStreamer pipeline: appsrc ! audioconvert ! audioresample ! sink.
// The sink's clock paces the appsrc: each time it wants data the next block of
// the ring goes out, which is the moment the emulated device takes that block.
#include "platform/media/SoundPlayback.h"

#include "platform/media/SoundBackend.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::media {

// Loops a ring of PCM blocks to a sound device and tells the caller as each block is taken. Open
// checks the request, fills the ring with silence and builds the pipeline; Play rewinds the
// positions and starts it. From then on appsrc asks for data on a streaming thread, and each
// request copies one block out of the ring, stamps it with its time and runs the caller's
// notification. Ring access and cursor queries from other threads take the same lock as that copy,
// so a single Write and the copy of a block never interleave.
class SoundPlaybackImpl
{
public:
    ~SoundPlaybackImpl()
    {
        Stop();
        if (m_pipeline) {
            m_bus.Detach(m_pipeline);
            gst_object_unref(m_pipeline);
        }
    }

    bool Build(const SoundDevice* device, std::string* error)
    {
        GstElement* source = gst_element_factory_make("appsrc", nullptr);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* sink = CreateSoundElement(SoundDirection::Playback, device);
        m_pipeline = gst_pipeline_new("sound-playback");
        if (m_pipeline)
            gst_object_ref_sink(m_pipeline); // ours, not floating
        // New elements carry a floating reference and are not in the pipeline yet, so each one
        // that was made is sunk and released here. The pipeline itself is left to the destructor.
        if (!source || !convert || !resample || !sink || !m_pipeline) {
            for (GstElement* e : {source, convert, resample, sink})
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            *error = sink ? "GStreamer elements missing (appsrc, audioconvert, audioresample)" : "no playback element for the device";
            return false;
        }
        GstCaps* caps = CapsForFormat(m_format);
        // Time format makes the sink follow the timestamps set in PushNextBlock. The queue limit
        // of one block keeps appsrc from asking far ahead, and block=FALSE lets a push made on the
        // streaming thread return at once.
        g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
            "max-bytes", static_cast<guint64>(m_blockBytes), nullptr);
        gst_caps_unref(caps);
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = &SoundPlaybackImpl::OnNeedData;
        gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, this, nullptr);

        m_bus.Attach(m_pipeline);
        // The bin takes over the four floating references, so after this point a failed link needs
        // no cleanup of its own.
        gst_bin_add_many(GST_BIN(m_pipeline), source, convert, resample, sink, nullptr);
        if (!gst_element_link_many(source, convert, resample, sink, nullptr)) {
            *error = "playback elements do not link";
            return false;
        }
        return true;
    }

    bool Play(std::string* error)
    {
        // Stopping comes first so that no streaming thread is still advancing the positions while
        // they are reset.
        Stop();
        {
            std::lock_guard guard(m_lock);
            m_nextBlock = 0;
            m_playPos = 0;
            m_framesOut = 0;
        }
        m_bus.Clear();
        if (!StartPipeline(m_pipeline, m_bus, error))
            return false;
        m_running = true;
        return true;
    }

    // The change to NULL waits for the streaming threads, so this must not be called from
    // onNotify, which runs on one of them, nor with m_lock held, which PushNextBlock may be
    // waiting for.
    void Stop()
    {
        if (m_pipeline && m_running)
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
        m_running = false;
    }

    // On failure the two positions are left untouched, and error may be null.
    bool GetCursors(uint32_t* play, uint32_t* write, std::string* error)
    {
        std::string failure = m_bus.Get();
        if (!failure.empty()) {
            if (error)
                *error = failure;
            return false;
        }
        std::lock_guard guard(m_lock);
        *play = m_playPos;
        *write = m_playPos;
        return true;
    }

    // Runs f(ring offset, length) over the one or two parts of a region.
    template <typename F>
    bool ForRegion(uint32_t offset, uint32_t length, F f)
    {
        std::lock_guard guard(m_lock);
        if (offset >= m_ring.size() || length > m_ring.size())
            return false;
        // The part up to the ring's end comes first, the rest from offset 0. With a ring of 400
        // bytes, offset 350 and length 100, f gets (350, 50, 0) and then (0, 50, 50); without a
        // wrap the second call has length 0.
        uint32_t first = std::min<uint32_t>(length, m_ring.size() - offset);
        f(offset, first, 0u);
        f(0u, length - first, first);
        return true;
    }

    static void OnNeedData(GstAppSrc* source, guint, gpointer user)
    {
        static_cast<SoundPlaybackImpl*>(user)->PushNextBlock(source);
    }

    void PushNextBlock(GstAppSrc* source)
    {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, m_blockBytes, nullptr);
        if (!buffer)
            return;
        {
            std::lock_guard guard(m_lock);
            // The cursor moves to the block being handed out under the same lock as the copy, so
            // GetCursors never reports a block whose copy has yet to begin.
            m_playPos = m_nextBlock * m_blockBytes;
            gst_buffer_fill(buffer, 0, m_ring.data() + m_playPos, m_blockBytes);
            // Times come from the running frame total, not from adding up durations, so rounding
            // does not build up and each buffer starts where the last one ended. At 8000 frames a
            // second, blocks of 160 frames start at 0, 20 and 40 ms.
            GstClockTime start = gst_util_uint64_scale(m_framesOut, GST_SECOND, m_format.samplesPerSec);
            m_framesOut += m_blockBytes / m_format.FrameBytes();
            GST_BUFFER_PTS(buffer) = start;
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(m_framesOut, GST_SECOND, m_format.samplesPerSec) - start;
            m_nextBlock = (m_nextBlock + 1) % m_blockCount;
        }
        // The push takes over the buffer reference, so nothing is released here.
        gst_app_src_push_buffer(source, buffer);
        // Called after the lock is released: the callback may use GetCursors, Read or Write, which
        // take m_lock, and the mutex is not recursive.
        if (m_onNotify)
            m_onNotify();
    }

    SoundFormat m_format;
    uint32_t m_blockBytes = 0;
    uint32_t m_blockCount = 0;
    GstElement* m_pipeline = nullptr;
    BusFailure m_bus;
    bool m_running = false;
    std::function<void()> m_onNotify;

    std::mutex m_lock; // the ring, the positions and the failure
    // Sized once in Open and not resized after, so its data pointer and size may be read without
    // the lock; the bytes may not.
    std::vector<uint8_t> m_ring;
    // Index of the block the next request takes, one ahead of m_playPos once playing: after the
    // first request this is 1 and m_playPos is still 0.
    uint32_t m_nextBlock = 0;
    uint32_t m_playPos = 0;
    // Frames handed out since Play; unlike the block index it does not wrap with the ring.
    uint64_t m_framesOut = 0;
};

std::unique_ptr<SoundPlaybackBuffer> SoundPlaybackBuffer::Open(const SoundDevice* device, const SoundFormat& format,
    uint32_t blockBytes, uint32_t blockCount, std::function<void()> onNotify, std::string* error)
{
    std::string scratch;
    if (!error)
        error = &scratch;
    // The support test must stay first: FrameBytes is 0 for an unsupported format, and the
    // remainder would divide by it. A block must hold whole frames.
    if (!format.IsSupported() || blockBytes == 0 || blockBytes % format.FrameBytes() != 0 || blockCount < 3) {
        *error = "unsupported playback format or buffer";
        return nullptr;
    }
    if (!StartGStreamer(error))
        return nullptr;
    auto impl = std::make_unique<SoundPlaybackImpl>();
    // Build reads the format and the block size, so these fields are set before it runs.
    impl->m_format = format;
    impl->m_blockBytes = blockBytes;
    impl->m_blockCount = blockCount;
    impl->m_ring.assign(static_cast<size_t>(blockBytes) * blockCount, format.SilenceByte());
    impl->m_onNotify = std::move(onNotify);
    if (!impl->Build(device, error))
        return nullptr;
    // The constructor is private, which rules out make_unique here.
    return std::unique_ptr<SoundPlaybackBuffer>(new SoundPlaybackBuffer(std::move(impl)));
}

SoundPlaybackBuffer::SoundPlaybackBuffer(std::unique_ptr<SoundPlaybackImpl> impl) : m_impl(std::move(impl)) {}
// Defined here, where SoundPlaybackImpl is complete, as unique_ptr needs in order to delete it.
SoundPlaybackBuffer::~SoundPlaybackBuffer() = default;

bool SoundPlaybackBuffer::Play(std::string* error)
{
    std::string scratch;
    return m_impl->Play(error ? error : &scratch);
}

void SoundPlaybackBuffer::Stop()
{
    m_impl->Stop();
}

bool SoundPlaybackBuffer::GetCursors(uint32_t* play, uint32_t* write, std::string* error)
{
    if (!play || !write)
        return false;
    return m_impl->GetCursors(play, write, error);
}

bool SoundPlaybackBuffer::Read(uint32_t offset, void* data, uint32_t length)
{
    if (!data)
        return false;
    auto* out = static_cast<uint8_t*>(data);
    uint8_t* ring = m_impl->m_ring.data();
    return m_impl->ForRegion(offset, length, [&](uint32_t at, uint32_t n, uint32_t done) { memcpy(out + done, ring + at, n); });
}

bool SoundPlaybackBuffer::Write(uint32_t offset, const void* data, uint32_t length)
{
    if (!data)
        return false;
    auto* in = static_cast<const uint8_t*>(data);
    uint8_t* ring = m_impl->m_ring.data();
    return m_impl->ForRegion(offset, length, [&](uint32_t at, uint32_t n, uint32_t done) { memcpy(ring + at, in + done, n); });
}

bool SoundPlaybackBuffer::Fill(uint32_t offset, unsigned char value, uint32_t length)
{
    uint8_t* ring = m_impl->m_ring.data();
    return m_impl->ForRegion(offset, length, [&](uint32_t at, uint32_t n, uint32_t) { memset(ring + at, value, n); });
}

uint32_t SoundPlaybackBuffer::Size() const
{
    return static_cast<uint32_t>(m_impl->m_ring.size());
}

} // namespace platform::media
