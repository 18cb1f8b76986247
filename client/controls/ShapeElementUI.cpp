// The shape list item.
#include "client/controls/ShapeElementUI.h"

#include "platform/ui/UIRender.h"

#include <algorithm>
#include <cwchar>

using namespace DuiLib;

// Paints a list row with a shape placed inside it. SetAttribute records the kind, alignment and
// inside size, ShapeRect turns size and alignment into a rectangle, and DoPaint draws the row
// background, an optional image and then the shape.
LPCTSTR CShapeElementUI::GetClass() const
{
    return L"ShapeElementUI";
}

void* CShapeElementUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ShapeElement") == 0)
        return this;
    return CListLabelElementUI::GetInterface(name);
}

void CShapeElementUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // Names are searched for anywhere in the value; a value that holds none of them leaves the
    // earlier shape in place.
    if (wcscmp(name, L"insideshape") == 0) {
        // "solidrect" holds "rect", so the solid names are looked for first.
        if (wcsstr(value, L"solidrect"))
            m_shape = kShapeSolidRect;
        else if (wcsstr(value, L"rect"))
            m_shape = kShapeRect;
        else if (wcsstr(value, L"solidcircle"))
            m_shape = kShapeSolidCircle;
        else if (wcsstr(value, L"circle"))
            m_shape = kShapeCircle;
    } else if (wcscmp(name, L"shapealign") == 0) {
        static const wchar_t* const kAligns[] = {L"center", L"left", L"right", L"top", L"bottom"};
        // The index in kAligns is stored as the Align value, so both must keep the same order. The
        // first match wins: "topleft" gives left, because left is tried before top.
        for (int i = 0; i < 5; ++i) {
            if (wcsstr(value, kAligns[i])) {
                m_align = i;
                break;
            }
        }
    } else if (wcscmp(name, L"insideimage") == 0) {
        SetBkImage(value);
    } else if (wcscmp(name, L"insidewidth") == 0) {
        // Text that is not a number gives 0, which ShapeRect replaces with the item's width.
        m_insideSize.cx = static_cast<int>(wcstol(value, nullptr, 10));
    } else if (wcscmp(name, L"insideheight") == 0) {
        m_insideSize.cy = static_cast<int>(wcstol(value, nullptr, 10));
    } else {
        CListLabelElementUI::SetAttribute(name, value);
    }
}

RECT CShapeElementUI::ShapeRect()
{
    const RECT& item = m_rcItem;
    int iw = item.right - item.left;
    int ih = item.bottom - item.top;
    if (m_insideSize.cx == 0)
        m_insideSize.cx = iw;
    if (m_insideSize.cy == 0)
        m_insideSize.cy = ih;
    int w = m_insideSize.cx;
    int h = m_insideSize.cy;
    RECT rc = item;
    // A shape at least as wide as the item takes its full width. For an item from 100 to 200 and a
    // width of 40, centre gives 130 to 170 and right gives 160 to 200.
    if (w < iw) {
        switch (m_align) {
        case kAlignCenter:
            rc.left = item.left + (iw - w) / 2;
            rc.right = rc.left + w;
            break;
        case kAlignRight:
            rc.left = item.right - w;
            break;
        default: // left, top and bottom keep the left edge
            rc.right = item.left + w;
            break;
        }
    }
    if (h < ih) {
        switch (m_align) {
        case kAlignCenter:
            rc.top = item.top + (ih - h) / 2;
            rc.bottom = rc.top + h;
            break;
        case kAlignBottom:
            rc.top = item.bottom - h;
            break;
        default: // left, right and top keep the top edge
            rc.bottom = item.top + h;
            break;
        }
    }
    return rc;
}

void CShapeElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!ClipPaintRect(rcPaint))
        return;
    // The order matters: the image goes over the row background, and the shape over both.
    DrawItemBk(hDC, m_rcItem);
    if (!m_sBkImage.empty())
        DrawImage(hDC, m_sBkImage);
    RECT shape = ShapeRect();
    // Only the solid rectangle is drawn; the other shapes are accepted and show
    // the row background alone.
    if (m_shape == kShapeSolidRect && m_dwBackColor != 0)
        CRenderEngine::DrawColor(hDC, shape, m_dwBackColor);
}
