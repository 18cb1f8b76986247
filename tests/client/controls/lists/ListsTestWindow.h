// A window built from an inline skin whose own tags come from the list
// controls' factory; it records every notification it receives.
#pragma once

#include "UiTestSupport.h"
#include "client/controls/ListsControls.h"

#include <string>
#include <vector>

namespace liststest {

class SkinWindow : public DuiLib::WindowImplBase
{
public:
    explicit SkinWindow(std::wstring skin) : m_skin(std::move(skin)) {}
    LPCTSTR GetWindowClassName() const override { return L"__KiravoListsTest__"; }
    void Notify(DuiLib::TNotifyUI& msg) override
    {
        if (msg.sType == L"setfocus" || msg.sType == L"killfocus" || msg.sType == L"windowinit" || !msg.pSender)
            return;
        notes.push_back(msg.sType + L":" + msg.pSender->GetName() + L":" + std::to_wstring(msg.wParam));
        params.push_back(msg.lParam);
    }
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    std::vector<std::wstring> notes;
    std::vector<LPARAM> params;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return m_skin; }
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override { return CreateListsControl(className); }

private:
    std::wstring m_skin;
};

// Creates and shows the window; fails the test when it cannot.
inline HWND Open(SkinWindow& wnd)
{
    uitest::UseSourceSkins();
    HWND hwnd = wnd.Create(nullptr, L"lists", WS_VISIBLE, 0);
    if (hwnd)
        UpdateWindow(hwnd);
    return hwnd;
}

inline void MoveTo(HWND hwnd, POINT pt)
{
    platform::ui::InjectMouse(hwnd, 3, false, pt.x, pt.y);
}

inline void ClickAt(HWND hwnd, POINT pt, bool right = false)
{
    platform::ui::InjectMouse(hwnd, 3, false, pt.x, pt.y);
    platform::ui::InjectMouse(hwnd, 0, right, pt.x, pt.y);
    platform::ui::InjectMouse(hwnd, 1, right, pt.x, pt.y);
}

} // namespace liststest
