// Range controls: CProgressUI (a fore image or colour over a range) and
// CSliderUI (drag with the mouse; "valuechanged" on release, never for SetValue).
#pragma once

#include "platform/ui/UILabel.h"

namespace DuiLib {

class CProgressUI : public CLabelUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool horizontal = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int min);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int max);
    int GetValue() const { return m_nValue; }
    virtual void SetValue(int value);
    void SetForeImage(const CDuiString& image);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    // The filled part of the control for the current value.
    RECT FilledRect() const;

    bool m_bHorizontal = true;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
    DWORD m_dwForeColor = 0;
    CDuiString m_sForeImage;
};

class CSliderUI : public CProgressUI
{
public:
    CSliderUI();
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    void SetChangeStep(int step) { m_nStep = step; }
    int GetChangeStep() const { return m_nStep; }
    RECT GetThumbRect() const;

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    int ValueAt(const POINT& pt) const;

    SIZE m_szThumb{10, 10};
    int m_nStep = 1;
    UINT m_uButtonState = 0;
    CDuiString m_sThumbImage;
    CDuiString m_sThumbHotImage;
    CDuiString m_sThumbPushedImage;
};

} // namespace DuiLib
