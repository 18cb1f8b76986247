// Sound device lists, formats and the GStreamer start-up of the sound stand-in.
#include "platform/media/SoundBackend.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace platform::media {
namespace {

// Lists sound devices, turns one of them or the default into a GStreamer element, and supplies the
// caps, error keeping and start-up that a sound pipeline needs. ListSoundDevices wraps found
// devices in SoundDeviceImpl objects, and CreateSoundElement later asks such an object for an
// element or picks a default factory. BusFailure must be attached before StartPipeline, which
// reads it to explain a refusal. Its handler runs on whichever thread posts a message, so the
// stored text has its own lock.
constexpr int kMinRate = 100;      // frames a second
constexpr int kMaxRate = 200000;
constexpr int kPeriodMicros = 10000; // how often a device hands over data
// A capture device hands over one whole block per period: a shorter period
// only wakes the machine more often, the blocks leave no sooner.
constexpr int kCapturePeriodMicros = 20000;

// Sets a property only if the element has it, since different factories offer different ones. The
// value is converted to the property's declared type, so callers need not know its integer width;
// if no conversion exists, the property stays as it was.
void SetIfPresent(GstElement* element, const char* property, gint64 value)
{
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
    if (!spec)
        return;
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_INT64);
    g_value_set_int64(&v, value);
    GValue converted = G_VALUE_INIT;
    g_value_init(&converted, spec->value_type);
    if (g_value_transform(&v, &converted))
        g_object_set_property(G_OBJECT(element), property, &converted);
    g_value_unset(&converted);
    g_value_unset(&v);
}

// Small device periods keep the 20 ms blocks evenly spaced.
void TuneElement(GstElement* element, SoundDirection direction)
{
    // Both properties are in microseconds: capture gets a 20 ms period, playback a 10 ms period
    // with a 60 ms buffer.
    SetIfPresent(element, "latency-time", direction == SoundDirection::Capture ? kCapturePeriodMicros : kPeriodMicros);
    if (direction == SoundDirection::Playback)
        SetIfPresent(element, "buffer-time", 6 * kPeriodMicros);
}

GstElement* MakeTestElement(SoundDirection direction)
{
    if (direction == SoundDirection::Capture) {
        GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
        // Being live, the source produces at real-time pace; otherwise it would fill a capture
        // ring as fast as the processor allows.
        if (src)
            g_object_set(src, "is-live", TRUE, "volume", 0.3, "freq", 440.0, nullptr);
        return src;
    }
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Syncing to the clock makes the sink take data at playing speed, as a device would.
    if (sink)
        g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

} // namespace

int SoundFormat::FrameBytes() const
{
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes. An unsupported format gives 0, so check before
    // dividing by it.
    return IsSupported() ? channels * bitsPerSample / 8 : 0;
}

bool SoundFormat::IsSupported() const
{
    return (bitsPerSample == 8 || bitsPerSample == 16) && (channels == 1 || channels == 2)
        && samplesPerSec >= kMinRate && samplesPerSec <= kMaxRate;
}

SoundDeviceImpl::~SoundDeviceImpl()
{
    if (m_device)
        gst_object_unref(m_device);
}

GstElement* SoundDeviceImpl::CreateElement() const
{
    // Makes a new element per call, so one list entry can serve several pipelines.
    GstElement* element = m_device ? gst_device_create_element(m_device, nullptr) : MakeTestElement(m_direction);
    if (element)
        TuneElement(element, m_direction);
    return element;
}

GstElement* CreateSoundElement(SoundDirection direction, const SoundDevice* device)
{
    // A listed device wins even when test media is selected; the test and default choices apply to
    // a null device or one without an impl.
    if (device && device->impl)
        return device->impl->CreateElement();
    if (UseTestMedia())
        return MakeTestElement(direction);
    // The sound server's default device, else ALSA's. Not autoaudiosink: it
    // plays into a fake sink when no device opens, which would hide the failure.
    const char* const capture[] = {"pulsesrc", "alsasrc"};
    // Keep both arrays the same length: the conditional in the loop below needs one common array
    // type.
    const char* const playback[] = {"pulsesink", "alsasink"};
    for (const char* factory : direction == SoundDirection::Capture ? capture : playback) {
        // This succeeds when the plugin is installed; the device itself is opened later, when the
        // pipeline starts.
        if (GstElement* element = gst_element_factory_make(factory, nullptr)) {
            TuneElement(element, direction);
            return element;
        }
    }
    return nullptr;
}

std::vector<SoundDevice> ListSoundDevices(SoundDirection direction)
{
    std::vector<SoundDevice> list;
    // An empty list can thus mean a failed start as well as no devices.
    if (!StartGStreamer(nullptr))
        return list;
    if (UseTestMedia()) {
        list.push_back({direction == SoundDirection::Capture ? "Test tone" : "Test speaker",
            std::make_shared<SoundDeviceImpl>(direction, nullptr)});
        return list;
    }
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, direction == SoundDirection::Capture ? "Audio/Source" : "Audio/Sink", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* it = devices; it; it = it->next) {
        GstDevice* device = GST_DEVICE(it->data); // the list's reference moves into the entry
        gchar* name = gst_device_get_display_name(device);
        list.push_back({name ? name : "", std::make_shared<SoundDeviceImpl>(direction, device)});
        g_free(name);
    }
    // Frees the list nodes only, because the SoundDeviceImpl objects now own the device
    // references.
    g_list_free(devices);
    gst_object_unref(monitor);
    return list;
}

GstCaps* CapsForFormat(const SoundFormat& format)
{
    // Any depth other than 8 becomes S16LE, so the format should pass IsSupported first. The
    // caller releases the caps.
    return gst_caps_new_simple("audio/x-raw",
        "format", G_TYPE_STRING, format.bitsPerSample == 8 ? "U8" : "S16LE",
        "rate", G_TYPE_INT, format.samplesPerSec,
        "channels", G_TYPE_INT, format.channels,
        "layout", G_TYPE_STRING, "interleaved", nullptr);
}

void BusFailure::Attach(GstElement* pipeline)
{
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        // The bus keeps a plain pointer to this object, so Detach must come before it is
        // destroyed.
        gst_bus_set_sync_handler(bus, &BusFailure::OnMessage, this, nullptr);
        gst_object_unref(bus);
    }
}

void BusFailure::Detach(GstElement* pipeline)
{
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        // Late messages are dropped, not queued: a queued one holds the
        // pipeline that holds the bus.
        gst_bus_set_flushing(bus, TRUE);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
}

std::string BusFailure::Get() const
{
    std::lock_guard guard(m_lock);
    return m_failure;
}

void BusFailure::Clear()
{
    std::lock_guard guard(m_lock);
    m_failure.clear();
}

GstBusSyncReply BusFailure::OnMessage(GstBus*, GstMessage* message, gpointer user)
{
    auto* self = static_cast<BusFailure*>(user);
    std::string failure;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* err = nullptr;
        gst_message_parse_error(message, &err, nullptr);
        failure = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + (err ? err->message : "error");
        if (err)
            g_error_free(err);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        failure = "end of stream";
    }
    if (!failure.empty()) {
        std::lock_guard guard(self->m_lock);
        // The first failure is kept, as later ones are often just its consequences.
        if (self->m_failure.empty())
            self->m_failure = failure;
    }
    // Dropped here, so released here: a message holds its source, and
    // through it the pipeline, alive.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

bool StartPipeline(GstElement* pipeline, const BusFailure& failure, std::string* error)
{
    GstStateChangeReturn ret = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // A timeout leaves the result at ASYNC, which counts as failure below. Live sources return
    // NO_PREROLL, which passes as success.
    if (ret == GST_STATE_CHANGE_ASYNC)
        ret = gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND);
    if (ret == GST_STATE_CHANGE_FAILURE || ret == GST_STATE_CHANGE_ASYNC) {
        // The sync handler stores an error as it is posted, so the device's own reason is
        // preferred to the general text.
        std::string why = failure.Get();
        if (error)
            *error = why.empty() ? (ret == GST_STATE_CHANGE_ASYNC ? "device did not start in time" : "device refused to start") : why;
        // Back to NULL, so a failed start does not keep the device open or leave threads running.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        return false;
    }
    return true;
}

} // namespace platform::media
