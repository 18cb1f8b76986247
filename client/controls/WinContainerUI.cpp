// The hosted window container.
#include "client/controls/WinContainerUI.h"

#include "client/core/LogFile.h"
#include "platform/MessagePost.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

using namespace DuiLib;

// Keeps a separate native window aligned with a control of the layout. SetPos and SetKeepAspect
// place it through FitWindow, which takes the rectangle from FitRect, while the visibility methods
// pass the control's state on with ShowWindow. The window is held by handle only and can be
// destroyed elsewhere, so IsWindow is checked before it is touched.
CWinContainerUI::~CWinContainerUI()
{
    // The hosted window closes itself on WM_CLOSE.
    if (m_hWnd && IsWindow(m_hWnd))
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

LPCTSTR CWinContainerUI::GetClass() const
{
    return L"WinContainerUI";
}

void* CWinContainerUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"WinContainer") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

void CWinContainerUI::SetWindow(HWND hwnd)
{
    if (hwnd == m_hWnd)
        return;
    // The content size described the former window. Without one, FitRect gives the new window the
    // whole control.
    m_contentWidth = 0;
    m_contentHeight = 0;
    m_hWnd = hwnd;
    m_bKeepAspect = true;
    const RECT& rc = m_rcItem;
    if (rc.right > rc.left && rc.bottom > rc.top && m_hWnd && IsWindow(m_hWnd))
        MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void CWinContainerUI::SetKeepAspect(bool keep)
{
    // The flag is taken only once a content height is known, so SetContentSize has to come first,
    // and both are needed again after SetWindow.
    if (m_contentHeight != 0) {
        m_bKeepAspect = keep;
        FitWindow();
    } else {
        m_contentWidth = 0;
        m_contentHeight = 0;
    }
}

void CWinContainerUI::SetContentSize(uint32_t width, uint32_t height)
{
    // Only stored; the window takes the new size into account at its next placement.
    m_contentWidth = width;
    m_contentHeight = height;
}

void CWinContainerUI::SetPos(RECT rc, bool needInvalidate)
{
    // The base call updates m_rcItem, which FitWindow reads. The notification goes out last, after
    // the window has been moved.
    CContainerUI::SetPos(rc, needInvalidate);
    FitWindow();
    if (m_pManager)
        m_pManager->SendNotify(this, L"poschange");
}

// The window shows only while the control is visible itself and inside its
// parents, so a hidden container never shows its window when a parent is shown.
void CWinContainerUI::SetVisible(bool visible)
{
    CContainerUI::SetVisible(visible);
    if (m_hWnd && IsWindow(m_hWnd))
        ShowWindow(m_hWnd, IsVisible() ? SW_SHOW : SW_HIDE);
    else if (visible)
        CLogFile::GetInstance().Write(L"Error : Win Container(%s) Set Visible, but embed window is invalid",
                                      m_sName.c_str());
}

void CWinContainerUI::SetInternVisible(bool visible)
{
    CContainerUI::SetInternVisible(visible);
    if (m_hWnd && IsWindow(m_hWnd))
        ShowWindow(m_hWnd, IsVisible() ? SW_SHOW : SW_HIDE);
    else if (visible)
        CLogFile::GetInstance().Write(L"Error : Win Container(%s) Set Intern Visible, but embed window is invalid",
                                      m_sName.c_str());
}

void CWinContainerUI::Init()
{
    // The window starts hidden and appears only with a later SetVisible or SetInternVisible.
    if (m_hWnd && IsWindow(m_hWnd))
        ShowWindow(m_hWnd, SW_HIDE);
    CContainerUI::Init();
}

RECT CWinContainerUI::FitRect(const RECT& rc, uint32_t contentWidth, uint32_t contentHeight, bool keepAspect)
{
    int cw = rc.right - rc.left;
    int ch = rc.bottom - rc.top;
    // There is no ratio to work with here, and returning early also keeps the divisions below from
    // meeting a zero.
    if (contentWidth == 0 || contentHeight == 0 || cw <= 0 || ch <= 0)
        return rc;
    RECT out = rc;
    if (keepAspect) {
        double control = static_cast<double>(cw) / ch;
        double content = static_cast<double>(contentWidth) / contentHeight;
        if (control > content) {
            // The control is wider than the content, so the height is filled: 100 by 100 content
            // in a 400 by 200 control becomes 200 wide, with 100 free on each side.
            int width = static_cast<int>(static_cast<double>(ch) * contentWidth / contentHeight);
            out.left = rc.left + (cw - width) / 2;
            out.right = out.left + width;
        } else if (control < content) {
            // The control is taller in proportion, so the width is filled: 400 by 200 content in a
            // 200 by 400 control becomes 100 high and starts 150 down.
            int height = static_cast<int>(static_cast<double>(cw) * contentHeight / contentWidth);
            out.top = rc.top + (ch - height) / 2;
            out.bottom = out.top + height;
        }
        return out;
    }
    // Content smaller than the control keeps its size, centred.
    if (contentWidth < static_cast<uint32_t>(cw)) {
        // Each axis is treated on its own: a content width of 300 in a control of 400 starts 50
        // in, while a width of 400 or more takes the control's full width. The casts are sound
        // because cw and ch are positive by now.
        out.left = rc.left + static_cast<int>((static_cast<uint32_t>(cw) - contentWidth) / 2);
        out.right = out.left + static_cast<int>(contentWidth);
    }
    if (contentHeight < static_cast<uint32_t>(ch)) {
        out.top = rc.top + static_cast<int>((static_cast<uint32_t>(ch) - contentHeight) / 2);
        out.bottom = out.top + static_cast<int>(contentHeight);
    }
    return out;
}

void CWinContainerUI::FitWindow()
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return;
    const RECT& rc = m_rcItem;
    // A control without area leaves the window where it was; a later SetPos with a real rectangle
    // places it.
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    RECT fit = FitRect(rc, m_contentWidth, m_contentHeight, m_bKeepAspect);
    MoveWindow(m_hWnd, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top, TRUE);
}
