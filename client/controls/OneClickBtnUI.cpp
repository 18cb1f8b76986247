// The button with a pause after each click.
#include "client/controls/OneClickBtnUI.h"

#include "platform/ui/UIManager.h"

#include <cwchar>

using namespace DuiLib;

// Follows a successful click with a pause: the button disables itself and starts a timer, whose
// event enables it again through EndPause. Showing the button ends the pause early. With an elapse
// of 0 no pause begins.
LPCTSTR COneClickBtnUI::GetClass() const
{
    return L"OneClickBtnUI";
}

void* COneClickBtnUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"OneClickBtn") == 0)
        return this;
    return CButtonUI::GetInterface(name);
}

void COneClickBtnUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // A value that is no number parses as 0, which means no pause.
    if (wcscmp(name, L"clickelapse") == 0)
        m_clickElapse = static_cast<uint32_t>(wcstoul(value, nullptr, 10));
    else
        CButtonUI::SetAttribute(name, value);
}

void COneClickBtnUI::EndPause()
{
    // The timer goes first, so that a pause cut short by SetVisible leaves no tick behind to end a
    // later one too soon.
    if (m_pManager)
        m_pManager->KillTimer(this, kPauseTimer);
    m_bEnabled = true;
    Invalidate();
}

void COneClickBtnUI::SetVisible(bool visible)
{
    CButtonUI::SetVisible(visible);
    if (visible && m_clickElapse != 0)
        EndPause();
}

void COneClickBtnUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CButtonUI::DoEvent(event);
        return;
    }
    const RECT& rc = m_rcItem;
    bool inside = event.ptMouse.x >= rc.left && event.ptMouse.x < rc.right && event.ptMouse.y >= rc.top &&
                  event.ptMouse.y < rc.bottom;
    switch (event.Type) {
    case UIEVENT_TIMER:
        // Other timer ids belong to the base class and reach it below the switch.
        if (event.wParam == kPauseTimer) {
            EndPause();
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (inside && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        // Only a press that began on this button counts. A release outside it clears the flags
        // without a click.
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (inside && Activate() && m_clickElapse != 0) {
                // Disabled directly: the pause is not a disabling by the window.
                m_bEnabled = false;
                // Hot is cleared as well, so the button does not come out of the pause still
                // looking hovered.
                m_uButtonState = 0;
                if (m_pManager)
                    m_pManager->SetTimer(this, kPauseTimer, m_clickElapse);
            }
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
        }
        return;
    default:
        break;
    }
    CButtonUI::DoEvent(event);
}
