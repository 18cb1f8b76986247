// A small host: a window that creates the control by its ProgID, gives it a
// GIF and has it draw itself on every paint, redrawn by a timer as an
// animation needs.
#include "imagectl/IKRImageCtl.h"
#include "platform/com/ComCreate.h"
#include "platform/com/OleView.h"
#include "tests/imagectl/GifFixture.h"
#include "tests/imagectl/PictorelLibrary.h"
#include "tests/support/TempDir.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace {

imagetest::TestRegistryRoot g_registryRoot;

constexpr UINT_PTR kRedrawTimer = 1;

class CImageHostWnd : public CWindowWnd
{
public:
    ~CImageHostWnd() override
    {
        if (m_view)
            m_view->Release();
        if (m_ctl)
            m_ctl->Release();
    }

    LPCTSTR GetWindowClassName() const override { return L"__PictorelHost__"; }

    // Creates the control by ProgID; false when it is not registered.
    bool CreateControl()
    {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(kKRImageCtlProgId, &clsid)))
            return false;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKRImageCtl,
                                    reinterpret_cast<void**>(&m_ctl))))
            return false;
        return SUCCEEDED(m_ctl->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&m_view)));
    }

    HRESULT Show(const std::string& path)
    {
        BSTR text = SysAllocString(platform::com::Utf8ToUtf16(path).c_str());
        HRESULT hr = m_ctl->LoadImage(text, 0);
        SysFreeString(text);
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return hr;
    }

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CREATE)
            SetTimer(m_hWnd, kRedrawTimer, 30, nullptr);
        if (msg == WM_TIMER && wParam == kRedrawTimer) {
            InvalidateRect(m_hWnd, nullptr, FALSE);
            return 0;
        }
        if (msg == WM_PAINT && m_view) {
            RECT client;
            GetClientRect(m_hWnd, &client);
            RECTL bounds{client.left, client.top, client.right, client.bottom};
            m_view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, reinterpret_cast<HDC>(wParam), &bounds,
                         nullptr, nullptr, 0);
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }

private:
    IKRImageCtl* m_ctl = nullptr;
    IViewObject* m_view = nullptr;
};

// A 16 x 16 animation: a red frame of one second with a white square in its
// top-left quarter, then a blue one of 100 ms.
std::string TwoFrameGif()
{
    imagetest::GifFrame red = imagetest::SolidFrame(16, 16, 0, 100);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            red.pixels[static_cast<size_t>(y * 16 + x)] = 2;
    return imagetest::WriteGif(16, 16, {0xFF0000, 0x0000FF, 0xFFFFFF}, {red, imagetest::SolidFrame(16, 16, 1, 10)});
}

TEST(ImageHostTest, HostCreatesTheControlByProgIdAndShowsAnAnimatedGif)
{
    uitest::Watchdog watchdog(30);
    imagetest::PictorelLibrary lib;
    ASSERT_TRUE(lib.Ready()) << dlerror();
    ASSERT_EQ(S_OK, lib.install(TRUE, u"user"));

    testsupport::TempDir dir;
    std::string gif = dir.Write("anim.gif", TwoFrameGif());
    CImageHostWnd host;
    ASSERT_TRUE(host.CreateControl());
    HWND hwnd = host.Create(nullptr, L"Pictorel host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 40, 40, 160, 120);
    ASSERT_NE(nullptr, hwnd);
    ASSERT_EQ(S_OK, host.Show(gif));

    // The picture fills the client area; its first frame is red with a white
    // top-left quarter.
    // Checked on one picture, so the animation cannot move on between probes.
    std::string png = std::string(KIRAVO_TEST_OUTPUT) + "/PictorelHost.png";
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, png));
    std::vector<uint32_t> shot;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::ui::LoadImagePixels(png, &shot, &width, &height));
    ASSERT_EQ(160, width);
    ASSERT_EQ(120, height);
    struct Probe
    {
        int x, y;
        uint32_t argb;
    };
    const Probe probes[] = {{20, 15, 0xFFFFFFFF}, {120, 30, 0xFFFF0000}, {40, 90, 0xFFFF0000}, {150, 110, 0xFFFF0000}};
    for (const Probe& p : probes) {
        uint32_t got = shot[static_cast<size_t>(p.y * width + p.x)];
        EXPECT_TRUE(uitest::Near(got, p.argb)) << p.x << "," << p.y << " is " << std::hex << got;
    }

    // The host's redraws move the animation on to the blue frame.
    auto pixel = [hwnd](int x, int y) { return platform::ui::GetWindowPixel(hwnd, x, y); };
    bool blue = uitest::PumpUntil([&]() { return uitest::Near(pixel(120, 90), 0xFF0000FF); }, 5000);
    EXPECT_TRUE(blue);
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/PictorelHostFrame1.png"));
    DestroyWindow(hwnd);
    EXPECT_EQ(S_OK, lib.install(FALSE, u"user"));
}

} // namespace
