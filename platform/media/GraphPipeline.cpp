// The media graph on GStreamer: one pipeline, its elements by id, a bus
// handler that logs errors where they happen, app sources and app sinks.
#include "platform/media/GraphPipeline.h"

#include "platform/media/GraphDevicesImpl.h"
#include "platform/media/GstStart.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

namespace platform::media {

namespace {

// Direct sources' ids follow the elements' at a distance.
constexpr int kDirectBase = 1 << 20;

// Bytes of a direct source's buffers still alive, shared with each buffer
// until it is freed (which may be after the graph has gone).
struct LiveBytes
{
    // Bytes of buffers not yet freed. PushDirect adds to it and OnBufferFreed subtracts, possibly
    // on different threads, hence the atomic.
    std::atomic<int64_t> bytes{0};
    // One reference for the DirectSource itself plus one for each live buffer. The count starts at
    // 1 for the source, and DropDirects gives that one back.
    std::atomic<int> refs{1};

    // Whoever lets go last deletes the object, the source or a buffer freed later on some
    // streaming thread. Nobody may touch it after its own Unref.
    void Unref()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

// A source pad with no element around it, linked straight to an element's sink pad. It holds its
// own references to the pad and the caps, and DropDirects releases them.
struct DirectSource
{
    GstPad* pad = nullptr;
    GstCaps* caps = nullptr;
    // Upper limit for live->bytes. PushDirect refuses a buffer that would go past it.
    size_t maxBytes = 0;
    LiveBytes* live = nullptr;
    bool started = false; // stream start, caps and segment sent
};

// Weak-reference callback, run while the buffer is being freed, so its size can still be read. The
// bytes are subtracted before the reference is dropped, because Unref may delete the counter.
void OnBufferFreed(gpointer data, GstMiniObject* buffer)
{
    auto* live = static_cast<LiveBytes*>(data);
    live->bytes.fetch_sub(static_cast<int64_t>(gst_buffer_get_size(GST_BUFFER_CAST(buffer))),
                          std::memory_order_relaxed);
    live->Unref();
}

// A direct source answers as a live source would; other queries go unanswered.
gboolean OnDirectQuery(GstPad*, GstObject*, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        // Live, with a minimum latency of 0 and no upper bound: this source adds no delay of its
        // own and sets no limit on how much is buffered after it.
        gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE);
        return TRUE;
    }
    return FALSE;
}

// Upstream events not taken by a request probe end here.
gboolean OnDirectEvent(GstPad*, GstObject*, GstEvent* event)
{
    // A pad's event function owns the event it is given, so it has to be released even though it
    // is not handled.
    gst_event_unref(event);
    return FALSE;
}

} // namespace

struct CGraphPipeline::Impl
{
    // May be empty. It is called on whichever thread posts a bus message, so it must cope with
    // calls from several streaming threads.
    GraphLogFn log;
    GstElement* pipeline = nullptr;
    // An element's id is its index here, so entries are only appended, and Release clears them all
    // together.
    std::vector<GstElement*> elements; // owned by the pipeline
    // Growing this vector may move its entries, so a pointer from Direct() holds only until the
    // next AddDirectSource.
    std::vector<DirectSource> directs;
    std::list<GraphFrameFn> frameFns;  // stable addresses for the sink callbacks
    std::atomic<uint64_t> pushed{0};
    std::atomic<uint64_t> arrived{0}; // buffers taken by the sinks
    // Guards last and lastSource, so a PushAgain cannot copy a buffer that a Push on another
    // thread is just releasing.
    std::mutex lastLock;
    GstBuffer* last = nullptr; // the last buffer pushed into an app source, for PushAgain
    int lastSource = -1;

    // Guards eos. The bus handler sets the flag and wakes Finish, which waits on eosSeen.
    std::mutex eosLock;
    std::condition_variable eosSeen;
    bool eos = false;

    // Maps a direct source's id back to its entry: 1048576 is the first and 1048577 the second. An
    // element's id gives a negative index and so null, which lets OnRequest accept both kinds of
    // id.
    DirectSource* Direct(int id)
    {
        const int index = id - kDirectBase;
        return index >= 0 && static_cast<size_t>(index) < directs.size() ? &directs[static_cast<size_t>(index)] : nullptr;
    }

    // Called from Release after the pipeline has reached NULL and before it is released, so no
    // push is passing through the pads and the peers still exist.
    void DropDirects()
    {
        for (DirectSource& direct : directs) {
            // The peer comes with a reference of its own, which has to be given back after the
            // unlink.
            if (GstPad* peer = gst_pad_get_peer(direct.pad)) {
                gst_pad_unlink(direct.pad, peer);
                gst_object_unref(peer);
            }
            gst_pad_set_active(direct.pad, FALSE);
            gst_object_unref(direct.pad);
            gst_caps_unref(direct.caps);
            // Buffers from this source may outlive it. Their own references keep the counter until
            // the last of them is freed.
            direct.live->Unref();
        }
        directs.clear();
    }

    GstElement* Element(int id) const
    {
        return id >= 0 && static_cast<size_t>(id) < elements.size() ? elements[static_cast<size_t>(id)] : nullptr;
    }

    // Hands each buffer leaving `element` to `callback`, with `fn` as its data.
    template <typename Fn>
    bool ProbeBuffersOut(int element, GstPadProbeCallback callback, Fn fn) const
    {
        GstElement* e = Element(element);
        GstPad* pad = e ? gst_element_get_static_pad(e, "src") : nullptr;
        if (!pad)
            return false;
        // The probe owns the heap copy of the function. GStreamer calls the deleter when the probe
        // is removed or the pad goes away. The callback casts its data back to Fn, so the two
        // types must match exactly.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, callback, new Fn(std::move(fn)),
                          [](gpointer data) { delete static_cast<Fn*>(data); });
        gst_object_unref(pad);
        return true;
    }

    void Log(const std::string& line) const
    {
        if (log)
            log(line);
    }

    // Gives the element to the pipeline and returns its id, or -1. The pipeline takes over the
    // floating reference, so the pointer kept in elements is a borrowed one.
    int Adopt(GstElement* element)
    {
        if (!element || !pipeline)
            return -1;
        if (!gst_bin_add(GST_BIN(pipeline), element)) {
            gst_object_unref(element);
            return -1;
        }
        elements.push_back(element);
        // Sinks get a counting probe for Finish. It receives the bare Impl pointer, which is good
        // because Release stops the pipeline before the Impl goes away.
        if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK)) {
            if (GstPad* pad = gst_element_get_static_pad(element, "sink")) {
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Impl::OnSinkBuffer, this, nullptr);
                gst_object_unref(pad);
            }
        }
        return static_cast<int>(elements.size() - 1);
    }

    // Runs on whichever thread posts the message; nothing is queued on the bus.
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
            if (isError)
                gst_message_parse_error(message, &error, &debug);
            else
                gst_message_parse_warning(message, &error, &debug);
            std::string line = isError ? "Err: graph " : "Warn: graph ";
            line += GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?";
            line += ": ";
            line += error && error->message ? error->message : "unknown";
            line += "\r\n";
            // Logged before eosLock is taken, so a slow log function does not hold up Finish or
            // another thread's message.
            self->Log(line);
            if (error)
                g_error_free(error);
            g_free(debug);
            if (isError) {
                // A failed graph ends its stream: nobody waits for an end that cannot come.
                std::lock_guard guard(self->eosLock);
                self->eos = true;
                self->eosSeen.notify_all();
            }
            break;
        }
        // A pipeline posts this only once all its sinks have seen the end of the stream, so one
        // message is enough.
        case GST_MESSAGE_EOS: {
            std::lock_guard guard(self->eosLock);
            self->eos = true;
            self->eosSeen.notify_all();
            break;
        }
        default:
            break;
        }
        // A dropped message is ours to release: each one holds its source,
        // and through it the whole pipeline, alive.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // Counts what reaches a sink, so a finish can tell a slow end from a stuck one.
    static GstPadProbeReturn OnSinkBuffer(GstPad*, GstPadProbeInfo*, gpointer data)
    {
        // Only changes in this count matter, and no other data depends on it, so relaxed order is
        // enough.
        static_cast<Impl*>(data)->arrived.fetch_add(1, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
    }

    // Buffers and segments leaving an element, moved to running time.
    struct RunningTime
    {
        GstSegment segment;
        // Until a segment passes, times are read against a plain segment from 0, which leaves them
        // as they are.
        RunningTime() { gst_segment_init(&segment, GST_FORMAT_TIME); }
    };

    // Turns a stream time into running time. With a segment starting at 2 s (rate 1, base 0), a
    // buffer at 5 s becomes 3 s and one at 1.5 s becomes 0. Missing times, and segments not in
    // time format, pass unchanged.
    static GstClockTime ToRunningTime(const GstSegment& segment, GstClockTime time)
    {
        if (!GST_CLOCK_TIME_IS_VALID(time) || segment.format != GST_FORMAT_TIME)
            return time;
        guint64 running = 0;
        // Before the segment's start (a decode time ahead of the first
        // picture) counts as 0 rather than as no time at all.
        return gst_segment_to_running_time_full(&segment, GST_FORMAT_TIME, time, &running) > 0 ? running : 0;
    }

    // Remembers each segment and sends one starting at 0 in its place, then rewrites the buffers'
    // times to match. Both halves are needed: with only one of them the segment's offset would be
    // applied twice or lost.
    static GstPadProbeReturn OnRunningTime(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* state = static_cast<RunningTime*>(data);
        if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
                return GST_PAD_PROBE_OK;
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            // Copied now, because the parsed pointer points into the event that is released below.
            gst_segment_copy_into(segment, &state->segment);
            GstSegment zero;
            gst_segment_init(&zero, GST_FORMAT_TIME);
            GstEvent* replaced = gst_event_new_segment(&zero);
            // The sequence number ties related events together, so the replacement keeps the old
            // one.
            gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
            gst_event_unref(event);
            // The probe hands its reference on: the old event is released and the new one takes
            // its place in the probe info.
            GST_PAD_PROBE_INFO_DATA(info) = replaced;
            return GST_PAD_PROBE_OK;
        }
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
            // Takes over the probe's reference and may return a copy if the buffer is shared, so
            // the result has to be stored back in the info below.
            GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_BUFFER_PTS(buffer) = ToRunningTime(state->segment, GST_BUFFER_PTS(buffer));
            GST_BUFFER_DTS(buffer) = ToRunningTime(state->segment, GST_BUFFER_DTS(buffer));
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
        return GST_PAD_PROBE_OK;
    }

    // Lets the edit function change the first buffer in place, then removes itself, which also
    // frees the function. If the buffer cannot be mapped it passes unedited, and the edit is not
    // tried on a later one.
    static GstPadProbeReturn OnFirstBuffer(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* edit = static_cast<GraphEditFn*>(data);
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
            (*edit)(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_REMOVE;
    }

    static GstPadProbeReturn OnBufferToPass(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // The first argument is true for a buffer that can be decoded by itself (no delta flag),
        // the second for one that follows a gap.
        bool pass = (*static_cast<GraphPassFn*>(data))(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT),
                                                       GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT));
        return pass ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }

    static GstPadProbeReturn OnUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* fn = static_cast<GraphRequestFn*>(data);
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        GraphRequest request;
        if (gst_video_event_is_force_key_unit(event)) {
            request.keyFrame = true;
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_UPSTREAM &&
                   gst_event_has_name(event, "GstRTPRetransmissionRequest")) {
            const GstStructure* s = gst_event_get_structure(event);
            guint seqnum = 0;
            guint ssrc = 0; // only where a session element added it
            // Without a sequence number there is nothing to resend, so the event travels on as if
            // no probe were here.
            if (!gst_structure_get_uint(s, "seqnum", &seqnum))
                return GST_PAD_PROBE_OK;
            gst_structure_get_uint(s, "ssrc", &ssrc);
            request.ssrc = ssrc;
            // RTP sequence numbers have 16 bits; the event carries them in a wider field.
            request.seqnum = static_cast<uint16_t>(seqnum);
        } else {
            return GST_PAD_PROBE_OK;
        }
        (*fn)(request);
        // Taken here: nothing further up could answer it.
        return GST_PAD_PROBE_DROP;
    }

    // Runs on the sink's streaming thread for each new sample. The frame points into the mapped
    // buffer, which is unmapped right after the call, so the function must copy whatever it wants
    // to keep.
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data)
    {
        auto* fn = static_cast<GraphFrameFn*>(data);
        // Null means the sink has ended or been stopped, which is reported upstream as the end of
        // the stream.
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            GraphFrame frame;
            frame.data = map.data;
            frame.size = map.size;
            // Sound and packets come without a picture size.
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
                frame.width = GST_VIDEO_INFO_WIDTH(&info);
                frame.height = GST_VIDEO_INFO_HEIGHT(&info);
                // A decoder may lay out its planes its own way and say so in a meta.
                const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
                // At most three planes are filled in; a fourth, such as alpha, is left out.
                const guint planes = std::min<guint>(meta ? meta->n_planes : GST_VIDEO_INFO_N_PLANES(&info), 3);
                for (guint p = 0; p < planes; ++p) {
                    frame.planeOffsets[p] = meta ? meta->offset[p] : GST_VIDEO_INFO_PLANE_OFFSET(&info, p);
                    frame.planeStrides[p] = meta ? meta->stride[p] : GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
                }
                frame.stride = frame.planeStrides[0];
            }
            // -1 marks a buffer without a time, since 0 is a valid one.
            frame.ptsNs = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer)) : -1;
            (*fn)(frame);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
};

CGraphPipeline::CGraphPipeline(GraphLogFn log) : m_impl(std::make_unique<Impl>())
{
    m_impl->log = std::move(log);
}

CGraphPipeline::~CGraphPipeline()
{
    Release();
}

bool CGraphPipeline::Build(const std::string& name)
{
    // Building again starts from nothing: the old pipeline, its elements and callbacks are gone,
    // and ids from before no longer apply.
    Release();
    if (!StartGStreamer(nullptr))
        return false;
    m_impl->pipeline = gst_pipeline_new(name.c_str());
    if (!m_impl->pipeline)
        return false;
    // A new pipeline has a floating reference; this makes it ours, to be given back in Release.
    gst_object_ref_sink(m_impl->pipeline);
    {
        std::lock_guard guard(m_impl->eosLock);
        // Cleared here and not in Release, so after a finished run the flag stays set until the
        // next build.
        m_impl->eos = false;
    }
    GstBus* bus = gst_element_get_bus(m_impl->pipeline);
    gst_bus_set_sync_handler(bus, &Impl::OnBusMessage, m_impl.get(), nullptr);
    gst_object_unref(bus);
    return true;
}

void CGraphPipeline::Release()
{
    if (!m_impl->pipeline)
        return;
    // NULL stops every streaming thread before anything they use goes away.
    gst_element_set_state(m_impl->pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(m_impl->pipeline);
    // A message posted late (a bin finishing a state change on a thread of
    // its own) is dropped instead of queued: a queued one would hold the
    // pipeline that holds the bus.
    gst_bus_set_flushing(bus, TRUE);
    // After this no message can reach the Impl through the bus, even if something else still holds
    // the bus.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    m_impl->DropDirects();
    gst_object_unref(m_impl->pipeline);
    m_impl->pipeline = nullptr;
    m_impl->elements.clear();
    // Safe to drop only now that the pipeline has stopped, as the sink callbacks hold the
    // addresses of these entries.
    m_impl->frameFns.clear();
    std::lock_guard guard(m_impl->lastLock);
    if (m_impl->last)
        gst_buffer_unref(m_impl->last);
    m_impl->last = nullptr;
    m_impl->lastSource = -1;
}

bool CGraphPipeline::IsBuilt() const
{
    return m_impl->pipeline != nullptr;
}

int CGraphPipeline::Add(const std::string& factory, const std::string& name)
{
    if (!m_impl->pipeline)
        return -1;
    return m_impl->Adopt(gst_element_factory_make(factory.c_str(), name.c_str()));
}

int CGraphPipeline::AddSource(const CGraphDevice& device, const std::string& name)
{
    // Checked before the element is made, so none is created that no pipeline would take over.
    if (!m_impl->pipeline)
        return -1;
    return m_impl->Adopt(CreateDeviceElement(device, name));
}

bool CGraphPipeline::Set(int element, const std::string& property, const std::string& value)
{
    GstElement* e = m_impl->Element(element);
    // The setter below returns nothing, so the property is looked up first. True therefore means
    // that the property exists, not that the text could be converted to its type.
    if (!e || !g_object_class_find_property(G_OBJECT_GET_CLASS(e), property.c_str()))
        return false;
    gst_util_set_object_arg(G_OBJECT(e), property.c_str(), value.c_str());
    return true;
}

std::string CGraphPipeline::Get(int element, const std::string& property) const
{
    GstElement* e = m_impl->Element(element);
    GParamSpec* spec = e ? g_object_class_find_property(G_OBJECT_GET_CLASS(e), property.c_str()) : nullptr;
    if (!spec || !(spec->flags & G_PARAM_READABLE))
        return std::string();
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    g_object_get_property(G_OBJECT(e), property.c_str(), &value);
    std::string text;
    // Enums come back by their short name, the form that Set accepts: a test source's pattern
    // reads "smpte", not a number.
    if (G_VALUE_HOLDS_ENUM(&value)) {
        GEnumClass* enums = static_cast<GEnumClass*>(g_type_class_ref(spec->value_type));
        GEnumValue* item = g_enum_get_value(enums, g_value_get_enum(&value));
        if (item)
            text = item->value_nick;
        // The item belongs to the class, so its name is copied into text before the class is
        // released.
        g_type_class_unref(enums);
    } else if (G_VALUE_HOLDS_STRING(&value)) {
        // Strings are taken as they are, because serializing could add quotes and escapes.
        const gchar* str = g_value_get_string(&value);
        text = str ? str : "";
    } else if (gchar* str = gst_value_serialize(&value)) {
        text = str;
        g_free(str);
    }
    g_value_unset(&value);
    return text;
}

bool CGraphPipeline::Link(int up, int down, const std::string& caps)
{
    GstElement* a = m_impl->Element(up);
    GstElement* b = m_impl->Element(down);
    if (!a || !b)
        return false;
    if (caps.empty())
        return gst_element_link(a, b);
    GstCaps* filter = gst_caps_from_string(caps.c_str());
    if (!filter)
        return false;
    // GStreamer puts a filter element of its own between the two. It belongs to the pipeline but
    // is not in elements, so it has no id here.
    bool linked = gst_element_link_filtered(a, b, filter);
    gst_caps_unref(filter);
    return linked;
}

bool CGraphPipeline::AddTags(int element, const std::vector<std::pair<std::string, std::string>>& tags)
{
    GstElement* e = m_impl->Element(element);
    if (!e || !GST_IS_TAG_SETTER(e))
        return false;
    bool all = true;
    for (const auto& [tag, value] : tags) {
        if (!gst_tag_exists(tag.c_str())) {
            // An unknown tag is skipped and the rest are still set; the result then tells that not
            // all were taken.
            all = false;
            continue;
        }
        gst_tag_setter_add_tags(GST_TAG_SETTER(e), GST_TAG_MERGE_REPLACE, tag.c_str(), value.c_str(), nullptr);
    }
    return all;
}

int CGraphPipeline::SetState(GraphState state, int waitMs)
{
    if (!m_impl->pipeline)
        return -1;
    // Indexed by the value of GraphState, so the order here must follow that enum.
    static const GstState kStates[] = {GST_STATE_NULL, GST_STATE_READY, GST_STATE_PAUSED, GST_STATE_PLAYING};
    GstStateChangeReturn ret = gst_element_set_state(m_impl->pipeline, kStates[static_cast<int>(state)]);
    if (ret == GST_STATE_CHANGE_ASYNC) {
        // Waits only when the change goes on in the background, for at most waitMs: 500 becomes
        // 500,000,000 ns.
        ret = gst_element_get_state(m_impl->pipeline, nullptr, nullptr,
                                    static_cast<GstClockTime>(waitMs) * GST_MSECOND);
    }
    switch (ret) {
    case GST_STATE_CHANGE_SUCCESS:
        return 1;
    // A live source gives no data while paused, so this is no failure. It returns 0, as does a
    // change still under way when the wait ran out.
    case GST_STATE_CHANGE_NO_PREROLL:
    case GST_STATE_CHANGE_ASYNC:
        return 0;
    default:
        return -1;
    }
}

int64_t CGraphPipeline::RunningTimeNs() const
{
    if (!m_impl->pipeline)
        return -1;
    GstClock* clock = gst_pipeline_get_clock(GST_PIPELINE(m_impl->pipeline));
    if (!clock)
        return -1;
    GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime base = gst_element_get_base_time(m_impl->pipeline);
    // The times are unsigned, so a clock still behind the base time would wrap to a huge value; it
    // gives 0 instead. With the clock at 7 s and a base of 5 s the result is 2 s.
    return now >= base ? static_cast<int64_t>(now - base) : 0;
}

bool CGraphPipeline::Push(int appsrc, size_t size, int64_t ptsNs, int64_t durationNs,
                          const std::function<void(uint8_t*)>& fill)
{
    GstElement* e = m_impl->Element(appsrc);
    if (!e || !GST_IS_APP_SRC(e) || size == 0)
        return false;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    if (!buffer)
        return false;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return false;
    }
    // New memory is not cleared, so fill has to write all size bytes.
    fill(map.data);
    gst_buffer_unmap(buffer, &map);
    // A negative time or duration means none, and the buffer's field stays unset.
    if (ptsNs >= 0)
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(ptsNs);
    if (durationNs >= 0)
        GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(durationNs);
    {
        std::lock_guard guard(m_impl->lastLock);
        if (m_impl->last)
            gst_buffer_unref(m_impl->last);
        // The extra reference is taken before the push, which gives away the first one. It is kept
        // even if the push then fails.
        m_impl->last = gst_buffer_ref(buffer);
        m_impl->lastSource = appsrc;
    }
    if (gst_app_src_push_buffer(GST_APP_SRC(e), buffer) != GST_FLOW_OK) // takes the buffer
        return false;
    m_impl->pushed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

int CGraphPipeline::AddDirectSource(int down, const std::string& caps, size_t maxBytes)
{
    GstElement* e = m_impl->Element(down);
    // Null for an unknown element as well as for caps that do not parse, so one test covers both.
    GstCaps* parsed = e ? gst_caps_from_string(caps.c_str()) : nullptr;
    if (!parsed)
        return -1;
    GstPad* sink = gst_element_get_static_pad(e, "sink");
    GstPad* pad = gst_pad_new("direct", GST_PAD_SRC);
    // The pad is never added to an element that would own it, so the floating reference is taken
    // here.
    gst_object_ref_sink(pad);
    gst_pad_set_query_function(pad, &OnDirectQuery);
    gst_pad_set_event_function(pad, &OnDirectEvent);
    const bool linked = sink && gst_pad_set_active(pad, TRUE) && gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
    if (sink)
        gst_object_unref(sink);
    if (!linked) {
        gst_pad_set_active(pad, FALSE);
        gst_object_unref(pad);
        gst_caps_unref(parsed);
        return -1;
    }
    DirectSource direct;
    direct.pad = pad;
    direct.caps = parsed;
    direct.maxBytes = maxBytes;
    direct.live = new LiveBytes;
    m_impl->directs.push_back(direct);
    return kDirectBase + static_cast<int>(m_impl->directs.size() - 1);
}

bool CGraphPipeline::PushDirect(int source, const uint8_t* data, size_t size)
{
    DirectSource* direct = m_impl->Direct(source);
    // Counts what is still alive plus the new buffer. With a limit of 1000 and 800 alive, 200 more
    // bytes pass and 201 are refused.
    if (!direct || !data || size == 0 ||
        direct->live->bytes.load(std::memory_order_relaxed) + static_cast<int64_t>(size) >
            static_cast<int64_t>(direct->maxBytes))
        return false;
    const int64_t now = RunningTimeNs();
    if (now < 0)
        return false;
    // Downstream needs stream start, caps and segment, in this order, before any buffer. They are
    // sent once, with the first push and not when linking.
    if (!direct->started) {
        // What a source sends ahead of its first buffer.
        gchar* id = gst_pad_create_stream_id(direct->pad, m_impl->pipeline, nullptr);
        gst_pad_push_event(direct->pad, gst_event_new_stream_start(id));
        g_free(id);
        gst_pad_push_event(direct->pad, gst_event_new_caps(direct->caps));
        GstSegment segment;
        // A segment from 0 makes the buffer times below equal to running time, which is what now
        // holds.
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(direct->pad, gst_event_new_segment(&segment));
        direct->started = true;
    }
    // Copies the bytes, so the caller may reuse its memory as soon as this returns.
    GstBuffer* buffer = gst_buffer_new_memdup(data, size);
    if (!buffer)
        return false;
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(now);
    GST_BUFFER_DTS(buffer) = static_cast<GstClockTime>(now);
    // Counted before the push, because the buffer may be freed inside it and OnBufferFreed then
    // subtracts at once. A failed push needs no correction here for the same reason.
    direct->live->bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    direct->live->refs.fetch_add(1, std::memory_order_relaxed);
    gst_mini_object_weak_ref(GST_MINI_OBJECT_CAST(buffer), &OnBufferFreed, direct->live);
    if (gst_pad_push(direct->pad, buffer) != GST_FLOW_OK) // takes the buffer
        return false;
    m_impl->pushed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool CGraphPipeline::PushAgain(int appsrc)
{
    GstElement* e = m_impl->Element(appsrc);
    GstBuffer* copy = nullptr;
    {
        std::lock_guard guard(m_impl->lastLock);
        // Only the source that got the latest Push can repeat it; after a Push to another source
        // this returns false.
        if (!e || !GST_IS_APP_SRC(e) || !m_impl->last || m_impl->lastSource != appsrc)
            return false;
        copy = gst_buffer_copy(m_impl->last); // shares the memory
    }
    // The repeat must not carry the first push's times, which would put it in the past.
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
    if (gst_app_src_push_buffer(GST_APP_SRC(e), copy) != GST_FLOW_OK)
        return false;
    m_impl->pushed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool CGraphPipeline::StampRunningTime(int element)
{
    GstElement* e = m_impl->Element(element);
    GstPad* pad = e ? gst_element_get_static_pad(e, "src") : nullptr;
    if (!pad)
        return false;
    // Add this before data flows: a segment that has already passed is not seen, and times would
    // be read against the plain default one.
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &Impl::OnRunningTime, new Impl::RunningTime,
                      [](gpointer data) { delete static_cast<Impl::RunningTime*>(data); });
    gst_object_unref(pad);
    return true;
}

bool CGraphPipeline::EditFirstBuffer(int element, GraphEditFn edit)
{
    return m_impl->ProbeBuffersOut(element, &Impl::OnFirstBuffer, std::move(edit));
}

bool CGraphPipeline::OnRequest(int element, GraphRequestFn onRequest)
{
    GstElement* e = m_impl->Element(element);
    DirectSource* direct = m_impl->Direct(element);
    // Both branches yield a reference of our own, so the single unref below fits either. On a
    // direct source the probe sees the event before OnDirectEvent would discard it.
    GstPad* pad = direct ? GST_PAD(gst_object_ref(direct->pad)) : e ? gst_element_get_static_pad(e, "src") : nullptr;
    if (!pad)
        return false;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &Impl::OnUpstreamEvent,
                      new GraphRequestFn(std::move(onRequest)),
                      [](gpointer data) { delete static_cast<GraphRequestFn*>(data); });
    gst_object_unref(pad);
    return true;
}

bool CGraphPipeline::FilterBuffers(int element, GraphPassFn pass)
{
    return m_impl->ProbeBuffersOut(element, &Impl::OnBufferToPass, std::move(pass));
}

bool CGraphPipeline::RequestKeyFrame(int element)
{
    GstElement* e = m_impl->Element(element);
    GstPad* pad = e ? gst_element_get_static_pad(e, "src") : nullptr;
    if (!pad)
        return false;
    // An upstream request on the coder's output, as a downstream element would send it.
    bool sent = gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
    return sent;
}

bool CGraphPipeline::Finish(int stallMs)
{
    if (!m_impl->pipeline)
        return false;
    {
        // The lock is let go before the ends are sent: that may post a message on this same
        // thread, and OnBusMessage takes this lock.
        std::lock_guard guard(m_impl->eosLock);
        if (m_impl->eos)
            return true;
    }
    // App sources end after what they hold; other sources are told directly
    // (an end sent to the whole pipeline would wait on a source's blocked read).
    for (GstElement* element : m_impl->elements) {
        if (GST_IS_APP_SRC(element))
            gst_app_src_end_of_stream(GST_APP_SRC(element));
        else if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SOURCE))
            gst_element_send_event(element, gst_event_new_eos());
    }
    // However slow the machine, an end that is still on its way is waited
    // for; only a graph whose sinks take nothing for stallMs is given up.
    std::unique_lock lock(m_impl->eosLock);
    uint64_t seen = m_impl->arrived.load(std::memory_order_relaxed);
    for (;;) {
        // The wait gives up the lock so the handler can set eos. The condition is tested first, so
        // an end that came before the lock was taken is not missed. True also follows an error,
        // which sets the same flag.
        if (m_impl->eosSeen.wait_for(lock, std::chrono::milliseconds(stallMs), [this] { return m_impl->eos; }))
            return true;
        uint64_t now = m_impl->arrived.load(std::memory_order_relaxed);
        // With stallMs 2000 and a count going from 40 to 47, another 2 s are granted; if it is
        // still 47 after those, the graph counts as stuck.
        if (now == seen)
            return false;
        seen = now;
    }
}

bool CGraphPipeline::OnFrame(int appsink, GraphFrameFn onFrame)
{
    GstElement* e = m_impl->Element(appsink);
    if (!e || !GST_IS_APP_SINK(e))
        return false;
    // The sink keeps the address of this entry, and a list does not move its entries as it grows.
    // Setting a sink's function again leaves the older entry in place until Release.
    m_impl->frameFns.push_back(std::move(onFrame));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::OnNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(e), &callbacks, &m_impl->frameFns.back(), nullptr);
    return true;
}

uint64_t CGraphPipeline::PushedCount() const
{
    // Buffers accepted by Push, PushDirect and PushAgain together, over the life of this object; a
    // new Build does not reset the count.
    return m_impl->pushed.load(std::memory_order_relaxed);
}

} // namespace platform::media
