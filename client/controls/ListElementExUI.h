// CListElementExUI: a label row of CListExUI that paints the list's border
// around itself in the colour of its state.
#pragma once

#include "platform/ui/UIList.h"

class CListElementExUI : public DuiLib::CListLabelElementUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
};
