// The slider with an activity bar.
#include "client/controls/ActSliderUI.h"

#include "platform/ui/UIRender.h"

#include <cwchar>

using namespace DuiLib;

LPCTSTR CActSliderUI::GetClass() const
{
    return L"ActSliderUI";
}

void* CActSliderUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ActSlider") == 0)
        return this;
    return CSliderUI::GetInterface(name);
}

void CActSliderUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"actcolor") == 0) {
        DWORD color = ParseColor(value);
        if (color != m_dwActColor) {
            m_dwActColor = color;
            Invalidate();
        }
    } else if (wcscmp(name, L"actvalue") == 0) {
        SetActValue(static_cast<int>(wcstol(value, nullptr, 10)));
    } else {
        CSliderUI::SetAttribute(name, value);
    }
}

void CActSliderUI::SetActValue(int value)
{
    if (value < 0 || value > m_nMax || value == m_actValue)
        return;
    // The paint cuts the level to the thumb and keeps the cut value: a level
    // above the thumb while the bar already reaches it would only paint the
    // same bar again, five times a second for a meter.
    if (value > m_nValue && m_actValue == m_nValue)
        return;
    m_actValue = value;
    Invalidate();
}

RECT CActSliderUI::GetActRect()
{
    if (m_dwActColor == 0 || m_actValue <= 0)
        return RECT{};
    if (m_nMax <= m_nMin)
        m_nMax = m_nMin + 1;
    // The level shows only up to the volume the thumb sets.
    if (m_actValue > m_nValue)
        m_actValue = m_nValue;
    if (m_actValue < m_nMin)
        m_actValue = m_nMin;
    const RECT& rc = m_rcItem;
    int range = m_nMax - m_nMin;
    if (m_bHorizontal)
        return RECT{rc.left + 1, rc.top + 8, rc.left + (rc.right - rc.left) * (m_actValue - m_nMin) / range,
                    rc.bottom - 8};
    return RECT{rc.left, rc.bottom - (rc.bottom - rc.top) * (m_actValue - m_nMin) / range, rc.right, rc.bottom};
}

void CActSliderUI::PaintStatusImage(HDC hDC)
{
    CProgressUI::PaintStatusImage(hDC);
    RECT bar = GetActRect();
    if (bar.right > bar.left && bar.bottom > bar.top)
        CRenderEngine::DrawColor(hDC, bar, m_dwActColor);

    CDuiString* image = &m_sThumbImage;
    if ((m_uButtonState & UISTATE_CAPTURED) && !m_sThumbPushedImage.empty())
        image = &m_sThumbPushedImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sThumbHotImage.empty())
        image = &m_sThumbHotImage;
    if (image->empty())
        return;
    RECT thumb = GetThumbRect();
    wchar_t modify[96];
    swprintf(modify, 96, L"dest='%d,%d,%d,%d'", thumb.left - m_rcItem.left, thumb.top - m_rcItem.top,
             thumb.right - m_rcItem.left, thumb.bottom - m_rcItem.top);
    if (!DrawImage(hDC, *image, modify))
        image->clear(); // an image that does not load is not tried again
}
