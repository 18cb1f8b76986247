// CShareScreenWnd: the presenter's screen-share frame, a top-level window
// whose inside is transparent: what lies under it is what the room sees. It
// shows the time on air, the class count-down and the captured size, and
// holds the floating chat window while the share is on. Closing it ends the
// share (UI_SCREENSHARE_END to the main window).
#pragma once

#include "platform/ui/WindowImplBase.h"

class CShareScreenWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoScreenWnd__";
    // Captured area: the window less these margins.
    static constexpr int kMarginLeft = 5;
    static constexpr int kMarginTop = 27;
    static constexpr int kMarginRight = 5;
    static constexpr int kMarginBottom = 5;

    CShareScreenWnd();
    ~CShareScreenWnd() override;

    // Made without owner (style 0x94000000, topmost) and hidden at once.
    HWND CreateShareScreenWindow();

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object
};
