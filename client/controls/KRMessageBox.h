// The skinned message box: ShowMessageBox takes the arguments of the Windows
// message box and answers its button codes, 8 for the close button and 0
// when the box is closed otherwise or cannot be made.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <string>

class CKRMBIcon;
class CKRMBText;
namespace DuiLib {
class CLabelUI;
class CTabLayoutUI;
class CVerticalLayoutUI;
}

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// The message that starts the caption flash: lParam MAKELPARAM(period ms, toggles).
constexpr UINT WM_KRMB_FLASH = WM_USER + 2;
constexpr UINT_PTR kFlashTimerId = 1025;

class CKRMessageBox : public DuiLib::WindowImplBase
{
public:
    CKRMessageBox(HWND owner, std::wstring text, std::wstring caption, UINT type);

    LPCTSTR GetWindowClassName() const override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;

    // Shows the box with its owner disabled until it closes; answers the result.
    int RunModal();
    int GetResult() const { return m_result; }
    HWND GetOwnerWindow() const { return m_owner; }

protected:
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

private:
    void AdjustSize();
    // Puts the text into a scrolling area `height` high beside a scroll bar,
    // rewrapped when text and bar would be wider than `maxWidth`.
    void ScrollText(int height, int maxWidth);
    // Moves the box back onto its screen's work area where it sticks out.
    void KeepOnScreen();

    HWND m_owner;
    std::wstring m_text;
    std::wstring m_caption;
    UINT m_type;
    DuiLib::CLabelUI* m_captionTitle = nullptr;
    CKRMBText* m_messageText = nullptr;
    DuiLib::CVerticalLayoutUI* m_textScroll = nullptr; // only for a text too tall for the box
    CKRMBIcon* m_messageIcon = nullptr;
    DuiLib::CTabLayoutUI* m_btnTab = nullptr;
    DuiLib::CTabLayoutUI* m_captionBkTab = nullptr;
    int m_flashCount = 0;
    int m_result = 0;
};
