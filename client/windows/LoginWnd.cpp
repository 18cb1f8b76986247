// CLoginWnd: status text and dots of the login.
#include "client/windows/LoginWnd.h"

#include "client/controls/ControlFactory.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/WindowApi.h"

#include <memory>

namespace {
// Not sent by every window layer; a double click on the caption is swallowed where it is.
constexpr UINT kNcLButtonDblClk = 0x00A3;
} // namespace

void CLoginWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    // The window object must be made with new, as it frees itself here.
    delete this;
}

void CLoginWnd::InitWindow()
{
    // The first dot appears a second after the window is made, as nothing is drawn before the
    // first tick.
    SetTimer(m_hWnd, kTimerDots, 1000, nullptr);
}

DuiLib::CControlUI* CLoginWnd::CreateControl(LPCTSTR className)
{
    return CreateClientControl(className);
}

void CLoginWnd::StepAnimation(bool show)
{
    DuiLib::CControlUI* label = m_PaintManager.FindControl(L"TimerLabel");
    if (!label)
        return;
    label->SetVisible(show);
    if (!show)
        return;
    // The count runs 1, 2 up to 6 and then (6 + 1) % 7 = 0, which gives one tick with empty text
    // before the dots grow again. Hiding returns earlier and leaves the count as it is.
    m_dots = static_cast<uint16_t>((m_dots + 1) % 7);
    std::wstring dots;
    for (uint16_t i = 0; i < m_dots; ++i)
        dots += L"\u25CF ";
    label->SetText(dots);
}

void CLoginWnd::SetStatusText(const std::wstring& text, bool keepDots)
{
    // Without the "Information" label nothing is changed, and a running dot timer goes on.
    DuiLib::CControlUI* info = m_PaintManager.FindControl(L"Information");
    if (!info)
        return;
    // Stopping the timer before the count is reset gives the new text a full second before its
    // first tick, which then shows one dot.
    KillTimer(m_hWnd, kTimerDots);
    m_dots = 0;
    info->SetText(text);
    if (keepDots)
        SetTimer(m_hWnd, kTimerDots, 1000, nullptr);
    else
        StepAnimation(false);
}

void CLoginWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"closebtn") {
        Close();
        // The main window is asked to close as well, so its own OnClose still has its say.
        if (m_mainWnd)
            PostMessageW(m_mainWnd, WM_CLOSE, 0, 0);
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CLoginWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kNcLButtonDblClk && wParam == static_cast<WPARAM>(HTCAPTION))
        return 0; // a double click on the caption never maximises
    if (msg == WM_TIMER && wParam == kTimerDots) {
        StepAnimation(true);
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CLoginWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    if (msg != WM_CLASSROOM_LOGIN_STATUS) {
        handled = FALSE;
        return 0;
    }
    handled = TRUE;
    // The sender's heap string belongs to this handler from here on and is freed on return; a null
    // pointer changes nothing.
    std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
    // Only a wParam of exactly 1 keeps the dots running; other values stop and hide them.
    if (text)
        SetStatusText(*text, wParam == 1);
    return 0;
}
