// Clickable controls: CButtonUI ("click"), COptionUI (groups,
// "selectchanged") and CCheckBoxUI.
#pragma once

#include "platform/ui/UILabel.h"

namespace DuiLib {

// Declares a chain of clickable controls in which each class builds on the one before: a push
// button on top of the label, an option that adds a selected flag and a group name, and a check
// box on top of the option. The button keeps its interaction state in m_uButtonState, next to the
// pictures and colours it can be drawn with. A change of selection is requested through Selected,
// which is virtual so that a derived control can extend it.
class CButtonUI : public CLabelUI
{
public:
    CButtonUI();
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    bool Activate() override;
    void SetEnabled(bool enable = true) override;
    void DoEvent(TEventUI& event) override;

    CDuiString GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(const CDuiString& image);
    CDuiString GetHotImage() const { return m_sHotImage; }
    void SetHotImage(const CDuiString& image);
    CDuiString GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(const CDuiString& image);
    CDuiString GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(const CDuiString& image);
    CDuiString GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(const CDuiString& image);
    // This setter and the two after it store the colour without asking for a repaint, so a control
    // already on screen shows the change at its next paint.
    void SetHotTextColor(DWORD color) { m_dwHotTextColor = color; }
    void SetPushedTextColor(DWORD color) { m_dwPushedTextColor = color; }
    void SetFocusedTextColor(DWORD color) { m_dwFocusedTextColor = color; }
    UINT GetButtonState() const { return m_uButtonState; }

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    UINT m_uButtonState = 0;
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwPushedTextColor = 0;
    DWORD m_dwFocusedTextColor = 0;
    DWORD m_dwHotBkColor = 0;
    DWORD m_dwPushedBkColor = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sHotForeImage;
    CDuiString m_sPushedImage;
    CDuiString m_sPushedForeImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

// Default arguments come from the static type at the call, so an override of Selected must declare
// the same default for triggerEvent, or calls through a base pointer will differ from direct ones.
class COptionUI : public CButtonUI
{
public:
    ~COptionUI() override;
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;

    bool Activate() override;
    CDuiString GetGroup() const { return m_sGroupName; }
    void SetGroup(const CDuiString& group);
    bool IsSelected() const { return m_bSelected; }
    // Selecting one option of a group unselects the others. "selectchanged"
    // goes out only with triggerEvent, which user clicks always pass.
    virtual void Selected(bool selected, bool triggerEvent = true);

    // The picture setters ask for a repaint through Invalidate, whereas the two colour setters
    // below just store their value.
    void SetSelectedImage(const CDuiString& image) { m_sSelectedImage = image; Invalidate(); }
    void SetSelectedHotImage(const CDuiString& image) { m_sSelectedHotImage = image; Invalidate(); }
    void SetSelectedTextColor(DWORD color) { m_dwSelectedTextColor = color; }
    void SetSelectedBkColor(DWORD color) { m_dwSelectedBkColor = color; }

    SIZE EstimateSize(SIZE available) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    bool m_bSelected = false;
    CDuiString m_sGroupName;
    DWORD m_dwSelectedBkColor = 0;
    DWORD m_dwSelectedTextColor = 0;
    CDuiString m_sSelectedImage;
    CDuiString m_sSelectedHotImage;
    CDuiString m_sForeImage;
};

// Adds no fields, so what it knows about being checked has to come from the state COptionUI keeps.
class CCheckBoxUI : public COptionUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetCheck(bool check, bool triggerEvent = true);
    bool GetCheck() const;
};

} // namespace DuiLib
