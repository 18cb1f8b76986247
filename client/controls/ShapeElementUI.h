// CShapeElementUI: a list item that shows a shape instead of text (the colour
// swatches and pen sizes of the pickers).
#pragma once

#include "platform/ui/UIList.h"

class CShapeElementUI : public DuiLib::CListLabelElementUI
{
public:
    enum Shape { kShapeNone = 0, kShapeRect = 1, kShapeSolidRect = 2, kShapeCircle = 3, kShapeSolidCircle = 4 };
    enum Align { kAlignCenter = 0, kAlignLeft = 1, kAlignRight = 2, kAlignTop = 3, kAlignBottom = 4 };

    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

    int GetShape() const { return m_shape; }
    int GetAlign() const { return m_align; }
    SIZE GetInsideSize() const { return m_insideSize; }
    // Where the shape goes in the item's rectangle (fills in a zero inside size).
    RECT ShapeRect();

private:
    int m_shape = kShapeNone;
    int m_align = kAlignCenter;
    SIZE m_insideSize; // 0: the item's
};
