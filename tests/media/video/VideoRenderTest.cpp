// Render of pushed frames: a 32-bit bottom-up frame with padded rows and an
// I420 frame reach the window scaled to it, rows the right way up; a large
// picture is shown shrunk without repainting the window beneath each frame.
#include "media/video/Lensio.h"
#include "tests/media/video/LensioTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

lensiotest::TestMedia g_media;

constexpr int kW = 64;
constexpr int kH = 48;

class VideoRenderTest : public ::testing::Test
{
protected:
    // First made, last gone: it covers set-up and tear-down too.
    lensiotest::Watchdog watchdog{60};

    static void SetUpTestSuite() { platform::ui::EnsureUiApplication(); }
    void SetUp() override
    {
        handle = VideoRender_Create();
        ASSERT_NE(window.Create(nullptr, L"render", WS_POPUP | WS_VISIBLE, 0, 0, 0, 320, 240), nullptr);
    }
    void TearDown() override
    {
        VideoRender_Destroy(handle);
        window.Close();
        lensiotest::PumpUntil([&] { return !IsWindow(window.GetHWND()); }, 2000);
    }
    bool Shows(int x, int y, int r, int g, int b)
    {
        return lensiotest::PumpUntil([&] {
            uint32_t px = platform::ui::GetWindowPixel(window, x, y);
            return std::abs(lensiotest::Red(px) - r) < 40 && std::abs(lensiotest::Green(px) - g) < 40 &&
                   std::abs(lensiotest::Blue(px) - b) < 40;
        }, 5000);
    }

    void* handle = nullptr;
    lensiotest::PlainWindow window;
};

TEST_F(VideoRenderTest, ShowsAPaddedBottomUpRgbFrameScaledIntoTheWindow)
{
    BITMAPINFOHEADER format;
    format.biWidth = kW;
    format.biHeight = kH;
    format.biBitCount = 32;
    ASSERT_EQ(VideoRender_Start(handle, format, window.GetHWND()), 1);

    // Picture: top half red, bottom half blue, a green left quarter. Rows are
    // stored bottom-up, 16 bytes of padding (filled white) after each.
    const int stride = kW * 4 + 16;
    std::vector<BYTE> frame(static_cast<size_t>(stride) * kH, 0xFF);
    for (int y = 0; y < kH; ++y) {
        BYTE* row = frame.data() + static_cast<size_t>(kH - 1 - y) * stride;
        for (int x = 0; x < kW; ++x) {
            BYTE* p = row + x * 4;
            bool green = x < kW / 4;
            bool top = y < kH / 2;
            p[0] = green ? 0 : (top ? 0 : 255);  // B
            p[1] = green ? 255 : 0;              // G
            p[2] = green ? 0 : (top ? 255 : 0);  // R
            p[3] = 0;
        }
    }
    int strides[3] = {stride, 0, 0};
    ASSERT_EQ(VideoRender_Draw(handle, frame.data(), nullptr, nullptr, nullptr, strides, static_cast<int>(frame.size()),
                               kW, kH, 32, 0),
              1);
    EXPECT_TRUE(Shows(240, 40, 255, 0, 0));  // top right: red
    EXPECT_TRUE(Shows(240, 200, 0, 0, 255)); // bottom right: blue
    EXPECT_TRUE(Shows(30, 120, 0, 255, 0));  // left quarter, scaled to 80 px: green
    EXPECT_TRUE(Shows(30, 220, 0, 255, 0));  // rows taken at their stride: no shear at the bottom
    EXPECT_TRUE(platform::ui::SaveWindowPng(window, KIRAVO_TEST_OUTPUT "/RenderRgb32.png"));
}

TEST_F(VideoRenderTest, FillsTheWindowAtItsSizeWhenItWasResizedAfterTheStart)
{
    // Started on a window not laid out yet (a container sizes it later).
    ASSERT_TRUE(MoveWindow(window, 0, 0, 4, 3, TRUE));
    BITMAPINFOHEADER format;
    format.biWidth = kW;
    format.biHeight = kH;
    format.biBitCount = 32;
    ASSERT_EQ(VideoRender_Start(handle, format, window.GetHWND()), 1);
    ASSERT_TRUE(MoveWindow(window, 0, 0, 320, 240, TRUE));
    std::vector<BYTE> frame(static_cast<size_t>(kW) * 4 * kH);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = 255; // blue
        frame[i + 1] = frame[i + 2] = frame[i + 3] = 0;
    }
    int strides[3] = {kW * 4, 0, 0};
    ASSERT_EQ(VideoRender_Draw(handle, frame.data(), nullptr, nullptr, nullptr, strides, static_cast<int>(frame.size()),
                               kW, kH, 32, 0),
              1);
    EXPECT_TRUE(Shows(316, 236, 0, 0, 255)); // the far corner of the resized window
    EXPECT_TRUE(Shows(160, 120, 0, 0, 255));
}

TEST_F(VideoRenderTest, ShowsAnI420FrameAndFlipsItOnRequest)
{
    BITMAPINFOHEADER format;
    format.biWidth = kW;
    format.biHeight = kH;
    format.biBitCount = 12;
    format.biCompression = kFourccI420;
    ASSERT_EQ(VideoRender_Start(handle, format, window.GetHWND()), 1);

    // Top half white (Y 235), bottom half black (Y 16), no colour (U = V = 128);
    // planes with 8 bytes of padding a row.
    const int yStride = kW + 8;
    const int cStride = kW / 2 + 8;
    std::vector<BYTE> y(static_cast<size_t>(yStride) * kH, 0);
    std::vector<BYTE> u(static_cast<size_t>(cStride) * kH / 2, 128);
    std::vector<BYTE> v(static_cast<size_t>(cStride) * kH / 2, 128);
    for (int row = 0; row < kH; ++row)
        std::fill_n(y.begin() + row * yStride, kW, row < kH / 2 ? 235 : 16);
    int strides[3] = {yStride, cStride, cStride};
    ASSERT_EQ(VideoRender_Draw(handle, nullptr, y.data(), u.data(), v.data(), strides, 0, kW, kH, 12, 0), 1);
    EXPECT_TRUE(Shows(160, 40, 255, 255, 255));
    EXPECT_TRUE(Shows(160, 200, 0, 0, 0));
    EXPECT_TRUE(platform::ui::SaveWindowPng(window, KIRAVO_TEST_OUTPUT "/RenderI420.png"));

    ASSERT_EQ(VideoRender_Draw(handle, nullptr, y.data(), u.data(), v.data(), strides, 0, kW, kH, 12, 1), 1);
    EXPECT_TRUE(Shows(160, 40, 0, 0, 0));
    EXPECT_TRUE(Shows(160, 200, 255, 255, 255));

    // Detached, the window no longer shows video: it paints its own (nothing).
    ASSERT_EQ(VideoRender_ChangeScreen(handle, nullptr), 1);
}

} // namespace

namespace {

// A window that counts its own paints.
class CountingWindow : public lensiotest::PlainWindow
{
public:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_PAINT)
            ++paints;
        return PlainWindow::HandleMessage(msg, wParam, lParam);
    }
    std::atomic<int> paints{0};
};

} // namespace

TEST_F(VideoRenderTest, ShowsALargePictureShrunkWithoutPaintingTheWindowBeneathForEachFrame)
{
    // A camera-sized picture in a small window: red, green / blue, white
    // quadrants, rows top down.
    constexpr int kBigW = 1280;
    constexpr int kBigH = 960;
    CountingWindow owner;
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 320, 240), nullptr);
    BITMAPINFOHEADER format;
    format.biWidth = kBigW;
    format.biHeight = kBigH;
    format.biBitCount = 32;
    ASSERT_EQ(VideoRender_Start(handle, format, owner.GetHWND()), 1);
    std::vector<uint32_t> frame(static_cast<size_t>(kBigW) * kBigH);
    for (int y = 0; y < kBigH; ++y)
        for (int x = 0; x < kBigW; ++x) {
            const bool left = x < kBigW / 2;
            const bool top = y < kBigH / 2;
            frame[static_cast<size_t>(y) * kBigW + x] =
                top ? (left ? 0x00FF0000u : 0x0000FF00u) : (left ? 0x000000FFu : 0x00FFFFFFu);
        }
    int strides[3] = {kBigW * 4, 0, 0};
    auto draw = [&] {
        return VideoRender_Draw(handle, reinterpret_cast<BYTE*>(frame.data()), nullptr, nullptr, nullptr, strides,
                                static_cast<int>(frame.size() * 4), kBigW, kBigH, 32, 1);
    };
    ASSERT_EQ(draw(), 1);
    auto shows = [&](int x, int y, int r, int g, int b) {
        return lensiotest::PumpUntil([&] {
            uint32_t px = platform::ui::GetWindowPixel(owner, x, y);
            return std::abs(lensiotest::Red(px) - r) < 40 && std::abs(lensiotest::Green(px) - g) < 40 &&
                   std::abs(lensiotest::Blue(px) - b) < 40;
        }, 5000);
    };
    EXPECT_TRUE(shows(80, 60, 255, 0, 0));

    // The video covers the window: new frames repaint the video alone.
    owner.paints = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(draw(), 1);
        lensiotest::PumpUntil([] { return false; }, 40);
    }
    EXPECT_LE(owner.paints.load(), 1);

    // Shrunk to the window, the corners and the quadrant edges in place.
    const struct
    {
        int x, y, r, g, b;
    } points[] = {
        {1, 1, 255, 0, 0},     {318, 1, 0, 255, 0},     {1, 238, 0, 0, 255},     {318, 238, 255, 255, 255},
        {157, 117, 255, 0, 0}, {162, 117, 0, 255, 0},   {157, 122, 0, 0, 255},   {162, 122, 255, 255, 255},
    };
    for (const auto& p : points)
        EXPECT_TRUE(shows(p.x, p.y, p.r, p.g, p.b)) << p.x << "," << p.y;
    ASSERT_EQ(VideoRender_ChangeScreen(handle, nullptr), 1);
    owner.Close();
    lensiotest::PumpUntil([&] { return !IsWindow(owner.GetHWND()); }, 2000);
}
