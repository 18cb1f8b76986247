// CTextFlashBtnUI: a button whose text flashes between two colours for about
// ten seconds to draw the eye.
#pragma once

#include "platform/ui/UIButton.h"

class CTextFlashBtnUI : public DuiLib::CButtonUI
{
public:
    static constexpr UINT kFlashTimer = 100;
    static constexpr UINT kFlashElapse = 500;
    static constexpr int kFlashTicks = 20;

    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void PaintText(HDC hDC) override;

    void StartFlash();
    void StopFlash();
    bool IsFlashing() const { return m_bFlashing; }
    int GetTicksLeft() const { return m_ticksLeft; }
    // The colour the text is drawn in now.
    DWORD CurrentTextColor() const;

private:
    void EndFlash();

    bool m_bFlashing = false;
    int m_ticksLeft = 0;
    DWORD m_dwFlashColor1 = 0;
    DWORD m_dwFlashColor2 = 0;
};
