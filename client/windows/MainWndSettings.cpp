// CMainWnd: the option menu under "OptionBtn" and the settings window it opens.
#include "client/windows/MainWnd.h"

#include "client/windows/OptionMenu.h"
#include "client/windows/SettingWnd.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/WindowApi.h"

#include <memory>

void CMainWnd::ShowOptionMenu()
{
    DuiLib::CControlUI* button = Find(L"OptionBtn");
    if (!button)
        return;
    const RECT& rc = button->GetPos();
    CBubbleMenu::Popup(POINT{(rc.left + rc.right) / 2, rc.bottom}, std::make_unique<COptionMenu>(), m_hWnd);
}

void CMainWnd::OpenSettingWindow()
{
    // One settings window at a time.
    if (FindWindowW(CSettingWnd::kClassName, nullptr))
        return;
    auto wnd = std::make_unique<CSettingWnd>(m_sonvia);
    if (!wnd->Create(m_hWnd, L"", CSettingWnd::kDialogStyle, 0))
        return;
    // The window deletes itself on its final message.
    CSettingWnd* shown = wnd.release();
    shown->CenterWindow();
    shown->ShowWindow(true);
}
