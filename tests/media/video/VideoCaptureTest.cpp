// Camera capture on the test sources: device names, frames at the callback
// (bottom-up 32-bit RGB of the asked size, the known colour bars), delivery
// switched off and on, the listed index opening that device, the property
// page, and the picture in a window.
#include "media/video/Lensio.h"
#include "tests/media/video/LensioTestSupport.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

lensiotest::TestMedia g_media;

// What the callback saw: the last frame and how many came.
struct FrameLog
{
    std::mutex lock;
    std::vector<BYTE> last;
    int width = 0;
    int height = 0;
    int bits = 0;
    long length = 0;
    int kind = 0;
    void* second = reinterpret_cast<void*>(1);
    void* capture = nullptr;
    std::atomic<int> count{0};
};

long OnFrame(double, BYTE* frame, long length, int kind, void* user, BITMAPINFOHEADER* format, void* second,
             void* capture)
{
    auto* log = static_cast<FrameLog*>(user);
    std::lock_guard guard(log->lock);
    log->last.assign(frame, frame + length);
    log->length = length;
    log->width = format->biWidth;
    log->height = format->biHeight;
    log->bits = format->biBitCount;
    log->kind = kind;
    log->second = second;
    log->capture = capture;
    log->count.fetch_add(1);
    return 0;
}

// Pixel (x, y) of a bottom-up 32-bit frame, y counted from the top of the picture.
uint32_t PixelAt(const FrameLog& log, int x, int y)
{
    size_t row = static_cast<size_t>(log.height - 1 - y);
    const BYTE* p = log.last.data() + (row * static_cast<size_t>(log.width) + static_cast<size_t>(x)) * 4;
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

bool WaitFrames(FrameLog& log, int atLeast, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (log.count.load() < atLeast && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return log.count.load() >= atLeast;
}

class VideoCaptureTest : public ::testing::Test
{
protected:
    // First made, last gone: it covers set-up and tear-down too.
    lensiotest::Watchdog watchdog{60};

    static void SetUpTestSuite() { platform::ui::EnsureUiApplication(); }
    void SetUp() override { handle = VideoCapture_Create(); }
    void TearDown() override { VideoCapture_Destroy(handle); }
    void* handle = nullptr;
};

TEST_F(VideoCaptureTest, ListsTheTestCamerasWithWideNames)
{
    wchar_t names[4][128] = {};
    ASSERT_EQ(VideoCapture_GetDevs(handle, names), 2);
    EXPECT_EQ(std::wstring(names[0]), L"Kiravo Test Camera");
    EXPECT_EQ(std::wstring(names[1]), L"Kiravo Testkamera \u00DCber 2");
}

TEST_F(VideoCaptureTest, DeliversBottomUpRgb32OfTheAskedSize)
{
    FrameLog log;
    ASSERT_EQ(VideoCapture_Start(handle, 0, 320, 240, 15, nullptr, OnFrame, &log), 1);
    ASSERT_TRUE(WaitFrames(log, 3, 5000));
    VideoCapture_Destroy(handle); // joins the streaming thread
    std::lock_guard guard(log.lock);
    EXPECT_EQ(log.width, 320);
    EXPECT_EQ(log.height, 240);
    EXPECT_EQ(log.bits, 32);
    EXPECT_EQ(log.length, 320 * 240 * 4);
    EXPECT_EQ(log.kind, 1);
    EXPECT_EQ(log.second, nullptr);
    ASSERT_EQ(log.last.size(), 320u * 240u * 4u);
    // The colour bars across the top two thirds: white, yellow, cyan, green,
    // magenta, red, blue. Bottom-up rows put them at the end of the buffer.
    const struct
    {
        int bar;
        bool r, g, b;
    } bars[] = {{0, true, true, true},  {1, true, true, false}, {2, false, true, true}, {3, false, true, false},
                {4, true, false, true}, {5, true, false, false}, {6, false, false, true}};
    for (const auto& bar : bars) {
        SCOPED_TRACE(bar.bar);
        uint32_t px = PixelAt(log, 320 * (2 * bar.bar + 1) / 14, 40);
        EXPECT_EQ(lensiotest::Red(px) > 150, bar.r) << std::hex << px;
        EXPECT_EQ(lensiotest::Green(px) > 150, bar.g) << std::hex << px;
        EXPECT_EQ(lensiotest::Blue(px) > 150, bar.b) << std::hex << px;
        EXPECT_TRUE(lensiotest::Red(px) < 40 || lensiotest::Red(px) > 150) << std::hex << px;
    }
    // Read top-down, the same bytes would show the bars' bottom strip there.
    const BYTE* firstRow = log.last.data() + (320 / 14) * 4 * 3;
    EXPECT_FALSE(firstRow[0] < 40 && firstRow[1] > 150 && firstRow[2] > 150) << "yellow bar in the first row";
}

TEST_F(VideoCaptureTest, DeliveryStopsAndResumesAndTheListedIndexOpensThatCamera)
{
    FrameLog log;
    ASSERT_EQ(VideoCapture_Start(handle, 1, 64, 48, 30, nullptr, OnFrame, &log), 1);
    ASSERT_TRUE(WaitFrames(log, 2, 5000));
    {
        std::lock_guard guard(log.lock);
        uint32_t px = PixelAt(log, 32, 24);
        EXPECT_GT(lensiotest::Red(px), 200) << std::hex << px; // the second test camera is red
        EXPECT_LT(lensiotest::Green(px), 40) << std::hex << px;
    }
    ASSERT_EQ(VideoCapture_SetState(handle, 0), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a frame in flight may still land
    int stopped = log.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.count.load(), stopped);
    ASSERT_EQ(VideoCapture_SetState(handle, 1), 1);
    EXPECT_TRUE(WaitFrames(log, stopped + 2, 5000));
}

TEST_F(VideoCaptureTest, PicturesInAWindowWithAndWithoutCallback)
{
    lensiotest::PlainWindow window;
    ASSERT_NE(window.Create(nullptr, L"capture", WS_POPUP | WS_VISIBLE, 0, 0, 0, 160, 120), nullptr);
    FrameLog log;
    ASSERT_EQ(VideoCapture_Start(handle, 1, 64, 48, 30, window.GetHWND(), OnFrame, &log), 1);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return lensiotest::Red(platform::ui::GetWindowPixel(window, 80, 60)) > 200; }, 5000));

    // Started without a window, the picture moves into one later.
    ASSERT_EQ(VideoCapture_Start(handle, 1, 64, 48, 30, nullptr, OnFrame, &log), 1);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        uint32_t px = platform::ui::GetWindowPixel(window, 80, 60);
        return !(lensiotest::Red(px) > 200 && lensiotest::Green(px) < 40); // the window's own (empty) face
    }, 5000));
    ASSERT_EQ(VideoCapture_ChangeScreen(handle, window.GetHWND()), 1);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return lensiotest::Red(platform::ui::GetWindowPixel(window, 80, 60)) > 200; }, 5000));
    EXPECT_GT(log.count.load(), 0);

    // The plain preview shows the first camera's bars without any callback.
    ASSERT_EQ(VideoCapture_Preview(handle, 0, window.GetHWND()), 1);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        uint32_t px = platform::ui::GetWindowPixel(window, 160 * 3 / 14, 10);
        return lensiotest::Red(px) > 150 && lensiotest::Green(px) > 150 && lensiotest::Blue(px) < 60;
    }, 5000));
    EXPECT_TRUE(platform::ui::SaveWindowPng(window, KIRAVO_TEST_OUTPUT "/CapturePreview.png"));
    ASSERT_EQ(VideoCapture_ChangeScreen(handle, nullptr), 1);
    VideoCapture_Destroy(handle);
    window.Close();
    lensiotest::PumpUntil([&] { return !IsWindow(window.GetHWND()); }, 2000);
}

// The test cameras offer no controls: the page says so and closes with its button.
TEST_F(VideoCaptureTest, PropertyPageOpensAsAModalWindowAndCloses)
{
    UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        if (HWND page = FindWindowW(L"__KRDevicePropWnd__", nullptr)) {
            platform::ui::SaveWindowPng(page, KIRAVO_TEST_OUTPUT "/PropertyPage.png");
            PostMessageW(page, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(VideoCapture_ShowPropertyPage(handle, 1), 1);
    KillTimer(nullptr, timer);
    EXPECT_EQ(FindWindowW(L"__KRDevicePropWnd__", nullptr), nullptr);
}

} // namespace
