// Text controls: CLabelUI (one styled line by default) and CTextUI (wrapping).
#pragma once

#include "platform/ui/UIControl.h"

namespace DuiLib {

// Adds styled text to CControlUI: setters and attributes fill the protected fields, sizing and
// painting read them, and subclasses such as CTextUI start from other values.
class CLabelUI : public CControlUI
{
public:
    CLabelUI();
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;

    void SetTextStyle(UINT style);
    UINT GetTextStyle() const;
    void SetTextColor(DWORD color);
    DWORD GetTextColor() const;
    void SetDisabledTextColor(DWORD color);
    DWORD GetDisabledTextColor() const;
    void SetFont(int index);
    int GetFont() const;
    RECT GetTextPadding() const;
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool show = true) { m_bShowHtml = show; }

    SIZE EstimateSize(SIZE available) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(HDC hDC) override;

protected:
    // 0 stands for not set; PaintText then takes the manager's default, and does the same for the
    // disabled colour.
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    // DT_LEFT is 0 and needs no bit here, so the text is left-aligned.
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding;
    bool m_bShowHtml = false;
    // Works only without a fixed width; EstimateSize then measures the text.
    bool m_bAutoCalcWidth = false;
};

class CTextUI : public CLabelUI
{
public:
    CTextUI();
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;
    void DoEvent(TEventUI& event) override;
};

} // namespace DuiLib
