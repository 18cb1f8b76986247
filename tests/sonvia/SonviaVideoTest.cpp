// Sonvia on the built video library with the test cameras: the presenter's
// camera in the window given at the join, moved by the main-video call, the
// size notice posted to a real window, and the preview.
#include "sonvia/Sonvia.h"
#include "tests/media/video/LensioTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The toolkit's and GStreamer's process-long caches are left out of the leak
// report (the video tests' suppression list is linked in); GLib has no frame
// pointers, so the slow unwinder is needed to find them.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

lensiotest::TestMedia g_media;

constexpr UINT kNotifyMessage = WM_USER + 144;

// A plain window that keeps the size notices it receives.
class NoticeWindow : public lensiotest::PlainWindow
{
public:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kNotifyMessage) {
            notices.push_back({wParam, lParam});
            return 0;
        }
        return PlainWindow::HandleMessage(msg, wParam, lParam);
    }
    std::vector<std::pair<WPARAM, LPARAM>> notices;
};

bool IsRed(HWND window)
{
    uint32_t px = platform::ui::GetWindowPixel(window, 80, 60);
    return lensiotest::Red(px) > 200 && lensiotest::Green(px) < 60 && lensiotest::Blue(px) < 60;
}

TEST(SonviaVideoTest, PresenterCameraShownInTheGivenWindowsWithSizeNotice)
{
    lensiotest::Watchdog watchdog(60);
    lensiotest::PlainWindow videoLive;
    lensiotest::PlainWindow other;
    lensiotest::PlainWindow preview;
    NoticeWindow notice;
    for (lensiotest::PlainWindow* w : {&videoLive, &other, &preview, static_cast<lensiotest::PlainWindow*>(&notice)})
        ASSERT_NE(w->Create(nullptr, L"sonvia", WS_POPUP | WS_VISIBLE, 0, 0, 0, 160, 120), nullptr);

    void* handle = Sonvia_Create();
    ASSERT_NE(handle, nullptr);
    SonviaDeviceNames names;
    ASSERT_EQ(Sonvia_QueryCameras(handle, names), 2);
    EXPECT_STREQ(names[0], L"Kiravo Test Camera");
    ASSERT_EQ(Sonvia_SetNotify(handle, notice.GetHWND(), kNotifyMessage), 0);
    // The second test camera is plain red; a presenter's join shows it in the video window.
    ASSERT_EQ(Sonvia_Room_Join(handle, 1001, 2, 77, 0x0100007F, 5000, 3, 0, 0, 1, videoLive.GetHWND(), nullptr, 64,
                  48, 15, 240, nullptr),
        0);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return IsRed(videoLive.GetHWND()); }, 5000));
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return !notice.notices.empty(); }, 5000));
    ASSERT_EQ(notice.notices.size(), 1u);
    EXPECT_EQ(notice.notices[0].first & 0xFFFF, kSonviaNoticeVideoSize);
    EXPECT_EQ(notice.notices[0].second, 64 | (48 << 16));
    EXPECT_TRUE(platform::ui::SaveWindowPng(videoLive.GetHWND(), KIRAVO_TEST_OUTPUT "/SonviaVideoLive.png"));

    // The main video moves to another window.
    ASSERT_EQ(Sonvia_ChangeScreenWnd(handle, 77, 1, other.GetHWND()), 0);
    EXPECT_TRUE(lensiotest::PumpUntil([&] { return IsRed(other.GetHWND()); }, 5000));

    // The preview shows the first camera's bars (yellow second bar).
    ASSERT_EQ(Sonvia_VideoPreview(handle, 0, preview.GetHWND()), 0);
    EXPECT_TRUE(lensiotest::PumpUntil([&] {
        uint32_t px = platform::ui::GetWindowPixel(preview.GetHWND(), 160 * 3 / 14, 10);
        return lensiotest::Red(px) > 150 && lensiotest::Green(px) > 150 && lensiotest::Blue(px) < 60;
    }, 5000));

    Sonvia_Close(handle);
    EXPECT_EQ(handle, nullptr);
    for (lensiotest::PlainWindow* w : {&videoLive, &other, &preview, static_cast<lensiotest::PlainWindow*>(&notice)})
        w->Close();
    lensiotest::PumpUntil([&] { return !IsWindow(videoLive.GetHWND()) && !IsWindow(notice.GetHWND()); }, 2000);
}

// The camera's page is modal: while it is open the window's loop goes on and
// may call Sonvia again (the level timer does); closing it ends the call.
void* g_pageHandle = nullptr;
long g_levelDuringPage = -100;

TEST(SonviaVideoTest, PropertyPageIsModalAndLetsTheLoopCallAgain)
{
    lensiotest::Watchdog watchdog(30);
    lensiotest::PlainWindow owner; // the UI runs before the timer is set
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 0, 0, 40, 30), nullptr);
    g_pageHandle = Sonvia_Create();
    ASSERT_NE(g_pageHandle, nullptr);
    UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        if (HWND page = FindWindowW(L"__KRDevicePropWnd__", nullptr)) {
            g_levelDuringPage = Sonvia_GetSpeechMicVolume(g_pageHandle);
            PostMessageW(page, WM_CLOSE, 0, 0);
        }
    });
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(Sonvia_VideoShowPropertyPage(g_pageHandle, 1), 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_levelDuringPage, 0);
    EXPECT_EQ(FindWindowW(L"__KRDevicePropWnd__", nullptr), nullptr);
    Sonvia_Close(g_pageHandle);
    owner.Close();
    lensiotest::PumpUntil([&] { return !IsWindow(owner.GetHWND()); }, 2000);
}

} // namespace
