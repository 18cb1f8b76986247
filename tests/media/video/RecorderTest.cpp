// The recorder writes a real ASF file: pushed frames and the test microphone,
// read back as a player meets it: GStreamer's discoverer (one WMV2 and one
// WMA2 stream of the recorded length), a separate decoding pipeline (every
// frame decodes, with the pushed picture), a header reader of the test's own
// (the three texts), and a recording whose process was killed.
#include "media/video/Lensio.h"
#include "tests/media/video/LensioTestSupport.h"
#include "tests/media/video/RecordingFormats.h"
#include "tests/support/TempDir.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// Set before main, so the recorder finds the test microphone. The child of the killed-recording
// test runs the same binary and gets the same settings from its own copy.
lensiotest::TestMedia g_media;

// An empty `error` means the file was discovered. Otherwise the counts and the duration keep their
// zeros.
struct StreamCounts
{
    int wmv2 = 0;
    int wma2 = 0;
    int other = 0;
    double seconds = 0;
    std::string error;
};

// Compares the first structure only. A field that is missing or is not an integer counts as no
// match, as do null and empty caps.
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
    // Repeated calls do nothing once GStreamer is initialized, so each helper calls it and none
    // depends on another having run first.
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
    // An info object can come back even when discovery failed, so its result is checked too. It is
    // released further down on both paths.
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
        out.error = error ? error->message : "not discovered";
        g_clear_error(&error);
    } else {
        // The duration is in nanoseconds. The cast comes before the division, so 3.2 s does not
        // turn into 3.
        out.seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList* streams = gst_discoverer_info_get_stream_list(info);
        for (GList* item = streams; item; item = item->next) {
            auto* stream = static_cast<GstDiscovererStreamInfo*>(item->data);
            // The ASF container is itself an entry in the stream list and would otherwise be
            // counted under `other`.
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
        // Releases the list and its entries. The info object is a separate reference and is
        // released below.
        gst_discoverer_stream_info_list_free(streams);
    }
    if (info)
        gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return out;
}

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 15;

// What a separate pipeline (filesrc ! decodebin) makes of a file.
struct Decoded
{
    int frames = 0;
    int soundBuffers = 0;
    std::vector<uint8_t> middleFrame; // RGB, top row first, of the frame halfway through
    int width = 0;
    int height = 0;
    std::string error;
};

// Filled from GStreamer's streaming threads through the callbacks. There is no lock: Decode reads
// it only after the pipeline has gone to NULL, which ends those threads.
struct DecodeState
{
    GstElement* pipeline = nullptr;
    GstElement* video = nullptr; // first element of each branch
    GstElement* audio = nullptr;
    std::vector<std::vector<uint8_t>> frames;
    int soundBuffers = 0;
    int width = 0;
    int height = 0;
};

// decodebin adds its pads once it knows what the file holds, so the branches cannot be joined in
// the pipeline text and are linked here, as each pad appears.
void LinkDecodedPad(GstElement*, GstPad* pad, gpointer data)
{
    auto* state = static_cast<DecodeState*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad that has not settled its format yet has no current caps; what it could carry is then
    // enough to tell picture from sound.
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    // Anything that is not video goes to the audio branch.
    GstElement* branch = g_str_has_prefix(name, "video/") ? state->video : state->audio;
    GstPad* sink = gst_element_get_static_pad(branch, "sink");
    // A sink pad takes one link, so a second stream of the same kind is left unconnected.
    if (!gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
    gst_object_unref(sink);
    gst_caps_unref(caps);
}

GstFlowReturn OnDecodedFrame(GstAppSink* sink, gpointer data)
{
    auto* state = static_cast<DecodeState*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // Pulling gives null once the sink is at its end or has been stopped.
    if (!sample)
        return GST_FLOW_EOS;
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(s, "width", &state->width);
    gst_structure_get_int(s, "height", &state->height);
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Copies the bytes, because the mapped memory may not be used after the unmap. A buffer
        // that cannot be mapped is not counted as a frame.
        state->frames.emplace_back(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn OnDecodedSound(GstAppSink* sink, gpointer data)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    ++static_cast<DecodeState*>(data)->soundBuffers;
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Decodes the whole file as fast as it goes: pictures to packed RGB (width x
// 3 bytes a row, no padding at 320), sound counted.
Decoded Decode(const std::string& path)
{
    Decoded out;
    gst_init(nullptr, nullptr);
    DecodeState state;
    GError* error = nullptr;
    // Three chains in one description: the file into decodebin, and a picture and a sound branch
    // that start out unconnected. sync=false makes the sinks take buffers at once instead of at
    // their playing time. The path is quoted so that spaces in it survive.
    std::string description = "filesrc location=\"" + path +
                              "\" ! decodebin name=d "
                              "videoconvert name=v ! video/x-raw,format=RGB ! appsink name=frames sync=false "
                              "audioconvert name=a ! appsink name=sound sync=false";
    state.pipeline = gst_parse_launch(description.c_str(), &error);
    if (!state.pipeline) {
        out.error = error ? error->message : "no pipeline";
        g_clear_error(&error);
        return out;
    }
    // Each lookup by name returns a reference of its own; all five are given back after the
    // pipeline has stopped.
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(state.pipeline), "d");
    state.video = gst_bin_get_by_name(GST_BIN(state.pipeline), "v");
    state.audio = gst_bin_get_by_name(GST_BIN(state.pipeline), "a");
    GstElement* frames = gst_bin_get_by_name(GST_BIN(state.pipeline), "frames");
    GstElement* sound = gst_bin_get_by_name(GST_BIN(state.pipeline), "sound");
    // Connected before the pipeline starts, or a pad could be added with nobody to link it.
    g_signal_connect(decoder, "pad-added", G_CALLBACK(LinkDecodedPad), &state);
    GstAppSinkCallbacks frameCallbacks{};
    frameCallbacks.new_sample = &OnDecodedFrame;
    gst_app_sink_set_callbacks(GST_APP_SINK(frames), &frameCallbacks, &state, nullptr);
    GstAppSinkCallbacks soundCallbacks{};
    soundCallbacks.new_sample = &OnDecodedSound;
    gst_app_sink_set_callbacks(GST_APP_SINK(sound), &soundCallbacks, &state, nullptr);

    gst_element_set_state(state.pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(state.pipeline);
    // The pipeline reports the end of the stream once all its sinks have reached it, so picture
    // and sound are both complete by then. An error ends the wait early.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        out.error = "no end of stream in 30 s";
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        out.error = failure ? failure->message : "error";
        g_clear_error(&failure);
    }
    if (message)
        gst_message_unref(message);
    // Has to come before `state` is read and before it goes out of scope, because the callbacks
    // hold its address.
    gst_element_set_state(state.pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    for (GstElement* e : {decoder, state.video, state.audio, frames, sound})
        gst_object_unref(e);
    gst_object_unref(state.pipeline);

    out.frames = static_cast<int>(state.frames.size());
    out.soundBuffers = state.soundBuffers;
    out.width = state.width;
    out.height = state.height;
    // Of 45 frames this picks index 22. With no frames the picture stays empty, and callers check
    // for that before they index into it.
    if (!state.frames.empty())
        out.middleFrame = state.frames[state.frames.size() / 2];
    return out;
}

// The ASF header's texts, read with the test's own reader of the format:
// the header object (GUID, size, count, two reserved bytes), its children
// (GUID, size, body); the content description's five lengths and UTF-16LE
// texts; the extended content description's named text values.
struct HeaderTexts
{
    // A text that is absent or empty in the file has no entry; looking it up with [] gives an
    // empty string, which then fails the comparison.
    std::map<std::string, std::string> values;
    std::string error;
};

// This and the two below are in the byte order of the file, so they can be compared with memcmp as
// they are.
const uint8_t kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kAsfContentDescription[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kAsfExtendedContentDescription[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                                    0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};

// Little-endian, for n up to 8: the bytes 34 12 give 0x1234. Reading stops at the end of the
// buffer and the missing bytes count as zero, so a truncated file gives wrong numbers but no read
// out of range.
uint64_t Le(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n && at + i < b.size(); ++i)
        v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
    return v;
}

// UTF-16LE to UTF-8 for the BMP, without the terminating zero.
std::string Text(const std::vector<uint8_t>& b, size_t at, size_t bytes)
{
    std::string out;
    // Takes whole pairs only, so an odd last byte is dropped, and stays inside the buffer when the
    // stated length is too long.
    for (size_t i = 0; i + 1 < bytes && at + i + 1 < b.size(); i += 2) {
        auto c = static_cast<uint32_t>(Le(b, at + i, 2));
        if (c == 0)
            break;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes for codes below 0x800: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes for the rest: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

HeaderTexts ReadHeaderTexts(const std::string& path)
{
    HeaderTexts out;
    std::ifstream file(path, std::ios::binary);
    // Only the first 64 KiB are read. A header that claims more than was read is reported as an
    // error below.
    std::vector<uint8_t> b(65536);
    file.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    b.resize(static_cast<size_t>(file.gcount()));
    // 30 bytes are the fixed start of the header object: 16 + 8 + 4 + 2. The children begin right
    // behind it.
    if (b.size() < 30 || memcmp(b.data(), kAsfHeader, 16) != 0) {
        out.error = "no ASF header object";
        return out;
    }
    uint64_t size = Le(b, 16, 8);
    uint64_t count = Le(b, 24, 4);
    if (size > b.size()) {
        out.error = "header larger than read";
        return out;
    }
    size_t at = 30;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t objectSize = Le(b, at + 16, 8);
        // 24 bytes are an object's own GUID and size. A smaller value, such as the 0 that Le
        // returns past the end, would leave `at` standing still or moving too little. The upper
        // bound also keeps the memcmp calls below inside the buffer.
        if (objectSize < 24 || at + objectSize > size) {
            out.error = "child object " + std::to_string(i) + " overruns the header";
            return out;
        }
        if (memcmp(b.data() + at, kAsfContentDescription, 16) == 0) {
            static const char* const kNames[] = {"Title", "Author", "Copyright", "Description", "Rating"};
            // The five lengths take 5 * 2 = 10 bytes behind the 24 of GUID and size, so the first
            // text starts at 34. Each further text starts where the one before it ends.
            size_t text = at + 34;
            for (size_t k = 0; k < 5; ++k) {
                auto length = static_cast<size_t>(Le(b, at + 24 + 2 * k, 2));
                // A length of 2 holds just the terminating zero, so an empty text is not entered.
                // The position moves on by the length either way.
                if (length > 2)
                    out.values[kNames[k]] = Text(b, text, length);
                text += length;
            }
            if (text > at + objectSize)
                out.error = "content description overruns its object";
        } else if (memcmp(b.data() + at, kAsfExtendedContentDescription, 16) == 0) {
            // The number of entries is at 24 and the first entry at 26. An entry is a name length,
            // the name, a type, a value length and the value, which makes the 6 fixed bytes in the
            // step below.
            auto descriptors = static_cast<size_t>(Le(b, at + 24, 2));
            size_t item = at + 26;
            for (size_t k = 0; k < descriptors; ++k) {
                auto nameLength = static_cast<size_t>(Le(b, item, 2));
                std::string name = Text(b, item + 2, nameLength);
                auto type = Le(b, item + 2 + nameLength, 2);
                auto valueLength = static_cast<size_t>(Le(b, item + 4 + nameLength, 2));
                // Type 0 is text. Values of other types are passed over, but their length still
                // counts towards the next entry.
                if (type == 0)
                    out.values[name] = Text(b, item + 6 + nameLength, valueLength);
                item += 6 + nameLength + valueLength;
            }
            if (item > at + objectSize)
                out.error = "extended content description overruns its object";
        }
        at += static_cast<size_t>(objectSize);
    }
    // The children must end exactly where the header says it ends, so a wrong size is noticed even
    // if each child looked plausible.
    if (at != size)
        out.error = "children do not fill the header";
    return out;
}

// An I420 frame whose top half is red and bottom half blue (BT.601 video
// range), so a decoded frame shows both colour and orientation.
std::vector<BYTE> RedOverBlue()
{
    // 76800 bytes of luma, then two chroma planes of 19200 each: 115200 in all, which is also the
    // length given to PutContent.
    std::vector<BYTE> frame(kWidth * kHeight * 3 / 2);
    BYTE* y = frame.data();
    BYTE* u = y + kWidth * kHeight;
    BYTE* v = u + kWidth * kHeight / 4;
    for (int row = 0; row < kHeight; ++row)
        memset(y + row * kWidth, row < kHeight / 2 ? 81 : 41, kWidth);
    // The chroma planes have half the rows, 120 of 160 bytes each. The colour changes at chroma
    // row 60, which matches luma row 120 above.
    for (int row = 0; row < kHeight / 2; ++row) {
        memset(u + row * kWidth / 2, row < kHeight / 4 ? 90 : 240, kWidth / 2);
        memset(v + row * kWidth / 2, row < kHeight / 4 ? 240 : 110, kWidth / 2);
    }
    return frame;
}

// Pushes one frame every 40 ms for `seconds` (forever when 0).
void PushFrame(void* recorder, std::vector<BYTE>& frame, int seconds)
{
    int strides[3] = {0, 0, 0};
    auto start = std::chrono::steady_clock::now();
    while (seconds == 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        // A failed assertion leaves only this function, so the caller goes on to destroy the
        // recorder.
        ASSERT_EQ(Recorder_PutContent(recorder, frame.data(), nullptr, nullptr, nullptr, strides,
                                      static_cast<int>(frame.size()), kWidth, kHeight, 12, 0, 0),
                  static_cast<int>(frame.size()));
        // 40 ms is shorter than the 66 ms between recorded frames at 15 fps, so there is a fresh
        // picture each time the source wants one.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// The program's recordings; made on first use, so the killed child makes none.
testsupport::TempDir& RecordingFolder()
{
    static testsupport::TempDir folder;
    return folder;
}

std::string TempPath(const char* name)
{
    return RecordingFolder().Path() + "lensio-record-" + name + ".wmv";
}

// Pushes moving grey I420 frames for `seconds` at about 25 fps; the source
// sends the newest one every 66 ms.
void PushFrames(void* recorder, int seconds)
{
    // 128 is neutral chroma. The loop rewrites only the first 320 * 240 bytes, the luma, so the
    // picture stays grey.
    std::vector<BYTE> frame(320 * 240 * 3 / 2, 128);
    int strides[3] = {0, 0, 0};
    auto start = std::chrono::steady_clock::now();
    int n = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        // The brightness climbs in steps of 5 from 40 to 215 and starts again: frame 35 gives 40 +
        // 175, and frame 36 gives 40 + 180 % 180 = 40.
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
    std::string first = TempPath("1");
    std::string second = TempPath("2");
    // Widens byte by byte, which is right for ASCII paths such as these names; the recorder takes
    // wide characters.
    std::wstring firstWide(first.begin(), first.end());
    std::wstring secondWide(second.begin(), second.end());
    void* recorder = Recorder_Create();
    ASSERT_NE(recorder, nullptr);

    BITMAPINFOHEADER video = lensiotest::I420Format(kWidth, kHeight);
    WAVEFORMATEX audio = lensiotest::MicrophoneFormat();
    ASSERT_EQ(Recorder_Start(recorder, 0, video, 15, 200, audio, firstWide.data()), 1);
    PushFrames(recorder, 1);
    // Called while the first recording is still running, on purpose: the start itself has to close
    // the first file so that it reads back whole.
    ASSERT_EQ(Recorder_Start(recorder, 0, video, 15, 200, audio, secondWide.data()), 1);
    PushFrames(recorder, 3);
    Recorder_Destroy(recorder); // finishes the file
    EXPECT_EQ(recorder, nullptr);

    const struct
    {
        const std::string* path;
        double seconds;
        // Accepts 0.75 to 1.25 s for the first file and 2.7 to 3.3 s for the second.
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
    } else {
        RecordingFolder().Keep();
    }
}

// One 3 s recording of a red-over-blue picture, made once for the cases below.
class RecordedPicture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lensiotest::Watchdog watchdog(60);
        s_path = TempPath("picture");
        std::wstring wide(s_path.begin(), s_path.end());
        // Taken before the recorder exists, so the time written into the header should be the same
        // or slightly later.
        s_started = time(nullptr);
        void* recorder = Recorder_Create();
        ASSERT_NE(recorder, nullptr);
        BITMAPINFOHEADER video = lensiotest::I420Format(kWidth, kHeight);
        WAVEFORMATEX audio = lensiotest::MicrophoneFormat();
        ASSERT_EQ(Recorder_Start(recorder, 0, video, kFps, 200, audio, wide.data()), 1);
        std::vector<BYTE> frame = RedOverBlue();
        PushFrame(recorder, frame, 3);
        // The cases read the file, so it has to be finished before the first of them runs.
        Recorder_Destroy(recorder);
    }
    static void TearDownTestSuite()
    {
        if (!s_failed)
            unlink(s_path.c_str()); // kept for a look when a case fails
        else
            RecordingFolder().Keep();
    }
    // HasFailure speaks for the current case only. The flag gathers the results, so that the end
    // of the suite knows whether any case failed.
    void TearDown() override { s_failed = s_failed || HasFailure(); }

    static std::string s_path;
    static time_t s_started;
    static bool s_failed;
};

std::string RecordedPicture::s_path;
time_t RecordedPicture::s_started = 0;
bool RecordedPicture::s_failed = false;

// Every frame of the 3 s decodes (the source sends 15 a second), as the
// pushed picture: red above, blue below.
TEST_F(RecordedPicture, EveryFrameDecodesWithThePushedPicture)
{
    lensiotest::Watchdog watchdog(60);
    Decoded decoded = Decode(s_path);
    EXPECT_EQ(decoded.error, "");
    EXPECT_GT(decoded.soundBuffers, 0);
    // 3 s at 15 fps are 45 frames; from 36 to 58 are accepted, which leaves room for start-up and
    // a busy machine.
    EXPECT_GE(decoded.frames, 3 * kFps * 8 / 10);
    EXPECT_LE(decoded.frames, 3 * kFps * 13 / 10);
    // These three are assertions because the pixel offsets below are worked out from this size.
    ASSERT_EQ(decoded.width, kWidth);
    ASSERT_EQ(decoded.height, kHeight);
    ASSERT_EQ(decoded.middleFrame.size(), static_cast<size_t>(kWidth * kHeight * 3));
    const struct
    {
        // Rows 60 and 180 are the middles of the two halves, well away from the edge between the
        // colours. If the picture were upside down, red and blue would change places.
        int row;
        int red, green, blue;
    } points[] = {{kHeight / 4, 255, 0, 0}, {kHeight * 3 / 4, 0, 0, 255}};
    for (const auto& p : points) {
        SCOPED_TRACE("row " + std::to_string(p.row));
        const uint8_t* pixel = decoded.middleFrame.data() + (p.row * kWidth + kWidth / 2) * 3;
        // The tolerance of 40 allows for lossy compression and for the conversion from YUV to RGB.
        EXPECT_NEAR(pixel[0], p.red, 40);
        EXPECT_NEAR(pixel[1], p.green, 40);
        EXPECT_NEAR(pixel[2], p.blue, 40);
    }
}

// The header carries the author, the producer and the recording's start time.
TEST_F(RecordedPicture, HeaderCarriesAuthorProducerAndDescription)
{
    HeaderTexts header = ReadHeaderTexts(s_path);
    ASSERT_EQ(header.error, "");
    EXPECT_EQ(header.values["Author"], "Author by Marlox Kiravo R");
    EXPECT_EQ(header.values["WM/Producer"], "Produced by Kiravo Product RecorderV1.0");
    std::smatch m;
    const std::string description = header.values["Description"];
    ASSERT_TRUE(std::regex_match(description, m,
                                 std::regex(R"(produced time--(\d{4}):(\d\d):(\d\d) (\d\d):(\d\d):(\d\d))")))
        << description;
    struct tm local {};
    // struct tm counts years from 1900 and months from 0.
    local.tm_year = std::stoi(m[1]) - 1900;
    local.tm_mon = std::stoi(m[2]) - 1;
    local.tm_mday = std::stoi(m[3]);
    local.tm_hour = std::stoi(m[4]);
    local.tm_min = std::stoi(m[5]);
    local.tm_sec = std::stoi(m[6]);
    // Lets mktime find out whether daylight saving time applies; a fixed 0 could put the result an
    // hour off.
    local.tm_isdst = -1;
    EXPECT_LE(std::abs(static_cast<long>(mktime(&local) - s_started)), 5L) << description;
}

// Run only as the child of the case below (the variable names its file):
// records until the parent kills it.
TEST(RecorderChild, RecordsUntilKilled)
{
    // In a normal run of the whole program the variable is not set, and the case is skipped
    // instead of recording without end.
    const char* path = getenv("LENSIO_RECORD_UNTIL_KILLED");
    if (!path)
        GTEST_SKIP() << "started by KilledRecordingKeepsWhatWasWritten";
    lensiotest::Watchdog watchdog(60); // an orphan does not outlive its parent for long
    std::string narrow = path;
    std::wstring wide(narrow.begin(), narrow.end());
    void* recorder = Recorder_Create();
    BITMAPINFOHEADER video = lensiotest::I420Format(kWidth, kHeight);
    WAVEFORMATEX audio = lensiotest::MicrophoneFormat();
    ASSERT_EQ(Recorder_Start(recorder, 0, video, kFps, 200, audio, wide.data()), 1);
    std::vector<BYTE> frame = RedOverBlue();
    // 0 seconds means no end, so the recorder is not destroyed and the file is not finished in the
    // regular way.
    PushFrame(recorder, frame, 0);
}

// A recording whose process is killed keeps what it wrote up to its last
// moments: the part written decodes, picture and sound.
TEST(RecorderTest, KilledRecordingKeepsWhatWasWritten)
{
    // Longer than the waits inside added together: up to 30 s for the file, 4 s of recording and
    // up to 30 s of decoding.
    lensiotest::Watchdog watchdog(90);
    constexpr int kRecordSeconds = 4;
    std::string path = TempPath("killed");
    // A file left from before would end the wait below at once, before the child has written
    // anything.
    unlink(path.c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("LENSIO_RECORD_UNTIL_KILLED", path.c_str(), 1);
        // Starts the same program afresh, so the child does not go on with a forked copy of the
        // parent's GStreamer and UI state. The filter limits it to the one recording case.
        execl("/proc/self/exe", "lensio_recorder_test", "--gtest_filter=RecorderChild.RecordsUntilKilled",
              static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers, so the child does not clean
        // up objects it shares with the parent, such as the recording folder.
        _exit(127);
    }
    // Counted from the file's first bytes, so a slow start does not eat the time.
    struct stat st {};
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((stat(path.c_str(), &st) != 0 || st.st_size == 0) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Also runs when the file did not appear in time; the checks after the kill then report the
    // failure.
    std::this_thread::sleep_for(std::chrono::seconds(kRecordSeconds));
    // SIGKILL cannot be caught, so the recorder gets no chance to finish the file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that had already ended, from a failed assertion or a failed execl, shows up here as
    // an exit instead of a signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording child ended by itself: " << status;

    Decoded decoded = Decode(path);
    EXPECT_EQ(decoded.error, "");
    EXPECT_GT(decoded.soundBuffers, 0);
    // All but the last second or so is there.
    EXPECT_GE(decoded.frames, (kRecordSeconds - 1) * kFps * 8 / 10);
    // The frame count above does not stop the test, so the size is checked again before a pixel is
    // addressed.
    if (!decoded.middleFrame.empty() && decoded.width == kWidth && decoded.height == kHeight) {
        const uint8_t* top = decoded.middleFrame.data() + (kHeight / 4 * kWidth + kWidth / 2) * 3;
        EXPECT_NEAR(top[0], 255, 40);
        EXPECT_NEAR(top[2], 0, 40);
    }
    HeaderTexts header = ReadHeaderTexts(path);
    // No error means that the header's size and its children were already consistent on disk when
    // the process was killed.
    EXPECT_EQ(header.error, "");
    EXPECT_EQ(header.values["WM/Producer"], "Produced by Kiravo Product RecorderV1.0");
    if (!::testing::Test::HasFailure())
        unlink(path.c_str());
    else
        RecordingFolder().Keep();
}

} // namespace
