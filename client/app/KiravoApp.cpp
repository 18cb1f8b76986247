// CKiravoApp::InitInstance: start-up and shutdown of the client.
#include "client/app/KiravoApp.h"

#include "client/controls/KRMessageBox.h"
#include "client/core/CrashDump.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/SingleInstance.h"
#include "client/windows/MainWnd.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <new>

namespace {

constexpr DWORD kMainWndStyle = 0x10CF0000;   // WS_VISIBLE | WS_OVERLAPPEDWINDOW
constexpr DWORD kMainWndExStyle = 0x00060000; // WS_EX_APPWINDOW | WS_EX_STATICEDGE

// The line goes in as an argument, not as the format, so a percent sign inside it is written out
// literally.
void LogUiError(const std::wstring& line)
{
    CLogFile::GetInstance().Write(L"%s", line.c_str());
}

} // namespace

// Runs the client from start to end: MessageLoop is called in here, so by the time FALSE is
// returned the window's work is over.
BOOL CKiravoApp::InitInstance()
{
    CLogFile& log = CLogFile::GetInstance();
    log.Write(L"---------------------------------------------------------");
    log.Write(L"--------------------KiravoM Running--------------------");
    log.Write(L"---------------------------------------------------------");

    DuiLib::SetUiLogSink(LogUiError);
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    SetMessageBoxHook(ShowMessageBox);

    if (CheckSingleInstance()) {
        CSessionContext::DestroyInstance();
        DuiLib::CPaintManagerUI::Term();
        return FALSE;
    }

    InstallCrashDumpFilter();
    // %S takes narrow strings in a wide format, which __DATE__ and __TIME__ are; they tell when
    // this source file was compiled.
    log.Write(L"Infor : build time %S - %S", __DATE__, __TIME__);

    CSessionContext* context = CSessionContext::GetInstance();
    if (context)
        context->m_commandLine = m_commandLine;

    // A null context or a failed allocation both leave mainWnd null and lead straight to Term;
    // inside the branch below, context is therefore known to be non-null.
    CMainWnd* mainWnd = context ? new (std::nothrow) CMainWnd : nullptr;
    if (mainWnd) {
        std::wstring caption = context->GetLanguage() ? context->GetLanguage()->GetText(47) : L"KiravoV2";
        // The window object deletes itself when its window is gone.
        HWND hwnd = mainWnd->Create(nullptr, caption.c_str(), kMainWndStyle, kMainWndExStyle, 0, 0, 0, 0);
        if (hwnd) {
            mainWnd->CenterWindow();
            // Stored before StartLogin, so that code reached from the login or the loop finds the
            // handle in the context.
            context->m_mainWnd = hwnd;
            mainWnd->StartLogin();
            // Blocks while the client is in use; mainWnd may already be deleted when it returns,
            // so don't touch it afterwards.
            DuiLib::CPaintManagerUI::MessageLoop();
        } else {
            log.Write(L"Error : the main window cannot be created");
        }
    }
    DuiLib::CPaintManagerUI::Term();
    return FALSE;
}
