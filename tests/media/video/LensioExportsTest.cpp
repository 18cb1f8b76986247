// Lensio's exports: every function against null, freed and foreign handles
// and against arguments it must refuse, as one table.
#include "media/video/Lensio.h"
#include "tests/media/video/LensioTestSupport.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Constructed during static initialization, before main runs, so KIRAVO_MEDIA and QT_QPA_PLATFORM
// are set before SetUpTestSuite asks for the UI application and before SetUp makes the first
// handle.
lensiotest::TestMedia g_media;

// Width and height go in unchecked and with their sign, so a table row can build a header that
// must be refused, such as height -48.
BITMAPINFOHEADER Header(int width, int height, int bits, uint32_t compression)
{
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = compression;
    return h;
}

// Sets the rate, the sample size and the channel count. Block align and byte rate are left to
// Recorder_Start, which the format test expects to work them out.
WAVEFORMATEX Audio(int rate, int bits, int channels)
{
    WAVEFORMATEX w;
    w.nSamplesPerSec = static_cast<uint32_t>(rate);
    w.wBitsPerSample = static_cast<uint16_t>(bits);
    w.nChannels = static_cast<uint16_t>(channels);
    return w;
}

// Gives the capture rows a real callback, so that a refused Start is down to the handle or
// argument the row names and not to a missing callback.
long IgnoreFrame(double, BYTE*, long, int, void*, BITMAPINFOHEADER*, void*, void*)
{
    return 0;
}

// Live handles of every family plus a freed one, made fresh for each test.
class LensioExportsTest : public ::testing::Test
{
protected:
    // First made, last gone: it covers set-up and tear-down too.
    lensiotest::Watchdog watchdog{60};
    testsupport::TempDir dir;

    // Runs once, ahead of the first SetUp, so the application object exists before any capture,
    // render or recorder is created.
    static void SetUpTestSuite() { platform::ui::EnsureUiApplication(); }

    void SetUp() override
    {
        capture = VideoCapture_Create();
        render = VideoRender_Create();
        recorder = Recorder_Create();
        freed = VideoCapture_Create();
        // Destroy takes the handle by reference and clears it. Clearing this copy leaves the stale
        // value in `freed` for the tests. The object is created after the three live ones and
        // destroyed at once, since a create that followed the destroy might be handed the same
        // value and make `freed` a live handle again.
        void* gone = freed;
        VideoCapture_Destroy(gone);
        ASSERT_NE(capture, nullptr);
        ASSERT_NE(render, nullptr);
        ASSERT_NE(recorder, nullptr);
        path = dir.WPath() + L"lensio-exports.wmv";
    }
    // Runs even when an assertion in SetUp or in the test failed. A handle that was not made, or
    // that a test has already destroyed, is null here, and the destroy functions accept null.
    void TearDown() override
    {
        VideoCapture_Destroy(capture);
        VideoRender_Destroy(render);
        Recorder_Destroy(recorder);
    }

public:
    // Public because the table's lambdas sit in the class TEST_F derives from this fixture but
    // reach the members through a reference to the fixture itself, which C++ does not allow for
    // protected members.
    void* capture = nullptr;
    void* render = nullptr;
    void* recorder = nullptr;
    void* freed = nullptr;
    std::wstring path;
    wchar_t names[8][128] = {};
    // All zero stands for tightly packed rows: the "fits" row below passes these strides with
    // exactly 64 * 4 * 48 bytes and must be drawn.
    int strides[3] = {0, 0, 0};
    // 64 * 48 * 4 = 12288 bytes, the length the Draw rows state. The PutContent rows state 4608,
    // which is 64 * 48 * 3 / 2 for I420, and use the front of the same buffer.
    std::vector<BYTE> frame = std::vector<BYTE>(64 * 48 * 4, 0x80);
};

struct Case
{
    const char* what;
    int expected;
    // Takes the fixture as an argument and returns the export's own result, so one loop can
    // compare functions that have quite different parameters.
    std::function<int(LensioExportsTest&)> call;
};

TEST_F(LensioExportsTest, RefusesBadHandlesAndArguments)
{
    // This header and the two formats after it are captured by reference in the [&] rows, so they
    // have to stay in scope until the loop has run.
    BITMAPINFOHEADER rgb = Header(64, 48, 32, kBiRgb);
    BITMAPINFOHEADER i420 = Header(64, 48, 12, kFourccI420);
    WAVEFORMATEX pcm = Audio(16000, 16, 1);
    using T = LensioExportsTest;
    // The refusal value depends on the function. Capture Start gives -1 for a bad handle and -2
    // for a bad argument, while Preview and ShowPropertyPage give -1 for both. Render Start and
    // Draw give 0, Recorder_Start gives -100, and PutContent gives -1 as long as nothing was
    // started. Rows run in order on the same handles, so a row whose Start succeeds must not go
    // above the "before Start" rows.
    const Case cases[] = {
        // Capture family.
        {"GetDevs null handle", -1, [](T& t) { return VideoCapture_GetDevs(nullptr, t.names); }},
        {"GetDevs freed handle", -1, [](T& t) { return VideoCapture_GetDevs(t.freed, t.names); }},
        {"GetDevs render handle", -1, [](T& t) { return VideoCapture_GetDevs(t.render, t.names); }},
        {"GetDevs no array", -1, [](T& t) { return VideoCapture_GetDevs(t.capture, nullptr); }},
        {"Start null handle", -1, [](T&) { return VideoCapture_Start(nullptr, 0, 64, 48, 15, nullptr, IgnoreFrame, nullptr); }},
        {"Start recorder handle", -1, [](T& t) { return VideoCapture_Start(t.recorder, 0, 64, 48, 15, nullptr, IgnoreFrame, nullptr); }},
        {"Start fps 0", -2, [](T& t) { return VideoCapture_Start(t.capture, 0, 64, 48, 0, nullptr, IgnoreFrame, nullptr); }},
        {"Start fps -5", -2, [](T& t) { return VideoCapture_Start(t.capture, 0, 64, 48, -5, nullptr, IgnoreFrame, nullptr); }},
        {"Start fps 1001", -2, [](T& t) { return VideoCapture_Start(t.capture, 0, 64, 48, 1001, nullptr, IgnoreFrame, nullptr); }},
        {"Start width 0", -2, [](T& t) { return VideoCapture_Start(t.capture, 0, 0, 48, 15, nullptr, IgnoreFrame, nullptr); }},
        {"Start height -48", -2, [](T& t) { return VideoCapture_Start(t.capture, 0, 64, -48, 15, nullptr, IgnoreFrame, nullptr); }},
        {"Start device 99", -2, [](T& t) { return VideoCapture_Start(t.capture, 99, 64, 48, 15, nullptr, IgnoreFrame, nullptr); }},
        {"Start device -1", -2, [](T& t) { return VideoCapture_Start(t.capture, -1, 64, 48, 15, nullptr, IgnoreFrame, nullptr); }},
        {"SetState null handle", -1, [](T&) { return VideoCapture_SetState(nullptr, 1); }},
        {"SetState freed handle", -1, [](T& t) { return VideoCapture_SetState(t.freed, 1); }},
        {"Preview null handle", -1, [](T&) { return VideoCapture_Preview(nullptr, 0, nullptr); }},
        {"Preview device 99", -1, [](T& t) { return VideoCapture_Preview(t.capture, 99, nullptr); }},
        {"PropertyPage null handle", -1, [](T&) { return VideoCapture_ShowPropertyPage(nullptr, 0); }},
        {"PropertyPage device 99", -1, [](T& t) { return VideoCapture_ShowPropertyPage(t.capture, 99); }},
        {"ChangeScreen null handle", -1, [](T&) { return VideoCapture_ChangeScreen(nullptr, nullptr); }},
        {"ChangeScreen recorder handle", -1, [](T& t) { return VideoCapture_ChangeScreen(t.recorder, nullptr); }},
        {"ChangeScreen freed handle", -1, [](T& t) { return VideoCapture_ChangeScreen(t.freed, nullptr); }},
        // Render family.
        {"Render Start null handle", 0, [&](T&) { return VideoRender_Start(nullptr, rgb, nullptr); }},
        {"Render Start capture handle", 0, [&](T& t) { return VideoRender_Start(t.capture, rgb, nullptr); }},
        {"Render Start 24 bits", 0, [](T& t) { auto h = Header(64, 48, 24, kBiRgb); return VideoRender_Start(t.render, h, nullptr); }},
        {"Render Start top-down", 0, [](T& t) { auto h = Header(64, -48, 32, kBiRgb); return VideoRender_Start(t.render, h, nullptr); }},
        {"Render Start width 0", 0, [](T& t) { auto h = Header(0, 48, 32, kBiRgb); return VideoRender_Start(t.render, h, nullptr); }},
        {"Render Start odd I420", 0, [](T& t) { auto h = Header(63, 48, 12, kFourccI420); return VideoRender_Start(t.render, h, nullptr); }},
        {"Draw null handle", 0, [](T& t) { return VideoRender_Draw(nullptr, t.frame.data(), nullptr, nullptr, nullptr, t.strides, 12288, 64, 48, 32, 0); }},
        {"Draw before Start", 0, [](T& t) { return VideoRender_Draw(t.render, t.frame.data(), nullptr, nullptr, nullptr, t.strides, 12288, 64, 48, 32, 0); }},
        {"Render ChangeScreen null handle", -1, [](T&) { return VideoRender_ChangeScreen(nullptr, nullptr); }},
        {"Render ChangeScreen before Start", -2147467261, [](T& t) { return VideoRender_ChangeScreen(t.render, nullptr); }},
        // Recorder family.
        {"Recorder Start null handle", -100, [&](T& t) { return Recorder_Start(nullptr, 0, i420, 15, 200, pcm, t.path.data()); }},
        {"Recorder Start render handle", -100, [&](T& t) { return Recorder_Start(t.render, 0, i420, 15, 200, pcm, t.path.data()); }},
        {"Recorder Start fps 0", -100, [&](T& t) { return Recorder_Start(t.recorder, 0, i420, 0, 200, pcm, t.path.data()); }},
        {"Recorder Start fps 1001", -100, [&](T& t) { return Recorder_Start(t.recorder, 0, i420, 1001, 200, pcm, t.path.data()); }},
        {"Recorder Start kbps 0", -100, [&](T& t) { return Recorder_Start(t.recorder, 0, i420, 15, 0, pcm, t.path.data()); }},
        {"Recorder Start no path", -100, [&](T& t) { return Recorder_Start(t.recorder, 0, i420, 15, 200, pcm, nullptr); }},
        {"Recorder Start audio device 99", -100, [&](T& t) { return Recorder_Start(t.recorder, 99, i420, 15, 200, pcm, t.path.data()); }},
        {"Recorder Start 0 channels", -100, [&](T& t) { auto a = Audio(16000, 16, 0); return Recorder_Start(t.recorder, 0, i420, 15, 200, a, t.path.data()); }},
        {"Recorder Start 24-bit audio", -100, [&](T& t) { auto a = Audio(16000, 24, 1); return Recorder_Start(t.recorder, 0, i420, 15, 200, a, t.path.data()); }},
        {"Recorder Start MJPG video", -100, [&](T& t) { auto h = Header(64, 48, 24, 0x47504A4D); return Recorder_Start(t.recorder, 0, h, 15, 200, pcm, t.path.data()); }},
        {"Recorder Start odd I420", -100, [&](T& t) { auto h = Header(63, 47, 12, kFourccI420); return Recorder_Start(t.recorder, 0, h, 15, 200, pcm, t.path.data()); }},
        {"PutContent null handle", -1, [](T& t) { return Recorder_PutContent(nullptr, t.frame.data(), nullptr, nullptr, nullptr, t.strides, 4608, 64, 48, 12, 0, 0); }},
        {"PutContent before Start", -1, [](T& t) { return Recorder_PutContent(t.recorder, t.frame.data(), nullptr, nullptr, nullptr, t.strides, 4608, 64, 48, 12, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT, so one wrong answer does not hide the rows after it; the
        // trace adds the name of the row to the failure.
        EXPECT_EQ(c.call(*this), c.expected);
    }
}

// A started render and recorder refuse frames that do not match their format.
TEST_F(LensioExportsTest, RefusesFramesThatDoNotMatchTheFormat)
{
    BITMAPINFOHEADER rgb = Header(64, 48, 32, kBiRgb);
    // The draws below mean something only on a started render, since an unstarted one answers 0 to
    // a good frame as well; hence the assertion.
    ASSERT_EQ(VideoRender_Start(render, rgb, nullptr), 1);
    // 12288 + 4096 = 16384 bytes, more than the largest length a row needs (13040). Rows that come
    // up short do so in the stated length, while the memory behind the pointer is really there.
    std::vector<BYTE> big(64 * 4 * 48 + 4096, 0x40);
    // 64 * 48 = 3072 bytes is enough for the luma plane and more than the 32 * 24 = 768 of a
    // chroma plane, so one buffer can serve as all three.
    std::vector<BYTE> plane(64 * 48, 0x10);
    int i420Strides[3] = {64, 32, 32};
    int zeroStride[3] = {64, 0, 32};
    // 240 bytes where a 32-bit row of 64 pixels takes 256. Its row passes the full buffer size, so
    // the length cannot be the cause of the refusal.
    int shortStride[3] = {60 * 4, 0, 0};
    int padded[3] = {64 * 4 + 16, 0, 0};
    struct DrawCase
    {
        const char* what;
        BYTE* packed;
        int* strides;
        int length;
        int width;
        int height;
        int bits;
        int expected;
    };
    // The required length is stride * (height - 1) plus one unpadded row, because the last row
    // needs no padding: (256 + 16) * 47 + 256 = 13040 passes and 13039 does not. With zero strides
    // the limit is 12288, and a longer buffer is accepted.
    const DrawCase draws[] = {
        {"fits", big.data(), strides, 64 * 4 * 48, 64, 48, 32, 1},
        {"longer than a frame", big.data(), strides, static_cast<int>(big.size()), 64, 48, 32, 1},
        {"one byte short", big.data(), strides, 64 * 4 * 48 - 1, 64, 48, 32, 0},
        {"no frame", nullptr, strides, 64 * 4 * 48, 64, 48, 32, 0},
        {"other width", big.data(), strides, 64 * 4 * 48, 32, 48, 32, 0},
        {"other height", big.data(), strides, 64 * 4 * 48, 64, 24, 32, 0},
        {"I420 into RGB", big.data(), i420Strides, 64 * 48 * 3 / 2, 64, 48, 12, 0},
        {"stride below a row", big.data(), shortStride, static_cast<int>(big.size()), 64, 48, 32, 0},
        {"padded rows that fit", big.data(), padded, (64 * 4 + 16) * 47 + 64 * 4, 64, 48, 32, 1},
        {"padded rows one byte short", big.data(), padded, (64 * 4 + 16) * 47 + 64 * 4 - 1, 64, 48, 32, 0},
    };
    for (const DrawCase& d : draws) {
        SCOPED_TRACE(d.what);
        // All rows use the one started render. The padded row that fits comes after several
        // refusals and must still return 1, so a refused frame may not disturb the format in
        // force.
        EXPECT_EQ(VideoRender_Draw(render, d.packed, nullptr, nullptr, nullptr, d.strides, d.length, d.width, d.height,
                                   d.bits, 0),
                  d.expected);
    }

    BITMAPINFOHEADER i420 = Header(64, 48, 12, kFourccI420);
    // Starts the same render again without destroying it; the new format replaces the RGB one.
    ASSERT_EQ(VideoRender_Start(render, i420, nullptr), 1);
    // With separate planes the packed pointer is null and the length is 0, so neither may count
    // against the frame. What is needed is a pointer and a stride for each plane.
    EXPECT_EQ(VideoRender_Draw(render, nullptr, plane.data(), plane.data(), plane.data(), i420Strides, 0, 64, 48, 12, 0), 1);
    // Zero is accepted as a stride for packed frames but not for a separate plane, here the second
    // one.
    EXPECT_EQ(VideoRender_Draw(render, nullptr, plane.data(), plane.data(), plane.data(), zeroStride, 0, 64, 48, 12, 0), 0);
    EXPECT_EQ(VideoRender_Draw(render, nullptr, plane.data(), nullptr, plane.data(), i420Strides, 0, 64, 48, 12, 0), 0);
    EXPECT_EQ(VideoRender_Draw(render, nullptr, plane.data(), plane.data(), plane.data(), nullptr, 0, 64, 48, 12, 0), 0);

    WAVEFORMATEX pcm = Audio(16000, 16, 1);
    // Must succeed before the refusals below are tried, because an unstarted recorder returns -1
    // where a started one returns -100.
    ASSERT_EQ(Recorder_Start(recorder, 0, i420, 15, 200, pcm, path.data()), 1);
    // The microphone format comes back completed.
    EXPECT_EQ(pcm.nAvgBytesPerSec, 32000u);
    // One channel of 16 bits is 1 * 16 / 8 = 2 bytes a sample, and 16000 samples a second make the
    // 32000 bytes above. Audio() set neither field.
    EXPECT_EQ(pcm.nBlockAlign, 2);
    const int frameBytes = 64 * 48 * 3 / 2;
    // Success is reported as the number of bytes taken, 4608 here, and not as 1 as in the render
    // family.
    EXPECT_EQ(Recorder_PutContent(recorder, big.data(), nullptr, nullptr, nullptr, strides, frameBytes, 64, 48, 12, 0, 0), frameBytes);
    EXPECT_EQ(Recorder_PutContent(recorder, big.data(), nullptr, nullptr, nullptr, strides, frameBytes, 64, 48, 12, 0, 1), frameBytes);
    EXPECT_EQ(Recorder_PutContent(recorder, big.data(), nullptr, nullptr, nullptr, strides, frameBytes - 1, 64, 48, 12, 0, 0), -100);
    EXPECT_EQ(Recorder_PutContent(recorder, nullptr, nullptr, nullptr, nullptr, strides, frameBytes, 64, 48, 12, 0, 0), -100);
    EXPECT_EQ(Recorder_PutContent(recorder, big.data(), nullptr, nullptr, nullptr, strides, frameBytes, 32, 48, 12, 0, 0), -100);
    // The length is right for a 32-bit picture of this size, so it is the 32 bits against the
    // started I420 format that get it refused.
    EXPECT_EQ(Recorder_PutContent(recorder, big.data(), nullptr, nullptr, nullptr, strides, 64 * 48 * 4, 64, 48, 32, 0, 0), -100);
}

TEST_F(LensioExportsTest, DestroyNullsTheHandleAndLeavesOthersAlone)
{
    void* none = nullptr;
    // Null is accepted by all three destroy functions and stays null.
    VideoCapture_Destroy(none);
    VideoRender_Destroy(none);
    Recorder_Destroy(none);
    EXPECT_EQ(none, nullptr);

    // A handle of another family is not destroyed through the wrong function.
    void* other = render;
    // Works on a copy, so `render` keeps its value for the comparison even if a destroy function
    // wrongly cleared what it was given.
    VideoCapture_Destroy(other);
    Recorder_Destroy(other);
    EXPECT_EQ(other, render);
    BITMAPINFOHEADER rgb = Header(64, 48, 32, kBiRgb);
    // An unchanged pointer alone would not show that the object survived; a successful start does.
    EXPECT_EQ(VideoRender_Start(render, rgb, nullptr), 1);

    // Keeps the old value, since Destroy clears `capture`. SetState must then refuse the stale
    // copy with -1, and TearDown later meets a null handle.
    void* copy = capture;
    VideoCapture_Destroy(capture);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(VideoCapture_SetState(copy, 1), -1);
}

} // namespace
