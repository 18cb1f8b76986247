// CPenToolWnd: the pen lists, the lock that allows drawing on a document,
// the lock box's show and hide with the window's width, and the pens traded
// with the main window.
#include "client/windows/PenToolWnd.h"

#include "client/classroom/PaintEntries.h"
#include "client/controls/KRListupComboUI.h"
#include "client/controls/ShapeElementUI.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIBase.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr DWORD kChildStyle = 0x56000000; // child, visible, clip siblings and children
constexpr int kWidthEntries = 5;

// Presenters and speakers draw; only their pens go out.
bool MaySendPen()
{
    CSessionContext* context = CSessionContext::GetInstance();
    const uint8_t role = context ? context->GetRole() : 0;
    return IsTeacherRole(role) || IsSpeakingRole(role);
}

int ColourIndex(uint32_t colour)
{
    for (int i = 0; i < static_cast<int>(std::size(kPenColours)); ++i) {
        if (kPenColours[i] == colour)
            return i;
    }
    return -1;
}

} // namespace

CPenToolWnd::CPenToolWnd()
{
    RegisterWindowMessageRelease();
}

CPenToolWnd::~CPenToolWnd() = default;

HWND CPenToolWnd::CreatePenToolWindow(HWND parent)
{
    HWND hwnd = Create(parent, L"PenToolWnd", kChildStyle, 0);
    if (hwnd)
        ::ShowWindow(hwnd, SW_HIDE);
    return hwnd;
}

void CPenToolWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

DuiLib::CControlUI* CPenToolWnd::CreateControl(LPCTSTR className)
{
    if (!className)
        return nullptr;
    if (DuiLib::EqualsNoCase(className, L"KRListupCombo"))
        return new CKRListupComboUI;
    if (DuiLib::EqualsNoCase(className, L"ShapeElement"))
        return new CShapeElementUI;
    return nullptr;
}

void CPenToolWnd::InitWindow()
{
    m_parent = GetParent(m_hWnd);
    // The lists show the window's pen from the start.
    if (auto* colours = dynamic_cast<DuiLib::CComboUI*>(m_PaintManager.FindControl(L"ColorCombo")))
        colours->SelectItem(ColourIndex(m_pen.m_colour), false, false);
    if (auto* widths = dynamic_cast<DuiLib::CComboUI*>(m_PaintManager.FindControl(L"PenSizeCombo")))
        widths->SelectItem(m_pen.m_width - kMinWidth, false, false);
    // Drawing starts locked; the parent hears of it.
    SetLock(true);
}

RECT CPenToolWnd::LockBoxRect(const RECT& window, int boxWidth, bool show)
{
    RECT rc = window;
    const int change = show ? boxWidth : -boxWidth;
    rc.left -= change / 2;
    rc.right = rc.left + (window.right - window.left) + change;
    return rc;
}

void CPenToolWnd::SetLock(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    for (const wchar_t* name : {L"ColorCombo", L"PenSizeCombo", L"ClearAllBtn"}) {
        if (DuiLib::CControlUI* control = m_PaintManager.FindControl(name))
            control->SetEnabled(!locked);
    }
    for (const wchar_t* name : {L"TextCheck", L"EraserCheck"}) {
        auto* check = dynamic_cast<DuiLib::COptionUI*>(m_PaintManager.FindControl(name));
        if (!check)
            continue;
        check->Selected(false, false);
        check->SetEnabled(!locked);
    }
    if (m_parent)
        PostMessageW(m_parent, WM_CLASSROOM_COMMAND, UI_PAINT_LOCK, locked ? 0 : 1);
}

void CPenToolWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender) {
        WindowImplBase::Notify(msg);
        return;
    }
    const std::wstring name = msg.pSender->GetName();
    if (msg.sType == L"click" && name == L"ClearAllBtn") {
        // The parent asks before it clears.
        if (m_parent)
            PostMessageW(m_parent, WM_CLASSROOM_CLEAR_PAGE, 1, 0);
        return;
    }
    if (msg.sType == L"selectchanged" && name == L"LockCheck" &&
        wcscmp(msg.pSender->GetClass(), L"CheckBoxUI") == 0) {
        auto* check = static_cast<DuiLib::CCheckBoxUI*>(msg.pSender);
        SetLock(!check->GetCheck());
        return;
    }
    if (msg.sType == L"itemselect") {
        OnPenListSelect(msg.pSender);
        return;
    }
    WindowImplBase::Notify(msg);
}

void CPenToolWnd::OnPenListSelect(DuiLib::CControlUI* sender)
{
    if (wcscmp(sender->GetClass(), L"KRListupComboUI") != 0)
        return;
    const int index = static_cast<DuiLib::CComboUI*>(sender)->GetCurSel();
    const std::wstring name = sender->GetName();
    if (name == L"ColorCombo") {
        // An entry beyond the table keeps the colour, but the pen still goes out.
        if (index >= 0 && index < static_cast<int>(std::size(kPenColours)))
            m_pen.m_colour = kPenColours[index];
    } else if (name == L"PenSizeCombo") {
        m_pen.m_width = index + kMinWidth;
    } else {
        return;
    }
    SendPen();
}

void CPenToolWnd::SendPen()
{
    if (!MaySendPen())
        return;
    if (CSessionContext* context = CSessionContext::GetInstance())
        context->SetPen(m_pen.m_colour, m_pen.m_style, m_pen.m_width, m_pen.m_sequence);
    if (!m_parent)
        return;
    auto copy = std::make_unique<PenRecord>(m_pen);
    if (PostMessageW(m_parent, WM_CLASSROOM_PEN_CHANGED, 0, reinterpret_cast<LPARAM>(copy.get())))
        copy.release();
}

void CPenToolWnd::OnPenChanged(const PenRecord& pen)
{
    if (pen == m_pen) {
        // The main window asks again for the pen it already has: it goes out once more.
        SendPen();
        return;
    }
    // A list whose selection changes reports "itemselect", which takes the value and sends the pen.
    if (auto* colours = dynamic_cast<DuiLib::CComboUI*>(m_PaintManager.FindControl(L"ColorCombo"))) {
        const int index = ColourIndex(pen.m_colour);
        // A colour not in the table leaves no entry selected and sends nothing.
        colours->SelectItem(index, false, index >= 0);
    }
    if (pen.m_width >= kMinWidth && pen.m_width < kMinWidth + kWidthEntries) {
        if (auto* widths = dynamic_cast<DuiLib::CComboUI*>(m_PaintManager.FindControl(L"PenSizeCombo")))
            widths->SelectItem(pen.m_width - kMinWidth, false, true);
    }
}

void CPenToolWnd::ShowLockBox(bool show)
{
    DuiLib::CControlUI* box = m_PaintManager.FindControl(L"LockCheck");
    if (!box || !m_parent)
        return;
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    POINT topLeft{rc.left, rc.top};
    POINT bottomRight{rc.right, rc.bottom};
    ScreenToClient(m_parent, &topLeft);
    ScreenToClient(m_parent, &bottomRight);
    rc = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    const int width = box->GetFixedWidth();
    if (box->IsVisible() != show) {
        box->SetVisible(show);
        rc = LockBoxRect(rc, width, show);
    }
    // Checking or unchecking reports "selectchanged", which sets the lock:
    // a hidden box leaves drawing allowed, a shown one locked until checked.
    if (auto* check = dynamic_cast<DuiLib::CCheckBoxUI*>(box))
        check->SetCheck(!show);
    MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

LRESULT CPenToolWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    if (msg == WM_CLASSROOM_COMMAND && wParam == UI_PENTOOL_LOCKCHECK) {
        ShowLockBox(lParam != 0);
        handled = TRUE;
        return 0;
    }
    if (msg == WM_CLASSROOM_PEN_CHANGED) {
        std::unique_ptr<PenRecord> pen(reinterpret_cast<PenRecord*>(lParam));
        if (pen)
            OnPenChanged(*pen);
        handled = TRUE;
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT CPenToolWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // The palette lives inside the main window: Return and Escape must not close it.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}
