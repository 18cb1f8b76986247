// CListElementExUI.
#include "client/controls/ListElementExUI.h"

#include "client/controls/ListExUI.h"

#include <algorithm>
#include <cwchar>

LPCTSTR CListElementExUI::GetClass() const
{
    return L"ListElementExUI";
}

void* CListElementExUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ListElementEx") == 0)
        return this;
    return CListLabelElementUI::GetInterface(name);
}

void CListElementExUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!ClipPaintRect(rcPaint))
        return;
    DrawItemBk(hDC, m_rcItem);
    // The owner is a CListExUI; under any other list the row has no border.
    if (auto* list = dynamic_cast<CListExUI*>(m_pOwner))
        list->GetItemStyle().Paint(hDC, m_rcItem, (m_uItemState & DuiLib::UISTATE_HOT) != 0, m_bSelected);
    DrawItemText(hDC, m_rcItem);
}
