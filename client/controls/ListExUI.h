// CListExUI: a list whose rows all take one height and get a border whose
// colour follows the row's state; ItemBorderStyle is that height and border,
// shared with the roster.
#pragma once

#include "platform/ui/UIList.h"

// Row height and border settings read from the skin ("itemheight",
// "itembordercolor", "itemhotbordercolor", "itemselectedbordercolor",
// "itembordersize"). Colour 0 paints no border.
struct ItemBorderStyle
{
    int m_itemHeight = 0;
    DWORD m_color = 0;
    DWORD m_hotColor = 0;
    DWORD m_selectedColor = 0;
    int m_size = 0;          // all four sides while >= 1
    RECT m_sizes;            // left, top, right, bottom while m_size < 1

    // False when the name is none of the five attributes.
    bool SetAttribute(LPCTSTR name, LPCTSTR value);
    // Four strips along the row's edges in the colour of its state.
    void Paint(HDC hDC, const RECT& rcItem, bool hot, bool selected) const;
};

class CListExUI : public DuiLib::CListUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

    // Both prepare the item first; a refused item is not added (false) and
    // stays the caller's.
    bool Add(DuiLib::CControlUI* control) override;
    bool AddAt(DuiLib::CControlUI* control, int index) override;

    const ItemBorderStyle& GetItemStyle() const { return m_style; }

protected:
    // Gives the item the row height; a null item is refused.
    virtual bool PrepareItem(DuiLib::CControlUI* control);

private:
    ItemBorderStyle m_style;
};
