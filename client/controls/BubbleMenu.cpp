// CBubbleMenu: placement, colour key and closing on focus loss.
#include "client/controls/BubbleMenu.h"

#include "platform/ui/WindowApi.h"

#include <algorithm>

// Shows a popup menu that ends itself. Popup creates the window, moves it to the place PopupOrigin
// works out and gives it the focus. When the focus leaves, HandleMessage routes WM_KILLFOCUS to
// OnKillFocus, which closes the window, and OnFinalMessage then deletes the object.
HWND CBubbleMenu::Popup(POINT anchor, std::unique_ptr<CBubbleMenu> menu, HWND owner)
{
    if (!menu)
        return nullptr;
    menu->m_owner = owner;
    HWND hwnd = menu->Create(owner, L"", kStyle, kExStyle, 0, 0, 0, 0);
    if (!hwnd)
        return nullptr;
    // From here the window owns the object: it deletes itself on its final message.
    CBubbleMenu* shown = menu.release();
    const SIZE size = shown->GetPaintManager()->GetInitSize();
    RECT ownerRect{0, 0, 0, 0};
    if (owner)
        ::GetWindowRect(owner, &ownerRect);
    const POINT origin = PopupOrigin(anchor, size, ownerRect);
    ::MoveWindow(hwnd, origin.x, origin.y, size.cx, size.cy, TRUE);
    // Focus goes to the menu, so losing it again closes the menu.
    ::SetFocus(hwnd);
    return hwnd;
}

POINT CBubbleMenu::PopupOrigin(POINT anchor, SIZE size, const RECT& ownerRect)
{
    // With the anchor at x 50 and a menu 200 wide, 50 - 100 is raised to 0, the owner's left edge;
    // at x 150 the menu starts 50 to its right.
    return POINT{std::max<LONG>(anchor.x - size.cx / 2, 0) + ownerRect.left, anchor.y + ownerRect.top};
}

CBubbleMenu::~CBubbleMenu() = default;

void CBubbleMenu::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

void CBubbleMenu::InitWindow()
{
    MakeLayered();
}

void CBubbleMenu::MakeLayered()
{
    if (!(GetWindowExStyle(m_hWnd) & WS_EX_LAYERED))
        SetWindowExStyle(m_hWnd, GetWindowExStyle(m_hWnd) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(m_hWnd, 0, 0, LWA_COLORKEY);
}

LRESULT CBubbleMenu::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_KILLFOCUS) {
        BOOL handled = TRUE;
        LRESULT result = OnKillFocus(msg, wParam, lParam, handled);
        // An override that sets `handled` to FALSE lets the base class see the message too.
        if (handled)
            return result;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CBubbleMenu::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled)
{
    if (::IsWindowVisible(m_hWnd))
        Close(1);
    handled = TRUE;
    return 0;
}
