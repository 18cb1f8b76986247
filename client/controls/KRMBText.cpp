// CKRMBText.
#include "client/controls/KRMBText.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <cmath>
#include <cwchar>
#include <cstdlib>

// Wraps, measures and paints a text with one font and one set of style flags, so that the measured
// size fits the painted lines. The attributes set the flags and the ratio first; CKRMessageBox
// then measures under several width limits and fixes the size it picks. EstimateSize measures by
// itself only while a fixed dimension is still 0. Measuring yields an empty size until the control
// has a paint manager.
CKRMBText::CKRMBText()
{
    SetEnabled(false);
    m_uTextStyle |= DT_EXTERNALLEADING;
}

LPCTSTR CKRMBText::GetClass() const
{
    return L"KRMBText";
}

void* CKRMBText::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"KRMBText") == 0)
        return this;
    return CEditUI::GetInterface(name);
}

void CKRMBText::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"multiline") == 0) {
        if (wcscmp(value, L"true") == 0) {
            // Wrapping needs the single-line flag gone, or the text never breaks.
            m_uTextStyle |= DT_WORDBREAK | DT_EDITCONTROL;
            m_uTextStyle &= ~DT_SINGLELINE;
        }
    } else if (wcscmp(name, L"textxyrate") == 0) {
        m_textXYRate = wcstod(value, nullptr);
    } else if (wcscmp(name, L"autoadopted") == 0) {
        if (wcscmp(value, L"true") == 0)
            m_autoAdopted = true;
    } else {
        CEditUI::SetAttribute(name, value);
    }
}

SIZE CKRMBText::MeasureText(int widthLimit)
{
    if (!m_pManager)
        return SIZE{};
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    if (widthLimit >= 0) {
        // The limit is the control's; the text keeps its padding inside it.
        int inner = widthLimit - m_rcTextPadding.left - m_rcTextPadding.right;
        // When the padding uses up the whole limit, the limit itself is taken, so the rectangle
        // never gets a negative width.
        rc.right = rc.left + (inner > 0 ? inner : widthLimit);
    } else if (m_textXYRate > 0) {
        SIZE line = DuiLib::CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, m_sText, m_iFont,
                                                       DT_SINGLELINE);
        int leading = m_pManager->GetFontInfo(m_iFont)->tmExternalLeading;
        if (line.cx > 0 && line.cy > 0 && leading >= 0) {
            // Wrapping keeps the text's area about the same, so width = sqrt(ratio * area). A line
            // of 400 by 16 without leading at ratio 4 has area 6400 and gets width 160; it then
            // needs a height of about 40, a quarter of that.
            double area = static_cast<double>(line.cx) * (line.cy + leading);
            rc.right = rc.left + static_cast<int>(std::sqrt(m_textXYRate * area));
        }
    }
    // DT_CALCRECT draws nothing but changes rc to the extent of the text, so the result is read
    // back from rc and the colour does not matter.
    DuiLib::CRenderEngine::DrawText(m_pManager->GetPaintDC(), m_pManager, rc, m_sText, 0, m_iFont,
                                    DT_CALCRECT | m_uTextStyle);
    return SIZE{rc.right - rc.left + m_rcTextPadding.left + m_rcTextPadding.right,
                rc.bottom - rc.top + m_rcTextPadding.top + m_rcTextPadding.bottom};
}

int CKRMBText::SingleLineWidth()
{
    if (!m_pManager || m_sText.find_first_of(L"\r\n") != std::wstring::npos)
        return -1;
    SIZE line = DuiLib::CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, m_sText, m_iFont,
                                                   DT_SINGLELINE);
    return line.cx + m_rcTextPadding.left + m_rcTextPadding.right;
}

SIZE CKRMBText::EstimateSize(SIZE available)
{
    if (m_cxyFixed.cx == 0 || m_cxyFixed.cy == 0) {
        if (GetWidth() == 0 || GetHeight() == 0)
            return SIZE{}; // before the first layout: all the room the layout leaves
        if (m_autoAdopted && !m_sText.empty())
            return MeasureText(-1);
    }
    return CEditUI::EstimateSize(available);
}

void CKRMBText::PaintText(HDC hDC)
{
    if (!m_pManager || m_sText.empty())
        return;
    // A colour of 0 counts as unset and gives way to the manager's default.
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    std::wstring text = m_bPasswordMode ? std::wstring(m_sText.size(), m_cPasswordChar) : m_sText;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    DuiLib::CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, m_uTextStyle);
}
