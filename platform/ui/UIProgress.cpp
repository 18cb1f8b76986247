// CProgressUI and CSliderUI.
#include "platform/ui/UIProgress.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

// Shows a value within a range as a filled bar, and builds a slider on it by adding a thumb and
// mouse input. SetValue clamps to the range and asks for a repaint only on a change; painting
// derives the filled part and the thumb's place from the value, while the slider's mouse handling
// goes the other way, from a point to a value. A captured bit in the button state links press,
// moves and release and also selects the pushed image. The valuechanged notification is sent on
// release and on wheel steps, not by SetValue.
LPCTSTR CProgressUI::GetClass() const
{
    return L"ProgressUI";
}

// The result is an untyped pointer to this class, so the caller has to cast it to exactly the
// class the name asks for.
void* CProgressUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Progress") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

void CProgressUI::SetHorizontal(bool horizontal)
{
    m_bHorizontal = horizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int min)
{
    m_nMin = min;
    m_nValue = std::max(m_nValue, m_nMin);
    Invalidate();
}

void CProgressUI::SetMaxValue(int max)
{
    m_nMax = max;
    m_nValue = std::min(m_nValue, m_nMax);
    Invalidate();
}

void CProgressUI::SetValue(int value)
{
    // std::clamp needs a low bound that is not above the high one, so the upper bound is raised to
    // the minimum if needed.
    value = std::clamp(value, m_nMin, std::max(m_nMin, m_nMax));
    // Repeated moves within one value step during a drag end here and cause no repaint.
    if (value == m_nValue)
        return;
    m_nValue = value;
    Invalidate();
}

void CProgressUI::SetForeImage(const CDuiString& image)
{
    m_sForeImage = image;
    Invalidate();
}

// The order of attributes matters, as a value is clamped against the range known at that moment.
// With the default maximum of 100, setting value to 150 and then max to 200 leaves 100; max has to
// come first.
void CProgressUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"foreimage") == 0)
        SetForeImage(value);
    else if (wcscmp(name, L"forecolor") == 0)
        m_dwForeColor = ParseColor(value);
    else if (wcscmp(name, L"hor") == 0)
        SetHorizontal(ParseBool(value));
    else if (wcscmp(name, L"min") == 0)
        SetMinValue(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"max") == 0)
        SetMaxValue(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"value") == 0)
        SetValue(static_cast<int>(wcstol(value, nullptr, 10)));
    else
        CLabelUI::SetAttribute(name, value);
}

// Multiplies before dividing, so whole numbers keep their precision: width 200, range 0 to 100 and
// value 25 give 50 pixels. A vertical bar grows upwards from the bottom. An empty range divides by
// 1 and fills nothing.
RECT CProgressUI::FilledRect() const
{
    RECT rc = m_rcItem;
    int range = std::max(1, m_nMax - m_nMin);
    if (m_bHorizontal)
        rc.right = rc.left + (m_rcItem.right - m_rcItem.left) * (m_nValue - m_nMin) / range;
    else
        rc.top = rc.bottom - (m_rcItem.bottom - m_rcItem.top) * (m_nValue - m_nMin) / range;
    return rc;
}

void CProgressUI::PaintStatusImage(HDC hDC)
{
    RECT filled = FilledRect();
    if (m_dwForeColor)
        CRenderEngine::DrawColor(hDC, filled, m_dwForeColor);
    if (m_sForeImage.empty())
        return;
    // FilledRect is in window coordinates, while a dest is relative to the control, since
    // DrawImageString adds the control's corner again.
    RECT dest{filled.left - m_rcItem.left, filled.top - m_rcItem.top, filled.right - m_rcItem.left,
              filled.bottom - m_rcItem.top};
    wchar_t modify[96];
    swprintf(modify, 96, L"dest='%d,%d,%d,%d'", dest.left, dest.top, dest.right, dest.bottom);
    DrawImage(hDC, m_sForeImage, modify);
}

CSliderUI::CSliderUI() = default;

LPCTSTR CSliderUI::GetClass() const
{
    return L"SliderUI";
}

// A slider also answers to the name Progress, because names it does not know go to the base class.
void* CSliderUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Slider") == 0)
        return this;
    return CProgressUI::GetInterface(name);
}

UINT CSliderUI::GetControlFlags() const
{
    // Without the flag the manager leaves WM_SETCURSOR unhandled, so a disabled slider does not
    // choose the cursor.
    return IsEnabled() ? UIFLAG_SETCURSOR : 0;
}

RECT CSliderUI::GetThumbRect() const
{
    // The thumb travels inside the control, so it is whole at both ends.
    const int range = std::max(1, m_nMax - m_nMin);
    if (m_bHorizontal) {
        // A control 200 wide with a thumb of 10 leaves 190 of travel, so value 50 of 0 to 100 puts
        // the thumb 95 from the left. A control smaller than its thumb has no travel.
        const int travel = std::max(0, static_cast<int>(m_rcItem.right - m_rcItem.left) - static_cast<int>(m_szThumb.cx));
        int x = m_rcItem.left + travel * (m_nValue - m_nMin) / range;
        int y = (m_rcItem.top + m_rcItem.bottom - m_szThumb.cy) / 2;
        return RECT{x, y, x + m_szThumb.cx, y + m_szThumb.cy};
    }
    const int travel = std::max(0, static_cast<int>(m_rcItem.bottom - m_rcItem.top) - static_cast<int>(m_szThumb.cy));
    int x = (m_rcItem.left + m_rcItem.right - m_szThumb.cx) / 2;
    // The minimum is at the bottom, so the offset is subtracted and larger values move the thumb
    // up.
    int y = m_rcItem.bottom - m_szThumb.cy - travel * (m_nValue - m_nMin) / range;
    return RECT{x, y, x + m_szThumb.cx, y + m_szThumb.cy};
}

int CSliderUI::ValueAt(const POINT& pt) const
{
    // The inverse of the thumb's place: the point under the thumb's middle.
    int range = m_nMax - m_nMin;
    int value;
    if (m_bHorizontal) {
        int w = std::max(1, static_cast<int>(m_rcItem.right - m_rcItem.left) - static_cast<int>(m_szThumb.cx));
        // Half the thumb is taken off so that its middle follows the mouse: 200 wide, thumb 10 and
        // a point 100 from the left give 95 * 100 / 190 = 50.
        value = m_nMin + (pt.x - m_rcItem.left - static_cast<int>(m_szThumb.cx) / 2) * range / w;
    } else {
        int h = std::max(1, static_cast<int>(m_rcItem.bottom - m_rcItem.top) - static_cast<int>(m_szThumb.cy));
        value = m_nMin + (m_rcItem.bottom - static_cast<int>(m_szThumb.cy) / 2 - pt.y) * range / h;
    }
    // A drag may leave the control, and points beyond its ends then give the end values.
    return std::clamp(value, m_nMin, m_nMax);
}

void CSliderUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            // Only a press on an enabled slider sets this bit; moves and releases without it
            // change nothing.
            m_uButtonState |= UISTATE_CAPTURED;
            SetValue(ValueAt(event.ptMouse));
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_uButtonState & UISTATE_CAPTURED)
            SetValue(ValueAt(event.ptMouse));
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~UISTATE_CAPTURED;
            SetValue(ValueAt(event.ptMouse));
            // Sent once at the end of a drag, even if the value ended where it began.
            if (m_pManager)
                m_pManager->SendNotify(this, L"valuechanged");
        }
        return;
    case UIEVENT_SCROLLWHEEL:
        if (IsEnabled()) {
            // The manager sends 0 for a turn up and 1 for down, so up adds a step. SetValue stops
            // it at the ends of the range.
            SetValue(m_nValue + (LOWORD(event.wParam) == 0 ? m_nStep : -m_nStep));
            if (m_pManager)
                m_pManager->SendNotify(this, L"valuechanged");
        }
        return;
    default:
        CProgressUI::DoEvent(event);
        return;
    }
}

void CSliderUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"thumbsize") == 0)
        m_szThumb = ParseSize(value);
    else if (wcscmp(name, L"step") == 0)
        SetChangeStep(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"thumbimage") == 0)
        m_sThumbImage = value;
    else if (wcscmp(name, L"thumbhotimage") == 0)
        m_sThumbHotImage = value;
    else if (wcscmp(name, L"thumbpushedimage") == 0)
        m_sThumbPushedImage = value;
    else
        CProgressUI::SetAttribute(name, value);
}

void CSliderUI::PaintStatusImage(HDC hDC)
{
    // The fill goes first so that the thumb lies on top of it.
    CProgressUI::PaintStatusImage(hDC);
    const CDuiString& image = (m_uButtonState & UISTATE_CAPTURED) && !m_sThumbPushedImage.empty()
                                  ? m_sThumbPushedImage
                                  : m_sThumbImage;
    if (image.empty())
        return;
    RECT thumb = GetThumbRect();
    wchar_t modify[96];
    swprintf(modify, 96, L"dest='%d,%d,%d,%d'", thumb.left - m_rcItem.left, thumb.top - m_rcItem.top,
             thumb.right - m_rcItem.left, thumb.bottom - m_rcItem.top);
    DrawImage(hDC, image, modify);
}

} // namespace DuiLib
