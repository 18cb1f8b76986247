// The main window's frame: built from "MainWnd.xml" with the names the
// classroom uses, drawn where the skin puts its parts, and its close button
// ends the message loop.
#include "UiTestSupport.h"

#include "client/core/SessionContext.h"
#include "client/windows/MainWnd.h"

namespace {

using namespace DuiLib;

TEST(MainFrameTest, FrameLoadsItsSkinDrawsItAndItsCloseButtonEndsTheLoop)
{
    uitest::Watchdog watchdog(30);
    uitest::UseSourceSkins();
    auto* frame = new CMainWnd; // deletes itself when its window is gone
    HWND hwnd = frame->Create(nullptr, L"", 0x10CF0000, 0x60000, 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    frame->CenterWindow();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(FindWindowW(L"__KRMeetingMainWnd__", nullptr), hwnd);

    CPaintManagerUI* pm = frame->GetPaintManager();
    for (const wchar_t* name : {L"LeftCtrlBtn", L"LeftPart", L"RightCtrlBtn", L"RightPart", L"ViceScreenArea",
                                L"SendTextBtn", L"OptionBtn", L"SearchStudentBtn", L"StopSearchStudentBtn",
                                L"ClassBeginBtn", L"ClassOverBtn", L"closebtn", L"maxbtn", L"restorebtn",
                                L"MicListBtn", L"ApplyMicBtn", L"SwitchNetworkBtn", L"LiveArea", L"CenterArea",
                                L"TeacherModel", L"conversationslist", L"BoldCheck", L"TimerLabel"}) {
        EXPECT_NE(pm->FindControl(name), nullptr) << std::string(name, name + wcslen(name));
    }
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 640);

    std::string png = std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd.png";
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, png));
    auto pixelAt = [hwnd](POINT pt) { return platform::ui::GetWindowPixel(hwnd, pt.x, pt.y); };
    struct Spot
    {
        const wchar_t* control;
        uint32_t color;
    };
    const Spot kSpots[] = {
        {L"ClassNameLabel", 0xFF1D4F86}, // caption
        {L"StudentListTab", 0xFFFFFFFF}, // roster column
        {L"MainScreenCtner", 0xFF2A2F36}, // live area
        {L"conversationslist", 0xFF3A4048},
        {L"OutputArea", 0xFFFFFFFF},
    };
    for (const Spot& s : kSpots) {
        CControlUI* c = pm->FindControl(s.control);
        ASSERT_NE(c, nullptr);
        uint32_t pixel = pixelAt(uitest::CenterOf(c));
        EXPECT_TRUE(uitest::Near(pixel, s.color)) << std::hex << pixel;
    }
    // A click on the caption background drags; on its buttons it does not.
    POINT caption = uitest::CenterOf(pm->FindControl(L"ClassNameLabel"));
    ClientToScreen(hwnd, &caption);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    POINT button = uitest::CenterOf(pm->FindControl(L"OptionBtn"));
    ClientToScreen(hwnd, &button);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(button.x, button.y)), HTCLIENT);

    // The close button ends the window, the session and the loop.
    uitest::Click(hwnd, pm->FindControl(L"closebtn"));
    int exitCode = CPaintManagerUI::MessageLoop();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CSessionContext::GetInstance(), nullptr);
}

} // namespace
