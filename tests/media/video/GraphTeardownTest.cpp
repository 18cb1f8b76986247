// Media graphs leave nothing behind: each kind (camera capture, render,
// recorder, a receiving chain of RTP video, sound capture and playback) is
// started, run until it has done its work and torn down 50 times; then the
// process's descriptors and threads and the live GStreamer elements, buses
// and pads (GStreamer's own leaks tracer) are back where one warm-up cycle
// left them.
#include "media/video/Lensio.h"
#include "platform/media/GraphPipeline.h"
#include "platform/media/SoundCapture.h"
#include "platform/media/SoundPlayback.h"
#include "tests/media/video/LensioTestSupport.h"
#include "tests/media/video/RecordingFormats.h"
#include "tests/support/TempDir.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The leaks tracer is read before GStreamer starts (first device list).
struct TracedMedia : lensiotest::TestMedia
{
    TracedMedia() { setenv("GST_TRACERS", "leaks(filters=\"GstElement,GstBus,GstPad\")", 1); }
} g_media;

constexpr int kCycles = 50;
constexpr int kWaitMs = 5000;

int CountEntries(const char* folder)
{
    int n = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

GstTracer* LeaksTracer()
{
    GstTracer* found = nullptr;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* item = tracers; item; item = item->next) {
        if (!found && g_strcmp0(G_OBJECT_TYPE_NAME(item->data), "GstLeaksTracer") == 0)
            found = GST_TRACER(gst_object_ref(item->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// Elements, buses and pads made since StartTracking and still alive, by type
// name. The tracer's checkpoint lists what was made and what went (by
// address, without holding them); an address can come back for a new object.
void StartTracking(GstTracer* tracer)
{
    g_signal_emit_by_name(tracer, "activity-start-tracking");
}

// The tracer's lists since its last checkpoint (or the start), by address:
// what was made (its type names) and how often something there went.
void ReadCheckpoint(GstTracer* tracer, std::map<std::string, std::vector<std::string>>* made,
    std::map<std::string, size_t>* gone)
{
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(tracer, "activity-get-checkpoint", &checkpoint);
    const struct
    {
        const char* field;
        bool made;
    } lists[] = {{"objects-created-list", true}, {"objects-removed-list", false}};
    for (const auto& l : lists) {
        const GValue* list = checkpoint ? gst_structure_get_value(checkpoint, l.field) : nullptr;
        for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
            const GstStructure* object = gst_value_get_structure(gst_value_list_get_value(list, i));
            const char* type = gst_structure_get_string(object, "type-name");
            const char* address = gst_structure_get_string(object, "address");
            if (!l.made)
                ++(*gone)[address ? address : "?"];
            else if (made)
                (*made)[address ? address : "?"].push_back(type ? type : "?");
        }
    }
    if (checkpoint)
        gst_structure_free(checkpoint);
}

// What was made since tracking started and is still alive, by type. A
// streaming thread may drop its last reference a moment after the graph is
// released: what goes within half a second is not counted; a leak stays.
std::map<std::string, int> StillAliveSinceStart(GstTracer* tracer)
{
    std::map<std::string, std::vector<std::string>> made; // address -> type names
    std::map<std::string, size_t> gone;
    ReadCheckpoint(tracer, &made, &gone);
    std::map<std::string, int> alive;
    for (int look = 0; look < 10; ++look) {
        alive.clear();
        for (const auto& [address, types] : made) {
            size_t went = gone.count(address) ? gone[address] : 0;
            for (size_t i = went; i < types.size(); ++i)
                ++alive[types[i]];
        }
        if (alive.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ReadCheckpoint(tracer, nullptr, &gone);
    }
    g_signal_emit_by_name(tracer, "activity-stop-tracking");
    return alive;
}

struct Resources
{
    int descriptors = 0;
    int threads = 0;
};

Resources Measure()
{
    return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")};
}

template <typename Fn>
bool WaitFor(Fn done)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

long OnCameraFrame(double, BYTE*, long, int, void* user, BITMAPINFOHEADER*, void*, void*)
{
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    return 0;
}

// One cycle of each kind; each waits until its graph has done real work.
void CaptureCycle()
{
    std::atomic<int> frames{0};
    void* capture = VideoCapture_Create();
    ASSERT_EQ(VideoCapture_Start(capture, 0, 160, 120, 30, nullptr, &OnCameraFrame, &frames), 1);
    EXPECT_TRUE(WaitFor([&] { return frames.load() > 0; }));
    VideoCapture_Destroy(capture);
}

void RenderCycle()
{
    void* render = VideoRender_Create();
    BITMAPINFOHEADER format;
    format.biWidth = 160;
    format.biHeight = 120;
    format.biBitCount = 32;
    ASSERT_EQ(VideoRender_Start(render, format, nullptr), 1);
    std::vector<BYTE> frame(160 * 120 * 4, 0x80);
    int strides[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VideoRender_Draw(render, frame.data(), nullptr, nullptr, nullptr, strides,
                                   static_cast<int>(frame.size()), 160, 120, 32, 0),
                  1);
    VideoRender_Destroy(render);
}

void RecorderCycle()
{
    testsupport::TempDir dir;
    std::string path = dir.Path() + "lensio-teardown.wmv";
    std::wstring wide(path.begin(), path.end());
    void* recorder = Recorder_Create();
    BITMAPINFOHEADER video = lensiotest::I420Format(160, 120);
    WAVEFORMATEX audio = lensiotest::MicrophoneFormat();
    ASSERT_EQ(Recorder_Start(recorder, 0, video, 30, 100, audio, wide.data()), 1);
    std::vector<BYTE> frame(160 * 120 * 3 / 2, 0x60);
    int strides[3] = {0, 0, 0};
    EXPECT_EQ(Recorder_PutContent(recorder, frame.data(), nullptr, nullptr, nullptr, strides,
                                  static_cast<int>(frame.size()), 160, 120, 12, 0, 0),
              static_cast<int>(frame.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Recorder_Destroy(recorder); // finishes the file
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
}

// VP8 in RTP, made once by a sending pipeline of the test's own.
const std::vector<std::vector<uint8_t>>& VideoPackets()
{
    static const std::vector<std::vector<uint8_t>> packets = [] {
        std::vector<std::vector<uint8_t>> out;
        GstElement* sender = gst_parse_launch(
            "videotestsrc num-buffers=10 ! video/x-raw,width=160,height=120,framerate=30/1 ! "
            "vp8enc deadline=1 keyframe-max-dist=1 ! rtpvp8pay mtu=1200 ! appsink name=out sync=false",
            nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(sender), "out");
        gst_element_set_state(sender, GST_STATE_PLAYING);
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
            GstMapInfo map;
            if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
                out.emplace_back(map.data, map.data + map.size);
                gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
            }
            gst_sample_unref(sample);
        }
        gst_element_set_state(sender, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(sender);
        return out;
    }();
    return packets;
}

// The chain a receiving client builds for each speaker's picture.
void ReceiveCycle()
{
    using platform::media::CGraphPipeline;
    const auto& packets = VideoPackets();
    ASSERT_FALSE(packets.empty());
    std::atomic<int> pictures{0};
    CGraphPipeline graph(nullptr);
    ASSERT_TRUE(graph.Build("receive"));
    int source = graph.Add("appsrc", "packets");
    int jitter = graph.Add("rtpjitterbuffer", "jitter");
    int depay = graph.Add("rtpvp8depay", "depay");
    int decoder = graph.Add("vp8dec", "vp8");
    int convert = graph.Add("videoconvert", "convert");
    int sink = graph.Add("appsink", "pictures");
    graph.Set(source, "caps",
              "application/x-rtp,media=(string)video,clock-rate=(int)90000,encoding-name=(string)VP8,payload=(int)96");
    graph.Set(source, "is-live", "true");
    graph.Set(source, "format", "time");
    graph.Set(source, "do-timestamp", "true");
    graph.Set(jitter, "latency", "20");
    graph.Set(sink, "sync", "false");
    ASSERT_TRUE(graph.Link(source, jitter) && graph.Link(jitter, depay) && graph.Link(depay, decoder) &&
                graph.Link(decoder, convert) && graph.Link(convert, sink, "video/x-raw,format=BGRx"));
    graph.OnFrame(sink, [&pictures](const platform::media::GraphFrame&) { pictures.fetch_add(1); });
    ASSERT_GE(graph.SetState(platform::media::GraphState::kPlaying, 0), 0);
    for (const auto& packet : packets)
        graph.Push(source, packet.size(), -1, -1, [&packet](uint8_t* dst) { memcpy(dst, packet.data(), packet.size()); });
    EXPECT_TRUE(WaitFor([&] { return pictures.load() > 0; }));
    graph.Release();
}

platform::media::SoundFormat Voice()
{
    platform::media::SoundFormat format;
    format.samplesPerSec = 16000;
    format.bitsPerSample = 16;
    format.channels = 1;
    return format;
}

void SoundCaptureCycle()
{
    std::atomic<int> blocks{0};
    std::string error;
    auto capture = platform::media::SoundCaptureBuffer::Open(nullptr, Voice(), 6400, 640,
                                                             [&blocks] { blocks.fetch_add(1); }, &error);
    ASSERT_NE(capture, nullptr) << error;
    ASSERT_TRUE(capture->Start(&error)) << error;
    EXPECT_TRUE(WaitFor([&] { return blocks.load() > 0; }));
    capture->Stop();
}

void SoundPlaybackCycle()
{
    std::atomic<int> blocks{0};
    std::string error;
    auto playback = platform::media::SoundPlaybackBuffer::Open(nullptr, Voice(), 640, 4,
                                                               [&blocks] { blocks.fetch_add(1); }, &error);
    ASSERT_NE(playback, nullptr) << error;
    ASSERT_TRUE(playback->Play(&error)) << error;
    EXPECT_TRUE(WaitFor([&] { return blocks.load() > 1; }));
    playback->Stop();
}

std::string Describe(const std::map<std::string, int>& alive)
{
    std::string out;
    for (const auto& [type, count] : alive)
        out += type + " x" + std::to_string(count) + " ";
    return out;
}

TEST(GraphTeardownTest, FiftyStartsAndStopsLeaveNothingBehind)
{
    lensiotest::Watchdog watchdog(240);
    const struct
    {
        const char* name;
        std::function<void()> cycle;
    } kinds[] = {
        {"capture", CaptureCycle},           {"render", RenderCycle},
        {"recorder", RecorderCycle},         {"receive", ReceiveCycle},
        {"sound capture", SoundCaptureCycle}, {"sound playback", SoundPlaybackCycle},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.cycle(); // warm-up: plug-ins, type classes and pooled threads
        ASSERT_FALSE(HasFatalFailure());
        GstTracer* tracer = LeaksTracer();
        ASSERT_NE(tracer, nullptr) << "GStreamer's leaks tracer is not running";
        Resources before = Measure();
        StartTracking(tracer);
        for (int i = 0; i < kCycles && !HasFatalFailure(); ++i)
            kind.cycle();
        std::map<std::string, int> alive = StillAliveSinceStart(tracer);
        gst_object_unref(tracer);
        Resources after = Measure();
        EXPECT_LE(after.descriptors, before.descriptors);
        // GStreamer keeps a few idle streaming threads pooled for reuse.
        EXPECT_LE(after.threads, before.threads + 2);
        EXPECT_TRUE(alive.empty()) << "still alive: " << Describe(alive);
    }
}

} // namespace
