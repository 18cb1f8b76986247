// CCpBtnWnd: the small tab that shows and hides the control panel; each click
// asks the main window to toggle it and flips the tab's arrow.
#pragma once

#include "platform/ui/WindowImplBase.h"

class CCpBtnWnd : public DuiLib::WindowImplBase
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoCpBtnWnd__"; }
    void OnFinalMessage(HWND hwnd) override; // deletes the object

    bool IsPanelShown() const { return m_shown; }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"CpBtnWnd.xml"; }
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    HWND m_parent = nullptr; // found on the first click
    bool m_shown = true;
};
