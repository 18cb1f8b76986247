// CAboutWnd: version and build time labels.
#include "client/windows/AboutWnd.h"

#include "client/core/AppFolders.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/UIControl.h"

// Fills the about dialog's two labels when the window opens and frees the object once the window
// is gone, so it must be created with new.
void CAboutWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    // Must stay last, since no member may be touched afterwards.
    delete this;
}

// Gives this source file's compile time, so a build that does not recompile it keeps the old text.
std::wstring CAboutWnd::BuildTimeText()
{
    return Utf8ToWideString(__DATE__) + L"-" + Utf8ToWideString(__TIME__);
}

void CAboutWnd::InitWindow()
{
    // Without a language table the skin's own texts stay.
    CSessionContext* context = CSessionContext::GetInstance();
    if (!context || !context->GetLanguage())
        return;
    if (DuiLib::CControlUI* version = m_PaintManager.FindControl(L"VersionLabel"))
        version->SetText(GetFileVersionString());
    if (DuiLib::CControlUI* built = m_PaintManager.FindControl(L"BeuildTimeLabel"))
        built->SetText(BuildTimeText());
}
