// The flashing button.
#include "client/controls/TextFlashBtnUI.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <cwchar>

using namespace DuiLib;

// Makes a button's text alternate between two colours on a timer. StartFlash sets the countdown,
// each timer event takes one tick and repaints, and the parity of the remaining ticks picks the
// colour. The flash ends when the ticks run out, on StopFlash or a press, or when painting finds
// the button disabled; the base class then draws the text.
LPCTSTR CTextFlashBtnUI::GetClass() const
{
    return L"TipFlashBtnUI";
}

void* CTextFlashBtnUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"TipFlashBtn") == 0)
        return this;
    return CButtonUI::GetInterface(name);
}

void CTextFlashBtnUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"flashtextcolor1") == 0)
        m_dwFlashColor1 = ParseColor(value);
    else if (wcscmp(name, L"flashtextcolor2") == 0)
        m_dwFlashColor2 = ParseColor(value);
    else
        CButtonUI::SetAttribute(name, value);
}

void CTextFlashBtnUI::StartFlash()
{
    if (m_pManager) {
        // Drops the control's running timers first, so a second start during a flash begins a
        // fresh count.
        m_pManager->KillTimer(this);
        m_pManager->SetTimer(this, kFlashTimer, kFlashElapse);
    }
    m_ticksLeft = kFlashTicks;
    m_bFlashing = true;
    Invalidate();
}

void CTextFlashBtnUI::EndFlash()
{
    m_bFlashing = false;
    if (m_pManager)
        m_pManager->KillTimer(this, kFlashTimer);
}

void CTextFlashBtnUI::StopFlash()
{
    if (!IsEnabled() || !m_bFlashing)
        return;
    EndFlash();
    m_ticksLeft = 0;
    Invalidate();
}

void CTextFlashBtnUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CButtonUI::DoEvent(event); // hands it to the parent
        return;
    }
    if (event.Type == UIEVENT_TIMER && event.wParam == kFlashTimer) {
        // The 20 ticks of 500 ms last ten seconds; the flash ends on the 21st event, which finds
        // none left.
        if (m_ticksLeft > 0) {
            --m_ticksLeft;
        } else {
            EndFlash();
        }
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) {
        const RECT& rc = m_rcItem;
        bool inside = event.ptMouse.x >= rc.left && event.ptMouse.x < rc.right && event.ptMouse.y >= rc.top &&
                      event.ptMouse.y < rc.bottom;
        if (inside && IsEnabled() && m_bFlashing) {
            EndFlash();
            m_ticksLeft = 0;
            Invalidate();
        }
    }
    // The press that stops the flash still reaches the base class, so the button reacts to it as
    // usual.
    CButtonUI::DoEvent(event);
}

DWORD CTextFlashBtnUI::CurrentTextColor() const
{
    // At 20 ticks left the colour is m_dwFlashColor2, at 19 m_dwFlashColor1.
    return (m_ticksLeft % 2) ? m_dwFlashColor1 : m_dwFlashColor2;
}

void CTextFlashBtnUI::PaintText(HDC hDC)
{
    // A button disabled in mid-flash is noticed here, at its next paint, and drawn by the base
    // class at once.
    if (m_bFlashing && !IsEnabled())
        EndFlash();
    if (!m_bFlashing || !m_pManager) {
        CButtonUI::PaintText(hDC);
        return;
    }
    if (m_sText.empty())
        return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, CurrentTextColor(), m_iFont, m_uTextStyle);
}
