// CScrollBarUI.
#include "platform/ui/UIScrollBar.h"

#include "platform/ui/UIContainer.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {
namespace {

// Turns mouse input into a scroll position between 0 and a range, and passes that position to the
// owning container. Track clicks, thumb drags and wheel steps all end in SetScrollPos, which
// clamps, repaints and scrolls the owner. The thumb's rectangle is not stored: GetThumbRect works
// it out from the bounds, range and position, so painting, hit testing and dragging agree on it.
constexpr int kDefaultThickness = 12;
constexpr int kMinThumb = 16;

} // namespace

CScrollBarUI::CScrollBarUI()
{
    m_cxyFixed.cx = kDefaultThickness;
    m_cxyFixed.cy = 0;
    m_dwBackColor = 0xFFEDEFF2;
}

LPCTSTR CScrollBarUI::GetClass() const
{
    return L"ScrollBarUI";
}

void* CScrollBarUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ScrollBar") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

void CScrollBarUI::SetHorizontal(bool horizontal)
{
    if (m_bHorizontal == horizontal)
        return;
    m_bHorizontal = horizontal;
    // Turns a fixed size of 12 by 0 into 0 by 12. The check above matters here: a repeated call
    // would otherwise swap the sizes back.
    std::swap(m_cxyFixed.cx, m_cxyFixed.cy);
    NeedParentUpdate();
}

void CScrollBarUI::SetScrollRange(int range)
{
    m_nRange = std::max(0, range);
    // A shrinking range pulls the position with it: position 80 becomes 50 when the range drops to
    // 50. The owner is not scrolled here.
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nRange);
    Invalidate();
}

void CScrollBarUI::SetScrollPos(int pos)
{
    pos = std::clamp(pos, 0, m_nRange);
    if (pos == m_nScrollPos)
        return;
    // Stored before the owner is called, so a call back with the same position ends at the check
    // above.
    m_nScrollPos = pos;
    Invalidate();
    if (m_pOwner) {
        SIZE sz = m_pOwner->GetScrollPos();
        if (m_bHorizontal)
            sz.cx = pos;
        else
            sz.cy = pos;
        m_pOwner->SetScrollPos(sz);
    }
}

RECT CScrollBarUI::GetThumbRect() const
{
    int length = m_bHorizontal ? m_rcItem.right - m_rcItem.left : m_rcItem.bottom - m_rcItem.top;
    // The thumb's share of the track is the visible share of the content. Length 200 and range 200
    // give 200 * 200 / 400 = 100, and position 50 then puts it at 100 * 50 / 200 = 25.
    int thumb = length > 0 ? std::max(kMinThumb, length * length / std::max(1, length + m_nRange)) : 0;
    // On a track shorter than kMinThumb the thumb fills the track and has no travel.
    thumb = std::min(thumb, length);
    int travel = length - thumb;
    int offset = m_nRange > 0 ? travel * m_nScrollPos / m_nRange : 0;
    if (m_bHorizontal)
        return RECT{m_rcItem.left + offset, m_rcItem.top, m_rcItem.left + offset + thumb, m_rcItem.bottom};
    return RECT{m_rcItem.left, m_rcItem.top + offset, m_rcItem.right, m_rcItem.top + offset + thumb};
}

void CScrollBarUI::DoEvent(TEventUI& event)
{
    auto along = [this](const POINT& pt) { return m_bHorizontal ? pt.x : pt.y; };
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
        if (!IsEnabled())
            return;
        RECT thumb = GetThumbRect();
        const POINT& pt = event.ptMouse;
        bool onThumb = pt.x >= thumb.left && pt.x < thumb.right && pt.y >= thumb.top && pt.y < thumb.bottom;
        if (onThumb) {
            m_bDragging = true;
            // Moves are measured from the press, not from the last move, so rounding does not add
            // up during a drag.
            m_nDragStart = along(pt);
            m_nDragPos = m_nScrollPos;
            return;
        }
        int page = m_bHorizontal ? m_rcItem.right - m_rcItem.left : m_rcItem.bottom - m_rcItem.top;
        int thumbStart = m_bHorizontal ? thumb.left : thumb.top;
        SetScrollPos(m_nScrollPos + (along(pt) < thumbStart ? -page : page));
        return;
    }
    case UIEVENT_MOUSEMOVE:
        if (m_bDragging) {
            RECT thumb = GetThumbRect();
            int length = m_bHorizontal ? m_rcItem.right - m_rcItem.left : m_rcItem.bottom - m_rcItem.top;
            int thumbLength = m_bHorizontal ? thumb.right - thumb.left : thumb.bottom - thumb.top;
            // At least 1, as a thumb that fills the track would otherwise cause a division by
            // zero.
            int travel = std::max(1, length - thumbLength);
            SetScrollPos(m_nDragPos + (along(event.ptMouse) - m_nDragStart) * m_nRange / travel);
        }
        return;
    case UIEVENT_BUTTONUP:
        m_bDragging = false;
        return;
    case UIEVENT_SCROLLWHEEL:
        // A low word of 0 scrolls towards the start. One notch is three lines, 24 with the default
        // line size.
        SetScrollPos(m_nScrollPos + (LOWORD(event.wParam) == 0 ? -m_nLineSize : m_nLineSize) * 3);
        return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
        Invalidate();
        return;
    default:
        CControlUI::DoEvent(event);
        return;
    }
}

void CScrollBarUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"hor") == 0)
        SetHorizontal(ParseBool(value));
    else if (wcscmp(name, L"linesize") == 0)
        SetLineSize(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"range") == 0)
        SetScrollRange(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"value") == 0)
        SetScrollPos(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"thumbcolor") == 0)
        m_dwThumbColor = ParseColor(value);
    else if (wcscmp(name, L"thumbhotcolor") == 0)
        m_dwThumbHotColor = ParseColor(value);
    else
        CControlUI::SetAttribute(name, value);
}

void CScrollBarUI::PaintStatusImage(HDC hDC)
{
    CRenderEngine::DrawColor(hDC, GetThumbRect(), m_bDragging ? m_dwThumbHotColor : m_dwThumbColor);
}

} // namespace DuiLib
