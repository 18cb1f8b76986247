// The label that shortens its prefix.
#include "client/controls/MidEllipsisLabelUI.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <cwchar>

using namespace DuiLib;

// Paints a prefix and the label's text on one line, choosing by measured width between both whole,
// the prefix cut short, and the text alone. SetPrefix stores the prefix and asks for a repaint,
// and PaintText reads it then.
LPCTSTR CMidEllipsisLabelUI::GetClass() const
{
    return L"MidEllipsisLabelUI";
}

void* CMidEllipsisLabelUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"MidEllipsisLabel") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

void CMidEllipsisLabelUI::SetPrefix(const std::wstring& prefix)
{
    if (prefix == m_prefix)
        return;
    m_prefix = prefix;
    Invalidate();
}

void CMidEllipsisLabelUI::PaintText(HDC hDC)
{
    if (m_prefix.empty() || !m_pManager) {
        CLabelUI::PaintText(hDC);
        return;
    }
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    UINT style = m_uTextStyle | DT_SINGLELINE;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    int width = rc.right - rc.left;
    std::wstring whole = m_prefix + m_sText;
    HDC measure = m_pManager->GetPaintDC();
    SIZE wholeSize = CRenderEngine::GetTextSize(measure, m_pManager, whole, m_iFont, style);
    if (wholeSize.cx <= width) {
        CRenderEngine::DrawText(hDC, m_pManager, rc, whole, color, m_iFont, style);
        return;
    }
    SIZE textSize = CRenderEngine::GetTextSize(measure, m_pManager, m_sText, m_iFont, style);
    if (textSize.cx <= width) {
        // With 200 available, a prefix of 150 and a text of 80, the text takes 120 to 200 and the
        // prefix is cut to fit 0 to 118.
        RECT rcText = rc;
        rcText.left = rc.right - textSize.cx;
        RECT rcPrefix = rc;
        rcPrefix.right = rcText.left - 2;
        UINT textStyle = (style & ~DT_CENTER) | DT_RIGHT;
        UINT prefixStyle = (style & ~(DT_CENTER | DT_RIGHT)) | DT_END_ELLIPSIS;
        // A text nearly as wide as the label leaves the prefix no room: at 199 of 200 it would end
        // at -1, so it is left out.
        if (rcPrefix.right > rcPrefix.left)
            CRenderEngine::DrawText(hDC, m_pManager, rcPrefix, m_prefix, color, m_iFont, prefixStyle);
        CRenderEngine::DrawText(hDC, m_pManager, rcText, m_sText, color, m_iFont, textStyle);
        return;
    }
    // The text alone is already too wide, so the prefix is dropped and the ellipsis goes to the
    // text.
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, style | DT_END_ELLIPSIS);
}
