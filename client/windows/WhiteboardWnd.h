// CWhiteboardWnd: the main window's "WhiteboardLive", four drawing boards
// with a tab each, one shown at a time. Finished strokes go to the main
// window; a board's drawing is rebuilt from the annotation store.
#pragma once

#include "platform/ui/WindowImplBase.h"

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
};
