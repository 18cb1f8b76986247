// Capture ring on a GStreamer pipeline: source ! audioconvert ! audioresample ! appsink.
#include "platform/media/SoundCapture.h"

#include "platform/media/SoundBackend.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::media {

// Receives PCM from a capture source on a GStreamer streaming thread and copies it into a fixed
// ring that callers read by offset. SoundCaptureBuffer::Open checks the sizes, sets the ring, step
// and callback, then has Build assemble the pipeline, which Start runs. From then on samples go
// through OnSample to Append, which advances m_written, and the callback runs when a multiple of
// the step was passed. GetCursors derives the position from that count and Read copies bytes out.
// m_lock guards ring and count between the two sides, while m_bus keeps failures.
class SoundCaptureImpl
{
public:
    ~SoundCaptureImpl()
    {
        // The appsink callback holds a plain pointer to this object, so streaming must have ended
        // before the members go.
        Stop();
        if (m_pipeline) {
            m_bus.Detach(m_pipeline);
            gst_object_unref(m_pipeline);
        }
    }

    bool Build(const SoundDevice* device, const SoundFormat& format, std::string* error)
    {
        GstElement* source = CreateSoundElement(SoundDirection::Capture, device);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        m_pipeline = gst_pipeline_new("sound-capture");
        if (m_pipeline)
            gst_object_ref_sink(m_pipeline); // ours, not floating
        // Elements not yet in a bin are still floating, so they are sunk and released here; the
        // pipeline is left to the destructor.
        if (!source || !convert || !resample || !sink || !m_pipeline) {
            for (GstElement* e : {source, convert, resample, sink})
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            *error = source ? "GStreamer elements missing (audioconvert, audioresample, appsink)" : "no capture element for the device";
            return false;
        }
        m_source = source;
        m_format = format;
        SetDevicePeriod();
        GstCaps* caps = CapsForFormat(format);
        // The caps make the two converters deliver the caller's format whatever the source
        // produces. With sync off, samples are handed over on arrival instead of waiting for the
        // clock.
        g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &SoundCaptureImpl::OnSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

        m_bus.Attach(m_pipeline);
        // From here the pipeline owns the elements, so a failed link needs no release of its own.
        gst_bin_add_many(GST_BIN(m_pipeline), source, convert, resample, sink, nullptr);
        if (!gst_element_link_many(source, convert, resample, sink, nullptr)) {
            *error = "capture elements do not link";
            return false;
        }
        return true;
    }

    bool Start(std::string* error)
    {
        // Streaming must end before count and ring are reset, or old data could land in the new
        // run.
        Stop();
        {
            std::lock_guard guard(m_lock);
            m_written = 0;
            std::fill(m_ring.begin(), m_ring.end(), 0);
        }
        m_bus.Clear(); // forget an earlier run's end
        if (!StartPipeline(m_pipeline, m_bus, error))
            return false;
        m_running = true;
        return true;
    }

    void Stop()
    {
        // Going to NULL waits for the streaming thread, so this must not run inside the callback
        // or with m_lock held, which Append needs to finish.
        if (m_pipeline && m_running)
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
        m_running = false;
    }

    // The device hands over one notification step per period: a longer step
    // wakes the streaming thread less often. The pipeline goes back to READY
    // for it (a device takes its period when it opens); the ring and its
    // write position stay, so a reader goes on where it was.
    bool SetNotifyStep(uint32_t step, std::string* error)
    {
        if (step == 0 || step > m_ring.size()) {
            *error = "notification step outside the ring";
            return false;
        }
        if (step == m_step)
            return true;
        const bool running = m_running;
        if (running)
            gst_element_set_state(m_pipeline, GST_STATE_READY);
        // Set while the device is closed, so the new period applies when it opens again; on a
        // stopped buffer it waits for the next Start.
        m_step = step;
        SetDevicePeriod();
        if (running && !StartPipeline(m_pipeline, m_bus, error)) {
            Stop();
            return false;
        }
        return true;
    }

    bool GetCursors(uint32_t* capture, uint32_t* read, std::string* error)
    {
        std::string failure = m_bus.Get();
        if (!failure.empty()) {
            if (error)
                *error = failure;
            return false;
        }
        std::lock_guard guard(m_lock);
        // With a ring of 32000 bytes and 70000 written, the offset is 6000. Both cursors are equal
        // because bytes are counted once they are in the ring.
        uint32_t at = static_cast<uint32_t>(m_written % m_ring.size());
        *capture = at;
        *read = at;
        return true;
    }

    bool Read(uint32_t offset, void* data, uint32_t length)
    {
        std::lock_guard guard(m_lock);
        if (offset >= m_ring.size() || length > m_ring.size())
            return false;
        // Two copies handle the wrap: in a ring of 1000, offset 900 and length 300 take 100 bytes
        // from the end and 200 from the start. The range is not compared with the cursor; staying
        // behind it is up to the caller.
        uint32_t first = std::min<uint32_t>(length, m_ring.size() - offset);
        memcpy(data, m_ring.data() + offset, first);
        memcpy(static_cast<uint8_t*>(data) + first, m_ring.data(), length - first);
        return true;
    }

    static GstFlowReturn OnSample(GstAppSink* sink, gpointer user)
    {
        auto* self = static_cast<SoundCaptureImpl*>(user);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        bool notify = false;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            notify = self->Append(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        // Append has released m_lock by now, so the callback may itself use GetCursors and Read.
        if (notify && self->m_onNotify)
            self->m_onNotify();
        return GST_FLOW_OK;
    }

    // Copies into the ring; true when a notification position was passed.
    bool Append(const uint8_t* data, size_t size)
    {
        std::lock_guard guard(m_lock);
        const size_t ringSize = m_ring.size();
        uint64_t before = m_written;
        while (size > 0) {
            size_t at = m_written % ringSize;
            size_t n = std::min(size, ringSize - at);
            memcpy(m_ring.data() + at, data, n);
            data += n;
            size -= n;
            m_written += n;
        }
        // Loaded once so that both divisions use the same step. With step 1000, going from 1900 to
        // 2100 gives 1 and 2, hence a notification; passing several multiples in one call still
        // gives one.
        const uint32_t step = m_step;
        return m_written / step != before / step;
    }

    // A period of one notification step: "latency-time" for a device, the
    // buffer length for the test tone.
    void SetDevicePeriod()
    {
        const int bytesPerSample = m_format.bitsPerSample / 8; // the step counts one channel
        if (!m_source || bytesPerSample <= 0 || m_format.samplesPerSec <= 0)
            return;
        // For 16-bit mono at 16000 Hz, a step of 640 bytes is 320 samples, or 20000 microseconds.
        // The minimum of 1 covers a step smaller than a sample.
        const uint64_t samples = std::max<uint64_t>(1, m_step / bytesPerSample);
        GObjectClass* type = G_OBJECT_GET_CLASS(m_source);
        if (g_object_class_find_property(type, "samplesperbuffer"))
            g_object_set(m_source, "samplesperbuffer", static_cast<gint>(samples), nullptr);
        if (g_object_class_find_property(type, "latency-time"))
            g_object_set(m_source, "latency-time", static_cast<gint64>(samples * 1000000 / m_format.samplesPerSec), nullptr);
    }

    GstElement* m_pipeline = nullptr;
    GstElement* m_source = nullptr; // owned by the pipeline
    SoundFormat m_format{};
    BusFailure m_bus;
    // Neither atomic nor locked: the streaming thread does not touch it, so Start, Stop and
    // SetNotifyStep must not overlap.
    bool m_running = false;
    std::function<void()> m_onNotify;
    std::atomic<uint32_t> m_step{1}; // read by the streaming thread

    std::mutex m_lock; // the ring, the count and the failure
    std::vector<uint8_t> m_ring;
    // Total bytes since the last Start, not an offset: Append needs the running total to see step
    // multiples across the wrap.
    uint64_t m_written = 0;
};

std::unique_ptr<SoundCaptureBuffer> SoundCaptureBuffer::Open(const SoundDevice* device, const SoundFormat& format,
    uint32_t bufferBytes, uint32_t notifyStep, std::function<void()> onNotify, std::string* error)
{
    std::string scratch;
    if (!error)
        error = &scratch;
    // Keeps zero out of the ring size and step, which Append divides by.
    if (!format.IsSupported() || bufferBytes == 0 || notifyStep == 0 || notifyStep > bufferBytes) {
        *error = "unsupported capture format or buffer";
        return nullptr;
    }
    if (!StartGStreamer(error))
        return nullptr;
    auto impl = std::make_unique<SoundCaptureImpl>();
    // Set before Build, which already reads m_step for the period. The ring's size stays fixed
    // afterwards, so it is read elsewhere without the lock.
    impl->m_ring.assign(bufferBytes, 0);
    impl->m_step = notifyStep;
    impl->m_onNotify = std::move(onNotify);
    if (!impl->Build(device, format, error))
        return nullptr;
    return std::unique_ptr<SoundCaptureBuffer>(new SoundCaptureBuffer(std::move(impl)));
}

SoundCaptureBuffer::SoundCaptureBuffer(std::unique_ptr<SoundCaptureImpl> impl) : m_impl(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete SoundCaptureImpl to delete it.
SoundCaptureBuffer::~SoundCaptureBuffer() = default;

bool SoundCaptureBuffer::Start(std::string* error)
{
    // The implementation writes to *error without a null check, so it is given a scratch string.
    std::string scratch;
    return m_impl->Start(error ? error : &scratch);
}

void SoundCaptureBuffer::Stop()
{
    m_impl->Stop();
}

bool SoundCaptureBuffer::SetNotifyStep(uint32_t notifyStep, std::string* error)
{
    std::string scratch;
    return m_impl->SetNotifyStep(notifyStep, error ? error : &scratch);
}

bool SoundCaptureBuffer::GetCursors(uint32_t* capture, uint32_t* read, std::string* error)
{
    if (!capture || !read)
        return false;
    return m_impl->GetCursors(capture, read, error);
}

bool SoundCaptureBuffer::Read(uint32_t offset, void* data, uint32_t length)
{
    return data && m_impl->Read(offset, data, length);
}

uint32_t SoundCaptureBuffer::Size() const
{
    return static_cast<uint32_t>(m_impl->m_ring.size());
}

} // namespace platform::media
