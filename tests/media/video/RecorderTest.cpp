// The recorder writes a real ASF file: three seconds of pushed frames and the
// test microphone, read back by GStreamer's own discoverer (asfdemux): one
// WMV2 and one WMA2 stream, about three seconds long.
#include "media/video/Lensio.h"
#include "tests/media/video/LensioTestSupport.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

lensiotest::TestMedia g_media;

struct StreamCounts
{
    int wmv2 = 0;
    int wma2 = 0;
    int other = 0;
    double seconds = 0;
    std::string error;
};

bool CapsAre(GstCaps* caps, const char* name, const char* field, int version)
{
    if (!caps || gst_caps_is_empty(caps))
        return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int value = 0;
    return gst_structure_has_name(s, name) && gst_structure_get_int(s, field, &value) && value == version;
}

StreamCounts Discover(const std::string& path)
{
    StreamCounts out;
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        out.error = error ? error->message : "no discoverer";
        g_clear_error(&error);
        return out;
    }
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
        out.error = error ? error->message : "not discovered";
        g_clear_error(&error);
    } else {
        out.seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList* streams = gst_discoverer_info_get_stream_list(info);
        for (GList* item = streams; item; item = item->next) {
            auto* stream = static_cast<GstDiscovererStreamInfo*>(item->data);
            if (GST_IS_DISCOVERER_CONTAINER_INFO(stream))
                continue;
            GstCaps* caps = gst_discoverer_stream_info_get_caps(stream);
            if (CapsAre(caps, "video/x-wmv", "wmvversion", 2))
                ++out.wmv2;
            else if (CapsAre(caps, "audio/x-wma", "wmaversion", 2))
                ++out.wma2;
            else
                ++out.other;
            if (caps)
                gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(streams);
    }
    if (info)
        gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return out;
}

// Pushes moving grey I420 frames for `seconds` at about 25 fps; the source
// sends the newest one every 66 ms.
void PushFrames(void* recorder, int seconds)
{
    std::vector<BYTE> frame(320 * 240 * 3 / 2, 128);
    int strides[3] = {0, 0, 0};
    auto start = std::chrono::steady_clock::now();
    int n = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        std::fill_n(frame.begin(), 320 * 240, static_cast<BYTE>(40 + (n++ * 5) % 180));
        ASSERT_EQ(Recorder_PutContent(recorder, frame.data(), nullptr, nullptr, nullptr, strides,
                                      static_cast<int>(frame.size()), 320, 240, 12, 0, 0),
                  static_cast<int>(frame.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// A first recording of 1 s is finished by the second start; the second runs
// 3 s and is finished by destroy. Both read back whole.
TEST(RecorderTest, ThreeSecondsOfFramesAndMicrophoneReadBackAsWmv2AndWma2)
{
    lensiotest::Watchdog watchdog(60);
    std::string first = "/tmp/lensio-record-" + std::to_string(getpid()) + "-1.wmv";
    std::string second = "/tmp/lensio-record-" + std::to_string(getpid()) + "-2.wmv";
    std::wstring firstWide(first.begin(), first.end());
    std::wstring secondWide(second.begin(), second.end());
    void* recorder = Recorder_Create();
    ASSERT_NE(recorder, nullptr);

    BITMAPINFOHEADER video;
    video.biWidth = 320;
    video.biHeight = 240;
    video.biBitCount = 12;
    video.biCompression = kFourccI420;
    WAVEFORMATEX audio;
    audio.nSamplesPerSec = 16000;
    audio.wBitsPerSample = 16;
    audio.nChannels = 1;
    ASSERT_EQ(Recorder_Start(recorder, 0, video, 15, 200, audio, firstWide.data()), 1);
    PushFrames(recorder, 1);
    ASSERT_EQ(Recorder_Start(recorder, 0, video, 15, 200, audio, secondWide.data()), 1);
    PushFrames(recorder, 3);
    Recorder_Destroy(recorder); // finishes the file
    EXPECT_EQ(recorder, nullptr);

    const struct
    {
        const std::string* path;
        double seconds;
        double tolerance; // 10 % for the 3 s file; start-up weighs more in 1 s
    } files[] = {{&first, 1.0, 0.25}, {&second, 3.0, 0.3}};
    for (const auto& f : files) {
        SCOPED_TRACE(*f.path);
        StreamCounts found = Discover(*f.path);
        EXPECT_EQ(found.error, "");
        EXPECT_EQ(found.wmv2, 1);
        EXPECT_EQ(found.wma2, 1);
        EXPECT_EQ(found.other, 0);
        EXPECT_NEAR(found.seconds, f.seconds, f.tolerance);
    }
    if (!::testing::Test::HasFailure()) {
        unlink(first.c_str()); // kept for a look when the test fails
        unlink(second.c_str());
    }
}

} // namespace
