// CHintEditUI: an edit box that shows a hint while it is empty and unfocused.
#pragma once

#include "platform/ui/UIEdit.h"

#include <string>

class CHintEditUI : public DuiLib::CEditUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(HDC hDC) override;

    std::wstring GetHintText() const { return m_hintText; }
    void SetHintText(const std::wstring& hint);
    DWORD GetHintTextColor() const { return m_dwHintColor; }

private:
    std::wstring m_hintText;
    DWORD m_dwHintColor = 0; // 0: the manager's disabled colour
};
