// CEmotionWnd: the emoticon picker: the choice sent to the owner, the hover
// animation on a 20 ms timer while shown, hidden again on losing the focus.
#include "client/windows/EmotionWnd.h"

#include "client/controls/EmotionListUI.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

namespace {

// The visible bit is part of this style, so CreateEmotionWindow has to hide the window by hand
// straight after creation.
constexpr DWORD kPickerStyle = 0x96C80000; // pop-up, visible, clipping, caption and system menu

} // namespace

CEmotionWnd::CEmotionWnd(HWND owner) : m_owner(owner) {}

CEmotionWnd::~CEmotionWnd() = default;

HWND CEmotionWnd::CreateEmotionWindow()
{
    // A failed creation gives null, which is passed on to the caller without the hide step.
    HWND hwnd = Create(m_owner, L"EmotionWnd", kPickerStyle, 0);
    if (hwnd)
        ::ShowWindow(hwnd, SW_HIDE);
    return hwnd;
}

void CEmotionWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    // The object frees itself with its window, so it must come from new, and no member may be
    // touched after this line.
    delete this;
}

void CEmotionWnd::InitWindow()
{
    // Stays null when the skin has no "GifList" of this class; the getters and the hover timer
    // test it for that reason.
    m_list = dynamic_cast<CEmotionListUI*>(m_PaintManager.FindControl(L"GifList"));
}

DuiLib::CControlUI* CEmotionWnd::CreateControl(LPCTSTR className)
{
    if (className && wcscasecmp(className, L"EmotionList") == 0)
        return new CEmotionListUI; // the skin builder owns it
    return nullptr;
}

std::wstring CEmotionWnd::GetSelectedPath() const
{
    return m_list ? m_list->GetSelectedPath() : std::wstring();
}

std::wstring CEmotionWnd::GetPathByName(const std::wstring& key) const
{
    return m_list ? m_list->GetPathByName(key) : std::wstring();
}

void CEmotionWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (wcscasecmp(msg.sType.c_str(), L"SelectImage") == 0) {
        // The owner reads the choice while this call lasts.
        if (m_owner)
            SendMessageW(m_owner, WM_CLASSROOM_EMOTION_SELECTED, 0, 0);
        // The picker is hidden only after SendMessageW has returned, so the grid still holds the
        // choice while the owner handles the message.
        ShowWindow(false, false);
        return;
    }
    WindowImplBase::Notify(msg);
}

void CEmotionWnd::OnKillFocus()
{
    ShowWindow(false, false);
    // The zero lParam makes the main window's OnCommand clear its "FaceCheck" option, so the
    // button no longer looks pressed.
    if (m_owner)
        PostMessageW(m_owner, WM_CLASSROOM_COMMAND, UI_EMOTION_CLOSED, 0);
}

LRESULT CEmotionWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SHOWWINDOW:
        // The timer runs only while the window is shown. Showing it again with the same id
        // replaces the timer and does not add a second one.
        if (wParam)
            SetTimer(m_hWnd, kTimerHover, kHoverStepMs, nullptr);
        else
            KillTimer(m_hWnd, kTimerHover);
        break;
    case WM_TIMER:
        if (wParam != kTimerHover)
            break;
        if (m_list) {
            POINT pt{};
            RECT rc{};
            GetCursorPos(&pt);
            GetWindowRect(m_hWnd, &rc);
            // The test is in screen coordinates with right and bottom excluded: with left 100 and
            // right 300, x = 299 is inside and x = 300 is not. Only then is the point turned into
            // client coordinates for the grid.
            if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) {
                ScreenToClient(m_hWnd, &pt);
                m_list->AnimateHover(kHoverStepMs, pt.x, pt.y);
            }
        }
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus();
        break;
    default:
        break;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}
