// CBubbleMenu: the base of the client's popup menus: a skinned top-most
// window placed under an anchor of its owner, painted with black as its
// transparent colour key, that closes as soon as it loses the focus.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <memory>

class CBubbleMenu : public DuiLib::WindowImplBase
{
public:
    // Makes the menu's window owned by `owner` and places it centred below
    // `anchor` (relative to the owner's window rectangle). The menu deletes
    // itself when its window goes; a menu whose window cannot be made is
    // deleted here and null is answered.
    static HWND Popup(POINT anchor, std::unique_ptr<CBubbleMenu> menu, HWND owner);
    // Where a menu of `size` starts: centred on the anchor but never left of
    // the owner's left edge, its top on the anchor.
    static POINT PopupOrigin(POINT anchor, SIZE size, const RECT& ownerRect);

    static constexpr DWORD kStyle = 0x94000000;   // popup, visible, clip siblings
    static constexpr DWORD kExStyle = 0x00020008; // static edge, top-most

    void OnFinalMessage(HWND hwnd) override;
    ~CBubbleMenu() override;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    void InitWindow() override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT OnKillFocus(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // Black pixels of the skin become transparent.
    void MakeLayered();
    // The window the menu reports to (set by Popup).
    HWND GetOwner() const { return m_owner; }

private:
    HWND m_owner = nullptr;
};
