// CCpBtnWnd: the control panel's toggle tab.
#include "client/windows/CpBtnWnd.h"

#include "client/windows/WindowMessages.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

void CCpBtnWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

LRESULT CCpBtnWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Enter and Escape never close the tab.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}

void CCpBtnWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType != L"click" || !msg.pSender || msg.pSender->GetName() != L"ControlPanelBtn") {
        WindowImplBase::Notify(msg);
        return;
    }
    if (!m_parent)
        m_parent = ::GetWindow(m_hWnd, GW_OWNER);
    if (m_parent)
        PostMessageW(m_parent, WM_CLASSROOM_COMMAND, UI_CTRLPANEL_TOGGLE, 0);
    m_shown = !m_shown;
    auto* button = static_cast<DuiLib::CButtonUI*>(msg.pSender->GetInterface(L"Button"));
    if (!button)
        return;
    // Down while the panel is up (hides it), up while it is down.
    if (m_shown) {
        button->SetNormalImage(L"file='Icons.png' source='78,427,100,442'");
        button->SetHotImage(L"file='Icons.png' source='78,457,100,472'");
        button->SetPushedImage(L"file='Icons.png' source='78,457,100,472'");
    } else {
        button->SetNormalImage(L"file='Icons.png' source='138,427,160,442'");
        button->SetHotImage(L"file='Icons.png' source='138,457,160,472'");
        button->SetPushedImage(L"file='Icons.png' source='138,457,160,472'");
    }
}
