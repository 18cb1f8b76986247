// CPreviewCoverWnd: the cover of a thumbnail (a document or camera window in
// thumbnail mode): a border, a select box and, while the mouse is over it, a
// close box. Clicks go to the notification window as UI_ITEM_SELECT and
// UI_ITEM_CLOSE.
#pragma once

#include "client/windows/TransparentCoverWnd.h"

class CPreviewCoverWnd : public CTransparentCoverWnd
{
public:
    CPreviewCoverWnd();

    LPCTSTR GetWindowClassName() const override { return L"__KiravoPreviewCoverWnd__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool ComposeImage() override;

    // Nothing while locked; a change is redrawn. Selecting posts
    // UI_ITEM_SELECT (1) to the notification window unless silent.
    void SetSelected(bool selected, bool silent);
    // The owner locks the cover while its document uploads (no select box, no
    // selection); Redraw shows the change.
    void SetLocked(bool locked);
    // The first box is the select box, the second the close box.
    const RECT& GetSelectRect() const { return m_hitFirst; }
    const RECT& GetCloseRect() const { return m_hitSecond; }

protected:
    // A selected cover does not light its select box.
    bool FirstBoxLights() const override { return !(m_state & kSelected); }

private:
    void OnLButtonUp(LPARAM point);
};
