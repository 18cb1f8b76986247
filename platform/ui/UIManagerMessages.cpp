// CPaintManagerUI's window messages: layout before painting, mouse and keys
// turned into control events, control timers and queued notifications.
#include "platform/ui/UIManager.h"

#include "platform/Sync.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIManagerImpl.h"
#include "platform/ui/WindowApi.h"

#include <cstdint>
#include <vector>

namespace DuiLib {

// Offers a window message to the filters first, then runs one switch that turns it into layout,
// painting, control events or notifications. The mouse cases find the control under the pointer
// and send it a TEventUI; a press stores that control as the clicked one, and moves and the
// release go to it until the button comes up. Pending layout is applied before painting, on show
// and before a press is hit-tested, so that places are current. Moves, presses and keys return
// false even after an event was delivered, while a true answer comes with a filled result.
bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    Impl& d = *m_impl;
    if (!d.hwnd)
        return false;
    // Walks a copy, so a filter may add or remove filters while it runs. The first one that
    // reports the message handled ends it with its own result.
    for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(d.filters)) {
        bool handled = false;
        LRESULT r = f->MessageHandler(msg, wParam, lParam, handled);
        if (handled) {
            result = r;
            return true;
        }
    }

    auto layout = [&]() {
        if (!d.root)
            return;
        // A full layout covers the partial requests, so they are dropped with it. The flag is
        // cleared before SetPos, so a request made during the layout is kept for the next one.
        if (d.updateNeeded || d.root->IsUpdateNeeded()) {
            d.updateNeeded = false;
            d.updateWithin.clear();
            RECT client;
            ::GetClientRect(d.hwnd, &client);
            d.root->SetPos(client, false);
        } else if (!d.updateWithin.empty()) {
            std::vector<CControlUI*> within;
            // Swapping empties the member first, so requests made while these controls are laid
            // out are collected for the next pass instead of growing the vector being walked.
            within.swap(d.updateWithin);
            for (CControlUI* c : within) {
                // Still in this window's tree, shown, and not laid out since.
                bool shown = c->IsVisible();
                CControlUI* top = c;
                while (shown && top->GetParent()) {
                    top = top->GetParent();
                    shown = top->IsVisible();
                }
                // Asked this late because laying out an earlier entry may already have covered
                // this control. SetPos gets the control's own rectangle, so its place stays the
                // same.
                if (shown && top == d.root.get() && c->IsUpdateNeeded())
                    c->SetPos(c->GetPos(), false);
            }
        }
        if (d.firstLayout) {
            // Cleared before the notification, so a handler that leads back into layout does not
            // send windowinit twice.
            d.firstLayout = false;
            SendNotify(d.root.get(), L"windowinit");
            // Handlers of windowinit may have changed controls or the root itself, so a layout
            // they asked for runs at once and the first paint already shows it.
            if (d.updateNeeded && d.root) {
                d.updateNeeded = false;
                RECT client;
                ::GetClientRect(d.hwnd, &client);
                d.root->SetPos(client, false);
            }
        }
    };

    // ptMouse comes from the stored client position, not from lParam, so d.mouse has to be set
    // before this is called.
    auto mouseEvent = [&](CControlUI* target, int type, WPARAM w) {
        TEventUI event;
        event.Type = type;
        event.pSender = target;
        event.wParam = w;
        event.lParam = lParam;
        event.ptMouse = d.mouse;
        event.wKeyState = static_cast<WORD>(w);
        event.dwTimestamp = GetTickCount();
        target->Event(event);
    };

    switch (msg) {
    case kMsgAsyncNotify: {
        d.asyncPosted = false;
        while (!d.asyncNotify.empty()) {
            // Copied and popped before sending, because a handler may queue more notifications,
            // which this same loop then delivers, or clear the queue.
            TNotifyUI n = d.asyncNotify.front();
            d.asyncNotify.pop_front();
            SendNotify(n, false);
        }
        result = 0;
        return true;
    }
    case kMsgLayoutBeforePaint:
        layout();
        return false;
    case WM_SHOWWINDOW:
        if (wParam)
            layout();
        return false;
    case WM_PAINT: {
        layout();
        HDC hDC = reinterpret_cast<HDC>(wParam);
        auto* rcPaint = reinterpret_cast<const RECT*>(lParam);
        if (d.root && hDC && rcPaint)
            d.root->DoPaint(hDC, *rcPaint);
        result = 0;
        return true;
    }
    // Only marks the tree. The client size is read when the layout runs, so several size messages
    // in a row cost one layout.
    case WM_SIZE:
        if (d.root) {
            d.root->NeedUpdate();
            d.updateNeeded = true;
        }
        return false;
    case WM_TIMER:
        // Maps the window-wide timer id in wParam back to the control and its own local id. The
        // copy lets the handler set or kill timers.
        for (const ControlTimer& t : std::vector<ControlTimer>(d.timers)) {
            if (t.windowId == wParam) {
                TEventUI event;
                event.Type = UIEVENT_TIMER;
                event.pSender = t.control;
                event.wParam = t.localId;
                event.dwTimestamp = GetTickCount();
                t.control->Event(event);
                result = 0;
                return true;
            }
        }
        return false;
    case WM_MOUSEMOVE: {
        d.mouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* hit = FindControl(d.mouse);
        if (hit != d.hover) {
            CControlUI* old = d.hover;
            // Stored before the events go out, so a leave handler that changes the hovered control
            // is noticed by the check ahead of the enter event.
            d.hover = hit;
            if (old)
                mouseEvent(old, UIEVENT_MOUSELEAVE, wParam);
            if (hit && d.hover == hit)
                mouseEvent(hit, UIEVENT_MOUSEENTER, wParam);
        }
        // While the left button is held, the pressed control gets the moves even when the mouse is
        // outside it, which lets a slider follow a drag.
        if (d.click)
            mouseEvent(d.click, UIEVENT_MOUSEMOVE, wParam);
        else if (d.hover)
            mouseEvent(d.hover, UIEVENT_MOUSEMOVE, wParam);
        return false;
    }
    case WM_SETCURSOR: {
        if (LOWORD(static_cast<uintptr_t>(lParam)) != HTCLIENT)
            return false;
        if (d.captured) {
            result = TRUE; // a drag keeps the cursor it started with
            return true;
        }
        CControlUI* hit = FindControl(d.mouse);
        if (!hit || !(hit->GetControlFlags() & UIFLAG_SETCURSOR))
            return false;
        TEventUI event;
        event.Type = UIEVENT_SETCURSOR;
        event.pSender = hit;
        event.ptMouse = d.mouse;
        event.wParam = wParam;
        event.lParam = lParam;
        event.dwTimestamp = GetTickCount();
        hit->Event(event);
        result = TRUE;
        return true;
    }
    case WM_MOUSEHOVER: {
        // The mouse rests: the control under it says what it is.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* hit = FindControl(pt);
        if (!hit || d.click)
            return false;
        platform::ui::ShowToolTip(d.hwnd, pt, hit->GetPos(), hit->GetToolTip());
        return false;
    }
    case WM_MOUSELEAVE:
        if (CControlUI* old = d.hover) {
            // Cleared first, so the control no longer counts as hovered while it handles the
            // event, which carries the last known mouse position.
            d.hover = nullptr;
            mouseEvent(old, UIEVENT_MOUSELEAVE, wParam);
        }
        return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        d.mouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Without this the press could be matched against places that are out of date.
        layout();
        CControlUI* hit = FindControl(d.mouse);
        if (!hit || hit->GetManager() != this)
            return false;
        // Has to be set before SetFocus, since the check after it detects a removed control by
        // this pointer having changed.
        d.click = hit;
        if (!hit->IsFocused())
            hit->SetFocus();
        if (d.click != hit)
            return false; // focus handling removed the control
        SetCapture();
        mouseEvent(hit, msg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, wParam);
        return false;
    }
    case WM_LBUTTONUP: {
        d.mouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ReleaseCapture();
        CControlUI* target = d.click;
        d.click = nullptr;
        if (target)
            mouseEvent(target, UIEVENT_BUTTONUP, wParam);
        return false;
    }
    case WM_RBUTTONDOWN: {
        d.mouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* hit = FindControl(d.mouse);
        if (!hit || hit->GetManager() != this)
            return false;
        hit->SetFocus();
        mouseEvent(hit, UIEVENT_RBUTTONDOWN, wParam);
        return false;
    }
    case WM_RBUTTONUP: {
        d.mouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* hit = FindControl(d.mouse);
        // The release is hit-tested on its own, so the menu event goes to the control under the
        // mouse now, not to the one pressed.
        if (hit && hit->GetManager() == this)
            mouseEvent(hit, UIEVENT_CONTEXTMENU, wParam);
        return false;
    }
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so the point
        // is converted before the hit test.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(d.hwnd, &pt);
        d.mouse = pt;
        CControlUI* hit = FindControl(pt);
        if (!hit)
            return false;
        // The high word is signed: 0xFF88 reads as -120, so the event gets 1 for down. An upward
        // turn gives 0, and the distance is not passed on.
        auto delta = static_cast<int16_t>(HIWORD(wParam));
        TEventUI event;
        event.Type = UIEVENT_SCROLLWHEEL;
        event.pSender = hit;
        event.wParam = MAKELPARAM(delta < 0 ? 1 : 0, 0);
        event.lParam = lParam;
        event.ptMouse = pt;
        event.dwTimestamp = GetTickCount();
        hit->Event(event);
        return false;
    }
    case WM_KEYDOWN:
    case WM_CHAR: {
        if (!d.focus)
            return false;
        TEventUI event;
        event.Type = msg == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_CHAR;
        event.pSender = d.focus;
        // A virtual-key code for WM_KEYDOWN, but a character for WM_CHAR.
        event.chKey = static_cast<wchar_t>(wParam);
        event.wParam = wParam;
        event.lParam = lParam;
        event.dwTimestamp = GetTickCount();
        d.focus->Event(event);
        return false;
    }
    case WM_KILLFOCUS:
        d.click = nullptr;
        ReleaseCapture();
        return false;
    case WM_DESTROY:
        // The window handle is still valid here, so the timers can be stopped through it. Queued
        // notifications are dropped undelivered.
        for (const ControlTimer& t : d.timers)
            ::KillTimer(d.hwnd, t.windowId);
        d.timers.clear();
        d.asyncNotify.clear();
        return false;
    default:
        return false;
    }
}

} // namespace DuiLib
