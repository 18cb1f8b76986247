// CWindowWnd: creation, showing, modal loop and default message handling.
#include "platform/ui/WindowWnd.h"

#include "platform/ui/WindowApi.h"

#include <algorithm>

namespace {

// What the default handling shows over each part of a window.
LPCTSTR DefaultCursorFor(LRESULT hit)
{
    // Opposite edges or corners are dragged along the same line and share a cursor. Other parts,
    // the caption included, show the arrow.
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM:
        return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return IDC_SIZENESW;
    default:
        return IDC_ARROW;
    }
}

} // namespace

CWindowWnd::~CWindowWnd()
{
    // A window whose object goes away first must not call into it again.
    if (m_hWnd && platform::ui::WindowFromHandle(m_hWnd) == this) {
        // The member is cleared first, so nothing that runs during DestroyWindow finds the handle
        // in this object.
        HWND hwnd = m_hWnd;
        m_hWnd = nullptr;
        DestroyWindow(hwnd);
    }
}

HWND CWindowWnd::Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy)
{
    // One object serves one window at a time; Create works again once WM_NCDESTROY has cleared the
    // handle.
    if (m_hWnd)
        return nullptr;
    LPCTSTR cls = GetWindowClassName();
    // m_hWnd is not set from this result but by DispatchFromLayer when WM_CREATE arrives.
    return platform::ui::CreateWindowFor(this, parent, cls ? cls : L"", name ? name : L"", style, exStyle, x, y, cx,
                                         cy);
}

HWND CWindowWnd::Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, const RECT& rc)
{
    return Create(parent, name, style, exStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

HWND CWindowWnd::CreateDuiWindow(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle)
{
    return Create(parent, name, style, exStyle, 0, 0, 0, 0);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus)
{
    if (!m_hWnd)
        return;
    ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal()
{
    // The loop works on local copies only, because m_hWnd is cleared when the window goes and
    // OnFinalMessage may delete this object.
    HWND hwnd = m_hWnd;
    if (!hwnd)
        return 0;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    if (owner)
        EnableWindow(owner, FALSE);
    UINT result = 0;
    MSG msg;
    bool quit = false;
    while (IsWindow(hwnd)) {
        // Zero means a quit message, which ends the loop even with the window still open.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        // Only a posted WM_CLOSE passes here, as Close(2) does to make the result 2. One that is
        // sent, as for SC_CLOSE, goes straight to the window and leaves the result as it was, 0 at
        // first.
        if (msg.message == WM_CLOSE && msg.hwnd == hwnd) {
            result = static_cast<UINT>(msg.wParam);
            if (owner) {
                // The owner must be enabled before the dispatch below destroys this window, or
                // activation could not return to it.
                EnableWindow(owner, TRUE);
                SetFocus(owner);
            }
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Covers the ways out that had no posted WM_CLOSE: a quit, a sent close or a direct
    // DestroyWindow.
    if (owner) {
        EnableWindow(owner, TRUE);
        SetFocus(owner);
    }
    // This loop has consumed the quit message, so it is posted again with its exit code for the
    // loop outside.
    if (quit)
        PostQuitMessage(static_cast<int>(msg.wParam));
    return result;
}

void CWindowWnd::Close(UINT ret)
{
    // Posting lets the caller's handler finish before the window is destroyed, and lets ShowModal
    // read the code from the queue.
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_CLOSE, ret, 0);
}

void CWindowWnd::CenterWindow()
{
    if (!m_hWnd)
        return;
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    RECT area = GetWorkArea(m_hWnd);
    RECT center = area;
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (owner && IsWindowVisible(owner))
        GetWindowRect(owner, &center);
    int w = rc.right - rc.left;
    int h = rc.bottom - rc.top;
    int x = (center.left + center.right) / 2 - w / 2;
    int y = (center.top + center.bottom) / 2 - h / 2;
    // Keeps the window inside the work area. With an area 0 to 1920, a width of 300 and an owner
    // from 1800 to 2000, x is 1750 and is pulled back to 1620. A window larger than the area
    // starts at its left or top edge, because the outer max wins.
    x = std::max<int>(area.left, std::min<int>(x, area.right - w));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - h));
    SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ResizeClient(int cx, int cy)
{
    if (!m_hWnd)
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    // The client rectangle starts at 0,0, so right and bottom are its width and height; -1 keeps
    // the current one.
    if (cx != -1)
        rc.right = cx;
    if (cy != -1)
        rc.bottom = cy;
    SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right, rc.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(m_hWnd, msg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The default handling of a window.
    switch (msg) {
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent through the window rather than destroying it here, so a derived WM_CLOSE
            // handler can still decide.
            SendMessage(WM_CLOSE);
            return 0;
        case SC_MINIMIZE:
            ::ShowWindow(m_hWnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
            return 0;
        case SC_RESTORE:
            ::ShowWindow(m_hWnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_CLOSE:
        // The object may be deleted during this call through OnFinalMessage, so no member may be
        // touched afterwards.
        DestroyWindow(m_hWnd);
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_NCACTIVATE:
        // The skinned captions have no inactive look, and a drop list (a
        // no-activate popup) never takes activation from its owner: the
        // owner's caption is active already.
        return TRUE;
    // The low word of lParam carries the hit-test code, which picks the cursor.
    case WM_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, DefaultCursorFor(static_cast<LRESULT>(LOWORD(static_cast<uintptr_t>(lParam))))));
        return TRUE;
    default:
        return 0;
    }
}

void CWindowWnd::OnFinalMessage(HWND)
{
}

LRESULT CWindowWnd::DispatchFromLayer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Stored before HandleMessage runs, so creation handlers can already use the handle.
    if (msg == WM_CREATE)
        m_hWnd = hwnd;
    if (msg == WM_NCDESTROY) {
        // Cleared before OnFinalMessage, so a destructor run from there does not destroy the
        // window a second time. WM_NCDESTROY itself never reaches HandleMessage.
        m_hWnd = nullptr;
        OnFinalMessage(hwnd); // may delete this
        return 0;
    }
    return HandleMessage(msg, wParam, lParam);
}
