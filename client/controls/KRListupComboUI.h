// CKRListupComboUI: a combo box for the bottom of a window: its list opens
// above the box and falls back below it only when the screen has no room
// above. CKRListUpComboWnd is that list's popup window.
#pragma once

#include "platform/ui/UICombo.h"

class CKRListupComboUI;

class CKRListUpComboWnd : public DuiLib::CComboWnd
{
public:
    CKRListUpComboWnd(CKRListupComboUI* owner, int oldSel) : m_pOwner(owner), m_iOldSel(oldSel) {}
    LPCTSTR GetWindowClassName() const override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hwnd) override;

private:
    // Scrolls the list so that the box's selected item shows.
    void EnsureSelectionVisible();

    CKRListupComboUI* m_pOwner;
    int m_iOldSel;
};

class CKRListupComboUI : public DuiLib::CComboUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    bool Activate() override;
    void DoEvent(DuiLib::TEventUI& event) override;
    // The box shows no text of its own; the skin shows it by images.
    void PaintText(HDC hDC) override;

    // Where the list opens, in screen coordinates: `box` is the box in its
    // window's coordinates, `origin` that window's client origin on the
    // screen, `itemsHeight` what the visible items need, `workArea` the work
    // area of the box's screen. `below` tells whether it fell back below;
    // where neither side has room, the list takes the roomier one, cut to it.
    static RECT PlaceDropRect(const RECT& box, SIZE dropBox, int itemsHeight, POINT origin, const RECT& workArea,
                              bool* below = nullptr);

private:
    int SelectableFrom(int start, int step) const;
};
