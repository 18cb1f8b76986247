// CLoginWnd: the login status window: a status text with a dot animation
// until the room is joined or a failure is shown; its close button ends the
// client.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <string>

class CLoginWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoLoginWnd__";

    explicit CLoginWnd(HWND mainWnd) : m_mainWnd(mainWnd) {}

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override;

    // Shows the dots (cycling through 0 to 6) or hides them.
    void StepAnimation(bool show);
    // Restarts the dots from none with keepDots, else hides them.
    void SetStatusText(const std::wstring& text, bool keepDots);

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"LoginWnd.xml"; }
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

private:
    static constexpr UINT_PTR kTimerDots = 1;
    HWND m_mainWnd;
    uint16_t m_dots = 0;
};
