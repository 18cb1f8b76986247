// CEditUI: a one-line text field. While it has the focus a native line edit
// of the backend sits over it; typing sends "textchanged", Enter "return".
// SetText from code sends nothing.
#pragma once

#include "platform/ui/UILabel.h"

#include <memory>

namespace DuiLib {

class CEditUI : public CLabelUI
{
public:
    CEditUI();
    ~CEditUI() override;
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    void SetEnabled(bool enable = true) override;
    void SetText(const CDuiString& text) override;
    void SetMaxChar(UINT max);
    UINT GetMaxChar() const;
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    void SetPasswordMode(bool password);
    bool IsPasswordMode() const;
    void SetPasswordChar(wchar_t ch);
    wchar_t GetPasswordChar() const;
    void SetNumberOnly(bool numberOnly);
    bool IsNumberOnly() const;
    void SetNativeEditBkColor(DWORD color);
    // Selects characters [start, end) in the native edit; end -1: to the end.
    void SetSel(long start, long end);

    void SetPos(RECT rc, bool needInvalidate = true) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    SIZE EstimateSize(SIZE available) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    void ShowNativeEdit(bool show);

    UINT m_uMaxChar = 255;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bNumberOnly = false;
    wchar_t m_cPasswordChar = L'*';
    DWORD m_dwEditbkColor = 0xFFFFFFFF;
    UINT m_uButtonState = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;

private:
    struct Native;
    std::unique_ptr<Native> m_native;
};

} // namespace DuiLib
