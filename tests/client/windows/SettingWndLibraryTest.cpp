// The settings window on Sonvia itself (test devices): the lists name the
// test camera and microphone, and the preview shows the camera's bars in the
// window's own video window.
#include "client/core/SessionContext.h"
#include "client/windows/SettingWnd.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// What the leak check leaves out: GLib's load-time set-up (no frame
// pointers there: the slow unwinder finds it) and fontconfig's one-time font
// list, read when the window first draws text.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\nleak:libfontconfig.so\n";
}
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

TEST(SettingWndOnTheLibrary, ListsTheTestDevicesAndPreviewsTheTestCamera)
{
    testsupport::Watchdog watchdog(45);
    static const testsupport::TempDir dataRoot; // the log stays open until the program ends
    setenv("KIRAVO_DATA_ROOT", dataRoot.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KIRAVO_MEDIA", "test", 1); // the test camera and microphone
    platform::ui::EnsureUiApplication();
    DuiLib::CPaintManagerUI::SetResourcePath(KIRAVO_SOURCE_DIR);
    CSessionContext::GetInstance()->m_avSettings.m_cameraIndex = 0;

    auto* wnd = new CSettingWnd(); // deletes itself
    HWND hwnd = wnd->Create(nullptr, L"", CSettingWnd::kDialogStyle, 0);
    ASSERT_NE(hwnd, nullptr);
    wnd->ShowWindow(true);
    DuiLib::CPaintManagerUI* pm = wnd->GetPaintManager();
    auto* cameras = static_cast<DuiLib::CComboUI*>(pm->FindControl(L"SelectVideoDeviceCmb"));
    ASSERT_NE(cameras, nullptr);
    ASSERT_GE(cameras->GetCount(), 1);
    EXPECT_EQ(cameras->GetItemAt(0)->GetText(), L"Kiravo Test Camera");
    EXPECT_EQ(cameras->GetCurSel(), 0);

    // The bars' first colour after the grey is yellow, a seventh of the width in.
    HWND preview = wnd->GetPreviewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(wnd->IsPreviewShown());
    RECT rc{};
    GetClientRect(preview, &rc);
    auto yellow = [&] {
        const uint32_t px = platform::ui::GetWindowPixel(preview, rc.right * 3 / 14, rc.bottom / 4);
        return ((px >> 16) & 0xFF) > 150 && ((px >> 8) & 0xFF) > 150 && (px & 0xFF) < 80;
    };
    EXPECT_TRUE(testsupport::PumpUntil(yellow, 10000));
    UpdateWindow(hwnd);
    EXPECT_TRUE(platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/SettingWnd_preview.png"));

    static_cast<DuiLib::COptionUI*>(pm->FindControl(L"AudioSettingBtn"))->Selected(true);
    auto* mics = static_cast<DuiLib::CComboUI*>(pm->FindControl(L"SelectAudioInputCmb"));
    ASSERT_NE(mics, nullptr);
    ASSERT_EQ(mics->GetCount(), 1);
    EXPECT_EQ(mics->GetItemAt(0)->GetText(), L"Test tone");
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(preview));
}

} // namespace
