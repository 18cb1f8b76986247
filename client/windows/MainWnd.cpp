// CMainWnd frame.
#include "client/windows/MainWnd.h"

#include "client/controls/ControlFactory.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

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

void CMainWnd::InitWindow()
{
    // The apply button's idle text; the microphone queue changes it later.
    CSessionContext* context = CSessionContext::GetInstance();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    if (auto* apply = m_PaintManager.FindControl(L"ApplyMicBtn"))
        apply->SetText(language ? language->GetText(70) : L"Apply MIc");
    UpdateStudentCount();
}

void CMainWnd::UpdateStudentCount()
{
    DuiLib::CControlUI* label = m_PaintManager.FindControl(L"StudentCountLab");
    if (!label)
        return;
    auto* roster = dynamic_cast<DuiLib::CContainerUI*>(m_PaintManager.FindControl(L"StudentList"));
    int rows = roster ? roster->GetCount() : 0;
    CSessionContext* context = CSessionContext::GetInstance();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    wchar_t text[160];
    if (language)
        swprintf(text, sizeof text / sizeof text[0], L"%d %ls", rows, language->GetText(3).c_str());
    else
        swprintf(text, sizeof text / sizeof text[0], L"%d", rows);
    label->SetText(text);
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
