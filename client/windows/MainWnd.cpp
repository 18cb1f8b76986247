// CMainWnd frame.
#include "client/windows/MainWnd.h"

#include "client/controls/ControlFactory.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "platform/ui/WindowApi.h"

CMainWnd::~CMainWnd()
{
    // The end of the main window is the end of the session and of the loop.
    CSessionContext::DestroyInstance();
    PostQuitMessage(0);
}

LPCTSTR CMainWnd::GetWindowClassName() const
{
    return L"__KRMeetingMainWnd__";
}

void CMainWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

DuiLib::CDuiString CMainWnd::GetSkinFolder()
{
    return L"skin\\";
}

DuiLib::CDuiString CMainWnd::GetSkinFile()
{
    return L"MainWnd.xml";
}

DuiLib::UILIB_RESOURCETYPE CMainWnd::GetResourceType() const
{
    return DuiLib::UILIB_FILE;
}

void CMainWnd::StartLogin()
{
    CSessionContext* context = CSessionContext::GetInstance();
    if (!context)
        return;
    int parsed = context->ParseLaunchUrl();
    CLogFile::GetInstance().Write(L"Infor : launch url result %d, room %u, user %u, role %d", parsed,
                                  context->m_room.m_roomId, context->m_self.m_userId, context->m_self.m_role);
}

DuiLib::CControlUI* CMainWnd::CreateControl(LPCTSTR className)
{
    return CreateClientControl(className);
}
