// CListExUI and the row style it shares with the roster.
#include "client/controls/ListExUI.h"

#include "platform/ui/UIRender.h"

#include <cwchar>
#include <cstdlib>

// Gives list rows a common height and a border coloured by their state. The list offers each
// attribute to the style first, and what the style does not know goes on to the base list. Rows
// get their height from PrepareItem when they are added; the border comes later, when a
// CListElementExUI row paints itself with its list's style.
bool ItemBorderStyle::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"itemheight") == 0) {
        m_itemHeight = static_cast<int>(wcstol(value, nullptr, 10));
    } else if (wcscmp(name, L"itembordercolor") == 0) {
        m_color = DuiLib::ParseColor(value);
    } else if (wcscmp(name, L"itemhotbordercolor") == 0) {
        m_hotColor = DuiLib::ParseColor(value);
    } else if (wcscmp(name, L"itemselectedbordercolor") == 0) {
        m_selectedColor = DuiLib::ParseColor(value);
    } else if (wcscmp(name, L"itembordersize") == 0) {
        if (wcschr(value, L',')) {
            m_sizes = DuiLib::ParseRect(value);
        } else {
            m_size = static_cast<int>(wcstol(value, nullptr, 10));
            // Cleared so that a size of 0 turns the border off even after four separate sizes were
            // set.
            m_sizes = RECT{};
        }
    } else {
        return false;
    }
    return true;
}

void ItemBorderStyle::Paint(HDC hDC, const RECT& rc, bool hot, bool selected) const
{
    if (m_size < 1 && m_sizes.left == 0 && m_sizes.top == 0 && m_sizes.right == 0 && m_sizes.bottom == 0)
        return;
    DWORD color = hot ? m_hotColor : m_color;
    if (selected)
        color = m_selectedColor;
    // A colour of 0 means no border in that state: a selected row does not fall back to the hot or
    // normal colour.
    if (color == 0)
        return;
    RECT sizes = m_size >= 1 ? RECT{m_size, m_size, m_size, m_size} : m_sizes;
    using DuiLib::CRenderEngine;
    if (sizes.left > 0)
        CRenderEngine::DrawColor(hDC, RECT{rc.left, rc.top, rc.left + sizes.left, rc.bottom}, color);
    if (sizes.top > 0)
        CRenderEngine::DrawColor(hDC, RECT{rc.left, rc.top, rc.right, rc.top + sizes.top}, color);
    if (sizes.right > 0)
        CRenderEngine::DrawColor(hDC, RECT{rc.right - sizes.right, rc.top, rc.right, rc.bottom}, color);
    if (sizes.bottom > 0)
        CRenderEngine::DrawColor(hDC, RECT{rc.left, rc.bottom - sizes.bottom, rc.right, rc.bottom}, color);
}

LPCTSTR CListExUI::GetClass() const
{
    return L"ListExUI";
}

void* CListExUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ListEx") == 0)
        return this;
    return CListUI::GetInterface(name);
}

void CListExUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (!m_style.SetAttribute(name, value))
        CListUI::SetAttribute(name, value);
}

bool CListExUI::Add(DuiLib::CControlUI* control)
{
    // Goes through AddAt so that both ways of adding prepare the row, and just once.
    return AddAt(control, GetCount());
}

bool CListExUI::AddAt(DuiLib::CControlUI* control, int index)
{
    if (!PrepareItem(control))
        return false;
    return CListUI::AddAt(control, index);
}

bool CListExUI::PrepareItem(DuiLib::CControlUI* control)
{
    if (!control)
        return false;
    // The height is fixed at this moment; an itemheight set later does not reach rows already in
    // the list.
    control->SetFixedHeight(m_style.m_itemHeight);
    return true;
}
