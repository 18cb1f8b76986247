// COptionMenu: the main window's option menu (settings, chat records, quit,
// about); a choice is posted to the owner as WM_CLASSROOM_OPTION_MENU.
#pragma once

#include "client/controls/BubbleMenu.h"

class COptionMenu : public CBubbleMenu
{
public:
    static constexpr const wchar_t* kClassName = L"__KROptionMenu__";

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The code a button posts: 1 settings, 2 chat records, 3 quit, 4 about;
    // 0 for any other control.
    static WPARAM CodeFor(const wchar_t* buttonName);

protected:
    DuiLib::CDuiString GetSkinFile() override { return L"OptionMenu.xml"; }
};
