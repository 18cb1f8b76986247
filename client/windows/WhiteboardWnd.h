// CWhiteboardWnd: the main window's "WhiteboardLive", four drawing boards
// with a tab each, one shown at a time. Finished strokes go to the main
// window; a board's drawing is rebuilt from the annotation store.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <cstdint>

class CPaintControlUI;
namespace DuiLib {
class COptionUI;
class CTabLayoutUI;
}

class CWhiteboardWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoWhiteboardWnd__";

    CWhiteboardWnd();
    ~CWhiteboardWnd() override;

    // A hidden child window (style 0x56000000) of the main window.
    HWND CreateWhiteboardWindow(HWND parent, LPCTSTR name);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    int GetVisibleTabs() const { return m_visibleTabs; }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"WhiteboardWnd.xml"; }
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    // Shows and selects the next tab; the button goes once four show.
    void AddTab();
    // Board n (1 to 4): its tab is selected, the next hidden one shown first.
    void SelectBoard(int n);
    void OnTabSelected(DuiLib::CControlUI* sender);
    // Board 1 to 4 of the whiteboard (document 0) drawn afresh from the store.
    void ReloadBoard(uint64_t docId, int board);
    // Drawing on or off on every board; a stroke cut short is kept and sent.
    void SetDrawEnabled(bool on);
    void OnStroke(DuiLib::TNotifyUI& msg);

    DuiLib::COptionUI* Tab(int n);
    CPaintControlUI* Board(int n);
    DuiLib::CTabLayoutUI* Boards();

    int m_visibleTabs = 1;
};
