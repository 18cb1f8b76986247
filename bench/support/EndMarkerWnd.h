// A hidden window that tells a benchmark's loop when a feeding thread is
// through: the thread posts kMsgDone behind its last message, so `done` is
// set once everything before it has been handled.
#pragma once

#include "platform/ui/WindowWnd.h"

namespace benchsupport {

class CEndMarkerWnd : public CWindowWnd
{
public:
    static constexpr UINT kMsgDone = WM_USER + 300;

    LPCTSTR GetWindowClassName() const override { return L"__KiravoBenchEnd__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kMsgDone) {
            done = true;
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    bool done = false;
};

} // namespace benchsupport
