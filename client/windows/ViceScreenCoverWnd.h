// CViceScreenCoverWnd: the cover of the main window's vice screen. While the
// mouse is over it a dark bar shows two text buttons: swap the screens
// (UI_SWAP_SCREEN) and close the camera (UI_CLOSE_VIDEO), posted to the parent.
#pragma once

#include "client/windows/TransparentCoverWnd.h"

class CViceScreenCoverWnd : public CTransparentCoverWnd
{
public:
    CViceScreenCoverWnd();

    LPCTSTR GetWindowClassName() const override { return L"__KiravoSmallScreenCoverWnd__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool ComposeImage() override;

    // The first box is the swap text, the second the close text.
    const RECT& GetSwapRect() const { return m_hitFirst; }
    const RECT& GetCloseRect() const { return m_hitSecond; }

private:
    bool m_fontReady = false;
};
