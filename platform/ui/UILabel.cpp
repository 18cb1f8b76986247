// CLabelUI and CTextUI.
#include "platform/ui/UILabel.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <cwchar>

namespace DuiLib {

// Turns skin attributes into a draw style, colours, font and padding, and uses them to measure and
// paint the control's text. SetAttribute parses a value and stores it, mostly through the setters,
// which also ask for a repaint; names it does not know go to CControlUI. EstimateSize and
// PaintText then read the same fields, so a measured width fits what is painted. CTextUI reuses
// all of this and differs mainly in its starting style.
CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const
{
    return L"LabelUI";
}

void* CLabelUI::GetInterface(LPCTSTR name)
{
    // The caller gets an untyped pointer and must cast it to the class that belongs to the name it
    // asked for.
    if (name && wcscmp(name, L"Label") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(UINT style)
{
    m_uTextStyle = style;
    Invalidate();
}

UINT CLabelUI::GetTextStyle() const
{
    return m_uTextStyle;
}

void CLabelUI::SetTextColor(DWORD color)
{
    m_dwTextColor = color;
    Invalidate();
}

DWORD CLabelUI::GetTextColor() const
{
    return m_dwTextColor;
}

void CLabelUI::SetDisabledTextColor(DWORD color)
{
    m_dwDisabledTextColor = color;
    Invalidate();
}

DWORD CLabelUI::GetDisabledTextColor() const
{
    return m_dwDisabledTextColor;
}

void CLabelUI::SetFont(int index)
{
    m_iFont = index;
    Invalidate();
}

int CLabelUI::GetFont() const
{
    return m_iFont;
}

RECT CLabelUI::GetTextPadding() const
{
    return m_rcTextPadding;
}

void CLabelUI::SetTextPadding(RECT rc)
{
    m_rcTextPadding = rc;
    Invalidate();
}

SIZE CLabelUI::EstimateSize(SIZE available)
{
    // Measures the text in a rectangle large enough not to limit it; DT_CALCRECT writes the needed
    // size back into rc without drawing, so the colour 0 is unused. Text 80 wide with a left and
    // right padding of 4 gives 88. A fixed width switches this off.
    if (m_bAutoCalcWidth && m_pManager && m_cxyFixed.cx == 0) {
        RECT rc{0, 0, 9999, 9999};
        CRenderEngine::DrawText(m_pManager->GetPaintDC(), m_pManager, rc, m_sText, 0, m_iFont,
                                DT_CALCRECT | m_uTextStyle);
        return SIZE{rc.right - rc.left + m_rcTextPadding.left + m_rcTextPadding.right, m_cxyFixed.cy};
    }
    return CControlUI::EstimateSize(available);
}

void CLabelUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"align") == 0) {
        // DT_LEFT is 0, so clearing the bits already means left, and any value without "center" or
        // "right" ends up there.
        m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (wcsstr(value, L"center"))
            m_uTextStyle |= DT_CENTER;
        else if (wcsstr(value, L"right"))
            m_uTextStyle |= DT_RIGHT;
        // The value is searched for words, so "right bottom" sets both directions at once. Without
        // "top" or "bottom" the vertical bits stay as they were.
        if (wcsstr(value, L"top")) {
            m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
            m_uTextStyle |= DT_TOP;
        }
        if (wcsstr(value, L"bottom")) {
            m_uTextStyle &= ~(DT_VCENTER | DT_TOP);
            m_uTextStyle |= DT_BOTTOM;
        }
    } else if (wcscmp(name, L"valign") == 0) {
        // Here the whole value must match, and anything other than "top" or "bottom" centres the
        // text.
        m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
        if (wcscmp(value, L"top") == 0)
            m_uTextStyle |= DT_TOP;
        else if (wcscmp(value, L"bottom") == 0)
            m_uTextStyle |= DT_BOTTOM;
        else
            m_uTextStyle |= DT_VCENTER;
    } else if (wcscmp(name, L"endellipsis") == 0) {
        if (ParseBool(value))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (wcscmp(name, L"wordbreak") == 0) {
        // Wrapping and single line exclude each other, so each branch sets one flag and clears the
        // other.
        if (ParseBool(value)) {
            m_uTextStyle |= DT_WORDBREAK;
            m_uTextStyle &= ~DT_SINGLELINE;
        } else {
            m_uTextStyle &= ~DT_WORDBREAK;
            m_uTextStyle |= DT_SINGLELINE;
        }
    } else if (wcscmp(name, L"font") == 0)
        SetFont(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"textcolor") == 0)
        SetTextColor(ParseColor(value));
    else if (wcscmp(name, L"disabledtextcolor") == 0)
        SetDisabledTextColor(ParseColor(value));
    else if (wcscmp(name, L"textpadding") == 0)
        SetTextPadding(ParseRect(value));
    else if (wcscmp(name, L"showhtml") == 0)
        SetShowHtml(ParseBool(value));
    else if (wcscmp(name, L"autocalcwidth") == 0)
        m_bAutoCalcWidth = ParseBool(value);
    else
        CControlUI::SetAttribute(name, value);
}

void CLabelUI::PaintText(HDC hDC)
{
    if (m_sText.empty() || !m_pManager)
        return;
    // A colour of 0 counts as not set and is replaced by the manager's default.
    DWORD textColor = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    DWORD disabledColor = m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, IsEnabled() ? textColor : disabledColor, m_iFont,
                            m_uTextStyle);
}

CTextUI::CTextUI()
{
    // Replaces the label's default style as a whole, which also drops DT_SINGLELINE and
    // DT_VCENTER: the text wraps and starts at the top.
    m_uTextStyle = DT_WORDBREAK;
}

LPCTSTR CTextUI::GetClass() const
{
    return L"TextUI";
}

void* CTextUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Text") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CTextUI::GetControlFlags() const
{
    return IsEnabled() ? UIFLAG_SETCURSOR : 0;
}

void CTextUI::DoEvent(TEventUI& event)
{
    CLabelUI::DoEvent(event);
}

} // namespace DuiLib
