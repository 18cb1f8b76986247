// CEmotionWnd: the popup grid of emoticons of a chat box. It hands the chosen
// emoticon to its owner, animates the one under the cursor, and is the name
// table that turns emoticon codes of received text back into images.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <string>

class CEmotionListUI;

class CEmotionWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoEmotionWnd__";
    static constexpr UINT_PTR kTimerHover = 3;
    static constexpr int kHoverStepMs = 20;

    // owner: the chat box's window; it gets the picker's messages.
    explicit CEmotionWnd(HWND owner);
    ~CEmotionWnd() override;

    // Made hidden as a popup "EmotionWnd" (style 0x96C80000).
    HWND CreateEmotionWindow();

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    // The image of the emoticon last chosen; empty without a grid.
    std::wstring GetSelectedPath() const;
    // The image of an emoticon key ("\" and the GIF's name up to its first
    // dot); empty when none has that key or there is no grid.
    std::wstring GetPathByName(const std::wstring& key) const;
    CEmotionListUI* GetEmotionList() const { return m_list; }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"EmotionWnd.xml"; }
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void OnKillFocus();

private:
    HWND m_owner;
    CEmotionListUI* m_list = nullptr;
};
