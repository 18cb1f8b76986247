// Render of pushed frames: a 32-bit bottom-up frame with padded rows and an
// I420 frame reach the window scaled to it, rows the right way up; a large
// picture is shown shrunk without repainting the window beneath each frame,
// with its colours and edges in place; a window nobody sees costs no conversion.
#include "media/video/Lensio.h"
#include "tests/media/video/LensioTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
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

namespace {

// A camera picture as a user sees it: vertical colour bars, the lower half
// shifted by 41 pixels so its edges fall between the window's pixels.
constexpr int kCamW = 640;
constexpr int kCamH = 480;
constexpr uint32_t kBars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x202020};
constexpr int kBarW = kCamW / 8;
constexpr int kLowerShift = 41;

int BarAt(int x, int y)
{
    return (y < kCamH / 2 ? x : (x + kLowerShift) % kCamW) / kBarW;
}

// Distance (source pixels) from (x, y) to the nearest edge between bars.
double EdgeDistance(double x, double y)
{
    double d = std::abs(y - kCamH / 2.0);
    const double shift = y < kCamH / 2 ? 0 : kLowerShift;
    for (int edge = 0; edge <= kCamW; edge += kBarW) {
        const double at = edge - shift < 0 ? edge - shift + kCamW : edge - shift;
        d = std::min(d, std::abs(x - at));
    }
    return d;
}

// The picture as a camera's encoder gets it: BT.601 studio range, colours
// averaged over each 2x2 block.
struct I420Picture
{
    std::vector<BYTE> y, u, v;
    int strides[3] = {kCamW, kCamW / 2, kCamW / 2};
};

I420Picture BarsPicture()
{
    I420Picture p;
    p.y.resize(static_cast<size_t>(kCamW) * kCamH);
    p.u.resize(static_cast<size_t>(kCamW / 2) * (kCamH / 2));
    p.v.resize(p.u.size());
    auto channel = [](uint32_t rgb, int shift) { return static_cast<double>((rgb >> shift) & 0xFF); };
    for (int y = 0; y < kCamH; ++y)
        for (int x = 0; x < kCamW; ++x) {
            const uint32_t c = kBars[BarAt(x, y)];
            const double r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
            p.y[static_cast<size_t>(y) * kCamW + x] = static_cast<BYTE>(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
        }
    for (int y = 0; y < kCamH / 2; ++y)
        for (int x = 0; x < kCamW / 2; ++x) {
            double u = 0, v = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint32_t c = kBars[BarAt(2 * x + dx, 2 * y + dy)];
                    const double r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
                    u += 128 - 0.148 * r - 0.291 * g + 0.439 * b;
                    v += 128 + 0.439 * r - 0.368 * g - 0.071 * b;
                }
            p.u[static_cast<size_t>(y) * (kCamW / 2) + x] = static_cast<BYTE>(std::lround(u / 4));
            p.v[static_cast<size_t>(y) * (kCamW / 2) + x] = static_cast<BYTE>(std::lround(v / 4));
        }
    return p;
}

I420Picture FlatPicture(BYTE luma)
{
    I420Picture p;
    p.y.assign(static_cast<size_t>(kCamW) * kCamH, luma);
    p.u.assign(static_cast<size_t>(kCamW / 2) * (kCamH / 2), 128);
    p.v.assign(p.u.size(), 128);
    return p;
}

int DrawPicture(void* render, I420Picture& p)
{
    return VideoRender_Draw(render, nullptr, p.y.data(), p.u.data(), p.v.data(), p.strides, 0, kCamW, kCamH, 12, 0);
}

bool StartCameraRender(void* render, HWND window)
{
    BITMAPINFOHEADER format;
    format.biWidth = kCamW;
    format.biHeight = kCamH;
    format.biBitCount = 12;
    format.biCompression = kFourccI420;
    return VideoRender_Start(render, format, window) == 1;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

TEST_F(VideoRenderTest, ShowsACameraPictureShrunkToASmallWindowWithItsColoursAndEdgesInPlace)
{
    // The receive window's size: 640x480 shown at 240x160, 8:3 across and 3:1 down.
    constexpr int kWinW = 240;
    constexpr int kWinH = 160;
    ASSERT_TRUE(MoveWindow(window, 0, 0, kWinW, kWinH, TRUE));
    ASSERT_TRUE(StartCameraRender(handle, window.GetHWND()));
    // A first picture painted, so the next ones come at the window's size.
    I420Picture grey = FlatPicture(126);
    ASSERT_EQ(DrawPicture(handle, grey), 1);
    ASSERT_TRUE(Shows(kWinW / 2, kWinH / 2, 128, 128, 128));
    I420Picture bars = BarsPicture();
    ASSERT_EQ(DrawPicture(handle, bars), 1);
    ASSERT_TRUE(Shows(kWinW - 2, 2, 0x20, 0x20, 0x20)); // the last bar, top right

    std::vector<uint32_t> shown;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(platform::ui::GrabWindowPixels(window, 1.0, &shown, &w, &h));
    ASSERT_EQ(w, kWinW);
    ASSERT_EQ(h, kWinH);
    // Every pixel whose source area lies inside one bar has that bar's colour;
    // a pixel next to an edge may blend the two bars, no other colour.
    int checked = 0;
    int wrong = 0;
    for (int wy = 0; wy < kWinH; ++wy)
        for (int wx = 0; wx < kWinW; ++wx) {
            const double sx = (wx + 0.5) * kCamW / kWinW;
            const double sy = (wy + 0.5) * kCamH / kWinH;
            const uint32_t px = shown[static_cast<size_t>(wy) * kWinW + wx];
            auto near = [&](uint32_t c, int tolerance) {
                return std::abs(lensiotest::Red(px) - static_cast<int>((c >> 16) & 0xFF)) <= tolerance &&
                       std::abs(lensiotest::Green(px) - static_cast<int>((c >> 8) & 0xFF)) <= tolerance &&
                       std::abs(lensiotest::Blue(px) - static_cast<int>(c & 0xFF)) <= tolerance;
            };
            if (EdgeDistance(sx, sy) >= 3) {
                ++checked;
                if (!near(kBars[BarAt(static_cast<int>(sx), static_cast<int>(sy))], 10) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << wx << "," << wy << " shows " << std::hex << px;
            }
        }
    EXPECT_GT(checked, kWinW * kWinH * 3 / 4);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(platform::ui::SaveWindowPng(window, KIRAVO_TEST_OUTPUT "/RenderBars240x160.png"));
}

TEST_F(VideoRenderTest, LetsPicturesGoUnconvertedWhileTheWindowCannotBeSeenAndShowsThemOnceItCan)
{
    const struct
    {
        const char* name;
        DWORD style;
        int width, height;
    } cases[] = {
        {"hidden", WS_POPUP, 320, 240},
        {"of no size", WS_POPUP | WS_VISIBLE, 0, 0},
    };
    I420Picture dark = FlatPicture(16);
    I420Picture white = FlatPicture(235);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lensiotest::PlainWindow owner;
        ASSERT_NE(owner.Create(nullptr, L"owner", c.style, 0, 0, 0, c.width, c.height), nullptr);
        void* render = VideoRender_Create();
        ASSERT_TRUE(StartCameraRender(render, owner.GetHWND()));
        // The time the drawing thread spends on each of 30 pictures.
        auto drawCost = [&](I420Picture& p) {
            double spent = 0;
            for (int i = 0; i < 30; ++i) {
                const double before = ThreadCpuMs();
                EXPECT_EQ(DrawPicture(render, p), 1);
                spent += ThreadCpuMs() - before;
                lensiotest::PumpUntil([] { return false; }, 5);
            }
            return spent / 30;
        };
        ASSERT_EQ(DrawPicture(render, dark), 1);
        lensiotest::PumpUntil([] { return false; }, 100);
        const double unseenMs = drawCost(dark);

        // Shown at its size, it takes the next pictures.
        ASSERT_TRUE(MoveWindow(owner, 0, 0, 320, 240, TRUE));
        ShowWindow(owner, SW_SHOW);
        EXPECT_TRUE(lensiotest::PumpUntil([&] {
            DrawPicture(render, white);
            return lensiotest::Red(platform::ui::GetWindowPixel(owner, 160, 120)) > 200;
        }, 5000));
        const double seenMs = drawCost(white);
        // Unseen, a picture costs its caller next to nothing; seen, it is
        // converted and shrunk to the window.
        EXPECT_LT(unseenMs * 4, seenMs) << "unseen " << unseenMs << " ms, seen " << seenMs << " ms a picture";
        VideoRender_Destroy(render);
        owner.Close();
        lensiotest::PumpUntil([&] { return !IsWindow(owner.GetHWND()); }, 2000);
    }
}
