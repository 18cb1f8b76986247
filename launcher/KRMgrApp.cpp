// CKRMgrApp::InitInstance: the launcher window and its loop.
#include "launcher/KRMgrApp.h"

#include "client/controls/KRMessageBox.h"
#include "client/core/SingleInstance.h"
#include "launcher/MainWnd.h"
#include "platform/ui/UIManager.h"

#include <new>

namespace {

constexpr DWORD kMainWndStyle = 0x10CF0000;   // WS_VISIBLE | WS_OVERLAPPEDWINDOW
constexpr DWORD kMainWndExStyle = 0x00060000; // WS_EX_APPWINDOW | WS_EX_STATICEDGE

} // namespace

BOOL CKRMgrApp::InitInstance()
{
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    SetMessageBoxHook(ShowMessageBox);
    // The window object deletes itself when its window is gone; its
    // destructor ends the loop.
    auto* wnd = new (std::nothrow) CMainWnd;
    if (wnd && wnd->Create(nullptr, L"KiravoMgr", kMainWndStyle, kMainWndExStyle, 0, 0, 0, 0)) {
        wnd->CenterWindow();
        wnd->ShowWindow(true, true);
        DuiLib::CPaintManagerUI::MessageLoop();
    } else {
        delete wnd;
    }
    DuiLib::CPaintManagerUI::Term();
    return FALSE;
}
