// COptionMenu: its four choices.
#include "client/windows/OptionMenu.h"

#include "client/windows/WindowMessages.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

// Maps a click on one of four named buttons to a code for the menu's owner: Notify passes the
// sender's name to CodeFor, drops the click when it returns 0 (unknown or null name), and
// otherwise posts the code before closing the menu.
WPARAM COptionMenu::CodeFor(const wchar_t* buttonName)
{
    static const struct
    {
        const wchar_t* button;
        WPARAM code;
    } kCodes[] = {{L"SettingBtn", 1}, {L"ChatRecordBtn", 2}, {L"QuitBtn", 3}, {L"AboutBtn", 4}};
    for (const auto& c : kCodes)
        if (buttonName && wcscmp(buttonName, c.button) == 0)
            return c.code;
    return 0;
}

void COptionMenu::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType != L"click" || !msg.pSender)
        return;
    const std::wstring name = msg.pSender->GetName();
    const WPARAM code = CodeFor(name.c_str());
    if (code == 0)
        return;
    PostMessageW(GetOwner(), WM_CLASSROOM_OPTION_MENU, code, 0);
    Close(1);
}
