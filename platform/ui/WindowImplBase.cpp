// WindowImplBase: skin loading and the default window behaviour.
#include "platform/ui/WindowImplBase.h"

#include "platform/ui/UIControl.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

// Builds a window's content from a skin and routes its messages. WM_CREATE leads to OnCreate,
// which sets up the paint manager, builds the control tree and registers this object as notifier
// and message filter. From then on a message passes its own handler, HandleCustomMessage, the
// paint manager and CWindowWnd in turn, stopping at the first that handles it. Clicks come back
// through Notify to OnClick. The destructor destroys a window still open while m_PaintManager
// exists, and OnFinalMessage takes back both registrations.
WindowImplBase::~WindowImplBase()
{
    if (m_hWnd && platform::ui::WindowFromHandle(m_hWnd) == this)
        DestroyWindow(m_hWnd);
}

void WindowImplBase::OnFinalMessage(HWND)
{
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.RemoveMessageFilter(this);
}

void WindowImplBase::Notify(TNotifyUI& msg)
{
    if (msg.sType == L"click")
        OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    CDuiString name = msg.pSender->GetName();
    // Close posts WM_CLOSE, so the window outlives this click. The other buttons send their
    // command, which OnSysCommand finishes before SendMessage returns.
    if (name == L"closebtn")
        Close();
    else if (name == L"minbtn")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

// The builder gets this object as its callback. Null offers no control of the window's own; a
// derived window overrides this to supply some.
CControlUI* WindowImplBase::CreateControl(LPCTSTR)
{
    return nullptr;
}

LRESULT WindowImplBase::MessageHandler(UINT msg, WPARAM wParam, LPARAM, bool& handled)
{
    // Escape closes the window here, among the message filters, so a window
    // that keeps its keys overrides this handler and never closes on Escape.
    handled = false;
    if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        handled = true;
        // Close is called with its default IDOK, so ShowModal answers the same code for Escape as
        // for "closebtn".
        Close();
    }
    return 0;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = TRUE;
    // m_hWnd is already valid here: DispatchFromLayer stores it before it passes WM_CREATE on.
    m_PaintManager.Init(m_hWnd);
    CDuiString folder = GetSkinFolder();
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    m_PaintManager.SetResourceFolder(CPaintManagerUI::GetResourcePath() + folder);

    CDialogBuilder builder;
    CControlUI* root = builder.Create(GetSkinFile(), nullptr, this, &m_PaintManager);
    if (!root) {
        // The window still opens, empty, so the caller's flow goes on.
        UiLog(L"Error : window \"%ls\" opens without its skin \"%ls\"", GetWindowClassName(), GetSkinFile().c_str());
        root = new CControlUI;
        root->SetBkColor(0xFFF0F0F0);
        // A usable size already set is kept. If either side is missing both are replaced: 0 x 600
        // becomes 320 x 200.
        SIZE init = m_PaintManager.GetInitSize();
        if (init.cx <= 0 || init.cy <= 0)
            m_PaintManager.SetInitSize(320, 200);
    }
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    m_PaintManager.AddMessageFilter(this);
    // Runs last, so an override finds the controls attached and the notifier and filter in place.
    InitWindow();
    return 0;
}

// Left unhandled, WM_CLOSE can go on to CWindowWnd, which destroys the window. An override that
// sets handled to TRUE keeps the window open.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // A maximized window has no sizing edges, so its border points count as caption or client.
    if (!::IsZoomed(m_hWnd)) {
        RECT box = m_PaintManager.GetSizeBox();
        // Corners are tested before the plain edge. With a box of 4 on each side and a client 800
        // wide, y = 2 gives HTTOPLEFT at x = 2, HTTOP at x = 400 and HTTOPRIGHT at x = 798. A side
        // of 0 matches no point inside the client, so that side cannot be dragged.
        if (pt.y < client.top + box.top) {
            if (pt.x < client.left + box.left)
                return HTTOPLEFT;
            if (pt.x > client.right - box.right)
                return HTTOPRIGHT;
            return HTTOP;
        }
        if (pt.y > client.bottom - box.bottom) {
            if (pt.x < client.left + box.left)
                return HTBOTTOMLEFT;
            if (pt.x > client.right - box.right)
                return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (pt.x < client.left + box.left)
            return HTLEFT;
        if (pt.x > client.right - box.right)
            return HTRIGHT;
    }
    // In the caption rectangle left and right are insets from the client's sides, while top and
    // bottom are y positions. {0, 0, 100, 30} in a client 800 wide covers x 0 to 699 and y 0 to
    // 29.
    RECT caption = m_PaintManager.GetCaptionRect();
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
        pt.y < caption.bottom) {
        CControlUI* control = m_PaintManager.FindControl(pt);
        // These classes need the mouse themselves, so they stay client area; over another control
        // the window can be dragged. The names are compared exactly, so a control that reports a
        // different class name counts as caption.
        if (control && wcscmp(control->GetClass(), L"ButtonUI") != 0 && wcscmp(control->GetClass(), L"OptionUI") != 0 &&
            wcscmp(control->GetClass(), L"TextUI") != 0 && wcscmp(control->GetClass(), L"EditUI") != 0)
            return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    // The low four bits of a system command are reserved for the system and must be masked off
    // before comparing.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        handled = TRUE;
        SendMessage(WM_CLOSE);
        return 0;
    }
    bool wasZoomed = ::IsZoomed(m_hWnd);
    LRESULT result = CWindowWnd::HandleMessage(WM_SYSCOMMAND, wParam, lParam);
    handled = TRUE;
    // The command may have destroyed the window, so the handle is checked again. The buttons are
    // swapped only when the zoomed state really changed, and a skin may lack either of them.
    if (m_hWnd && wasZoomed != static_cast<bool>(::IsZoomed(m_hWnd))) {
        CControlUI* maxBtn = m_PaintManager.FindControl(L"maxbtn");
        CControlUI* restoreBtn = m_PaintManager.FindControl(L"restorebtn");
        bool zoomed = ::IsZoomed(m_hWnd);
        if (maxBtn)
            maxBtn->SetVisible(!zoomed);
        if (restoreBtn)
            restoreBtn->SetVisible(zoomed);
    }
    return result;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    BOOL handled = TRUE;
    switch (msg) {
    case WM_CREATE:
        result = OnCreate(msg, wParam, lParam, handled);
        break;
    case WM_CLOSE:
        result = OnClose(msg, wParam, lParam, handled);
        break;
    case WM_DESTROY:
        result = OnDestroy(msg, wParam, lParam, handled);
        break;
    case WM_NCHITTEST:
        result = OnNcHitTest(msg, wParam, lParam, handled);
        break;
    case WM_SIZE:
        result = OnSize(msg, wParam, lParam, handled);
        break;
    case WM_SYSCOMMAND:
        result = OnSysCommand(msg, wParam, lParam, handled);
        break;
    case WM_KEYDOWN:
        result = OnKeyDown(msg, wParam, lParam, handled);
        break;
    default:
        handled = FALSE;
        break;
    }
    if (handled)
        return result;
    // Also sees messages whose own handler declined them. handled is FALSE on entry, so an
    // override must set it to TRUE to stop the message here.
    result = HandleCustomMessage(msg, wParam, lParam, handled);
    if (handled)
        return result;
    if (m_PaintManager.MessageHandler(msg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

} // namespace DuiLib
