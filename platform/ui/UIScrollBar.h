// CScrollBarUI: the scroll bar of a container: a track with a thumb to drag,
// page steps on the track, line steps with the wheel.
#pragma once

#include "platform/ui/UIControl.h"

namespace DuiLib {

class CContainerUI;

class CScrollBarUI : public CControlUI
{
public:
    CScrollBarUI();
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;

    CContainerUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CContainerUI* owner) { m_pOwner = owner; }
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool horizontal = true);
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int range);
    int GetScrollPos() const { return m_nScrollPos; }
    // Moves the thumb and scrolls the owner.
    void SetScrollPos(int pos);
    int GetLineSize() const { return m_nLineSize; }
    void SetLineSize(int size) { m_nLineSize = size > 0 ? size : 8; }
    RECT GetThumbRect() const;

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintStatusImage(HDC hDC) override;

private:
    CContainerUI* m_pOwner = nullptr;
    bool m_bHorizontal = false;
    int m_nRange = 100;
    int m_nScrollPos = 0;
    int m_nLineSize = 8;
    bool m_bDragging = false;
    int m_nDragStart = 0;
    int m_nDragPos = 0;
    DWORD m_dwThumbColor = 0xFFB4B9C0;
    DWORD m_dwThumbHotColor = 0xFF8F959E;
};

} // namespace DuiLib
