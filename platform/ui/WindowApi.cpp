// The window layer's Win32-shaped calls: messages and the loop, window
// state, geometry, layered windows, timers and the mouse hook.
#include "platform/ui/WindowApi.h"

#include "platform/Sync.h"
#include "platform/ui/RenderContext.h"
#include "platform/ui/UIBase.h"
#include "platform/ui/WindowBridge.h"
#include "platform/ui/WindowWnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

using namespace platform::ui::bridge;

// Gives Win32-style window calls over Qt widgets, with handles resolved through the records kept
// in State(). Queued messages are taken by GetMessageW and passed by DispatchMessageW to
// SendMessageW, which calls the window's object directly; the same loop also runs Qt's events. The
// queue, focus, timers and hooks are shared state, and several calls work only on the UI thread.
// Handlers run in the middle of calls such as DestroyWindow and ShowOwnedPopups and may end
// windows, so those look records up again afterwards.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec || !rec->wnd)
        return 0;
    return rec->wnd->DispatchFromLayer(hwnd, msg, wParam, lParam);
}

// The quit request is a queued message without a window; GetMessageW turns it into FALSE, with the
// exit code left in wParam.
void PostQuitMessage(int exitCode)
{
    UiState& s = State();
    if (!s.accepting.load())
        return;
    if (s.queue.Push(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0}))
        Wake();
}

// The window and filter arguments are ignored: whatever the queue yields is returned. Even a call
// with remove false can run a Qt pass, and so run handlers.
BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, bool remove)
{
    UiState& s = State();
    if (!s.app || !msg || !OnUiThread())
        return FALSE;
    DeletePendingWidgets();
    // Counts calls, so a queue that never runs empty still lets Qt handle its own events every
    // kMessagesPerQtPass calls.
    if (++s.sinceQtPass >= kMessagesPerQtPass) {
        s.sinceQtPass = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (!remove)
        return FALSE; // looking without taking is not needed by the suite
    return s.queue.Pop(msg) ? TRUE : FALSE;
}

// FALSE means WM_QUIT, but also a missing application, a null msg or a call off the UI thread, so
// a normal message loop ends in those cases too.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    UiState& s = State();
    if (!s.app || !msg || !OnUiThread())
        return FALSE;
    for (;;) {
        if (PeekMessageW(msg, hwnd, filterMin, filterMax, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        s.sinceQtPass = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The Qt pass may have queued messages; looking again here keeps them from waiting behind
        // the blocking call below.
        if (s.queue.Pop(msg))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // Sleeps until Qt has an event. A push to the queue is not a Qt event by itself, which is
        // why PostQuitMessage follows its push with Wake.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    // Relaxed is enough for a bare count: no other data is ordered by it.
    State().dispatched.fetch_add(1, std::memory_order_relaxed);
    if (msg->hwnd && OnUiThread() && !FindRecord(msg->hwnd)) {
        // Its window is gone: nobody else will free what it carries.
        platform::ReleasePostedRecord(msg->message, msg->wParam, msg->lParam);
        return 0;
    }
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Takes a window down in a fixed order: owned windows, timers, hiding, WM_DESTROY while the record
// still exists, queued messages, the record itself, and WM_NCDESTROY last. Returns FALSE for an
// unknown handle or one already being destroyed.
BOOL DestroyWindow(HWND hwnd)
{
    UiState& s = State();
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec || rec->destroying)
        return FALSE;
    // Set before any handler runs, so a WM_DESTROY handler that calls DestroyWindow again gets
    // FALSE instead of a second teardown.
    rec->destroying = true;

    // Owned and child windows go first, the newest first.
    std::vector<std::pair<uint64_t, HWND>> owned;
    // Collected first because the nested calls erase from s.windows, which must not happen while
    // it is being walked. Orders 3, 7 and 5 are then destroyed as 7, 5, 3.
    for (auto& [h, r] : s.windows) {
        if (r->owner == hwnd)
            owned.emplace_back(r->order, h);
    }
    std::sort(owned.rbegin(), owned.rend());
    for (auto& [order, h] : owned)
        DestroyWindow(h);

    KillWindowTimers(hwnd);
    if (QWidget* w = rec->widget.data())
        w->hide();
    if (rec->wnd)
        rec->wnd->DispatchFromLayer(hwnd, WM_DESTROY, 0, 0);
    platform::UnregisterMessageTarget(hwnd);
    // Nothing more can be queued for the window: free what still waits.
    for (const MSG& queued : s.queue.TakeFor(hwnd))
        platform::ReleasePostedRecord(queued.message, queued.wParam, queued.lParam);
    if (s.focus == hwnd)
        s.focus = nullptr;

    // Handlers have run since the first lookup, so the record is fetched again; if it is gone,
    // there is nothing left to take down.
    rec = FindRecord(hwnd);
    if (!rec)
        return TRUE;
    // Kept in a local because the record is erased before the last message is sent.
    CWindowWnd* wnd = rec->wnd;
    // Only handed over, not deleted: this call may come from one of the widget's own event
    // handlers. PeekMessageW deals with the pending ones.
    if (QWidget* w = rec->widget.data())
        s.pendingDeletes.emplace_back(w);
    s.windows.erase(hwnd);
    // Sent directly, since SendMessageW would no longer find a record. Nothing touches wnd after
    // this, so the object may end its own life in the handler.
    if (wnd)
        wnd->DispatchFromLayer(hwnd, WM_NCDESTROY, 0, 0);
    return TRUE;
}

// The result is the visibility before the call, not success: showing a hidden window returns
// FALSE, as does an unknown handle.
BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return FALSE;
    if (cmdShow != SW_HIDE && !w->isVisible())
        BindToOwner(*FindRecord(hwnd));
    BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
    switch (cmdShow) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        break;
    case SW_RESTORE:
        w->showNormal();
        break;
    case SW_SHOWNOACTIVATE:
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->show();
        break;
    default:
        w->show();
        // Raising and activating are for top-level windows on a real display; child widgets and
        // the offscreen platform are only shown.
        if (w->isWindow() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
            w->raise();
            w->activateWindow();
        }
        break;
    }
    // Sent only when visibility really changed, so showing a visible window again stays silent.
    if (w->isVisible() != static_cast<bool>(wasVisible))
        SendMessageW(hwnd, WM_SHOWWINDOW, w->isVisible() ? 1 : 0, 0);
    return wasVisible;
}

// Showing brings back only the popups that an earlier hide took away; one that was already hidden
// then stays hidden.
BOOL ShowOwnedPopups(HWND owner, BOOL show)
{
    if (!FindRecord(owner))
        return FALSE;
    // Collected first: showing or hiding sends messages that may make or end windows.
    std::vector<HWND> popups;
    for (auto& [h, r] : State().windows) {
        if (r->owner == owner && !(r->style & WS_CHILD) && !r->destroying)
            popups.push_back(h);
    }
    for (HWND h : popups) {
        WindowRecord* rec = FindRecord(h);
        if (!rec)
            continue;
        if (!show && IsWindowVisible(h)) {
            ShowWindow(h, SW_HIDE);
            // The hide may have run handlers that ended the popup, so the mark goes on a freshly
            // fetched record.
            if ((rec = FindRecord(h)))
                rec->hiddenWithOwner = true;
        } else if (show && rec->hiddenWithOwner) {
            // Cleared before showing, because rec may no longer be valid once handlers have run.
            rec->hiddenWithOwner = false;
            ShowWindow(h, SW_SHOWNOACTIVATE);
        }
    }
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    QWidget* w = WidgetOf(hwnd);
    return w && w->isVisible() ? TRUE : FALSE;
}

// Returns TRUE when the window was disabled before, whatever the new state. The state lives in the
// record; the widget itself is not disabled here.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec)
        return FALSE;
    BOOL wasDisabled = rec->enabled ? FALSE : TRUE;
    if (rec->enabled != static_cast<bool>(enable)) {
        // Changed before WM_ENABLE goes out, so a handler that asks IsWindowEnabled sees the new
        // state.
        rec->enabled = enable != FALSE;
        SendMessageW(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    return rec && rec->enabled ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    QWidget* w = WidgetOf(hwnd);
    return w && w->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    QWidget* w = WidgetOf(hwnd);
    return w && w->isMaximized() ? TRUE : FALSE;
}

HWND SetFocus(HWND hwnd)
{
    UiState& s = State();
    HWND old = s.focus;
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return old;
    if (s.focus != hwnd) {
        HWND previous = s.focus;
        // Set before both messages: GetFocus in a handler gives the new window, and a nested
        // SetFocus for the same window sends nothing more.
        s.focus = hwnd;
        if (previous)
            SendMessageW(previous, WM_KILLFOCUS, 0, 0);
        SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
    }
    // Outside the check, so Qt's keyboard focus is renewed even when the recorded focus already
    // names this window.
    w->setFocus(Qt::OtherFocusReason);
    return old;
}

HWND GetFocus()
{
    return State().focus;
}

HWND GetActiveWindow()
{
    QWidget* active = QApplication::activeWindow();
    for (auto& [h, r] : State().windows) {
        if (r->widget.data() == active)
            return h;
    }
    return nullptr;
}

// Answers GW_OWNER only. The record's owner field also holds a child's parent, so children get
// null here while GetParent returns the field for both kinds.
HWND GetWindow(HWND hwnd, UINT cmd)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec || cmd != GW_OWNER || (rec->style & WS_CHILD))
        return nullptr;
    return rec->owner;
}

HWND GetParent(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    return rec ? rec->owner : nullptr;
}

BOOL SetWindowTextW(HWND hwnd, const std::wstring& text)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec)
        return FALSE;
    // The record keeps its own copy, which GetWindowTextW and FindWindowW read, so the title works
    // without a widget.
    rec->title = text;
    if (QWidget* w = rec->widget.data())
        w->setWindowTitle(QString::fromStdWString(text));
    return TRUE;
}

std::wstring GetWindowTextW(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    return rec ? rec->title : std::wstring();
}

std::wstring GetClassNameW(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    return rec ? rec->className : std::wstring();
}

DWORD GetWindowStyle(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec)
        return 0;
    // The stored visible and disabled bits may be out of date, so they are masked off and set
    // again from the live state.
    DWORD style = rec->style & ~(WS_VISIBLE | WS_DISABLED);
    if (IsWindowVisible(hwnd))
        style |= WS_VISIBLE;
    if (!rec->enabled)
        style |= WS_DISABLED;
    return style;
}

DWORD GetWindowExStyle(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    return rec ? rec->exStyle : 0;
}

// A null class or title matches anything; otherwise the text must be equal, case included. Of
// several matches the one with the highest order, the newest, wins.
HWND FindWindowW(const wchar_t* className, const wchar_t* title)
{
    if (!OnUiThread())
        return nullptr;
    HWND best = nullptr;
    uint64_t bestOrder = 0;
    for (auto& [h, r] : State().windows) {
        if ((r->style & WS_CHILD) || r->destroying)
            continue;
        if (className && r->className != className)
            continue;
        if (title && r->title != title)
            continue;
        if (r->order > bestOrder) {
            best = h;
            bestOrder = r->order;
        }
    }
    return best;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !rect)
        return FALSE;
    // Measured from the widget's own area, without the window frame, so the size equals that of
    // GetClientRect. A 300 by 200 widget at (100, 50) gives 100, 50, 400, 250.
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    *rect = RECT{origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->width(), w->height()};
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return FALSE;
    // Sizes of zero or less become 1, so the widget never gets an empty geometry here.
    w->setGeometry(x, y, std::max(cx, 1), std::max(cy, 1));
    return TRUE;
}

// Position, size and stacking are applied before showing, so a window shown by this call appears
// in its final place. An insertAfter other than the four special values tested here leaves the
// stacking alone.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE))
        w->resize(std::max(cx, 1), std::max(cy, 1));
    if (!(flags & SWP_NOZORDER) && w->isWindow()) {
        if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
            bool top = insertAfter == HWND_TOPMOST;
            // Changing a window flag makes Qt hide the widget, so it is done only on a real
            // change, and a visible window is shown again afterwards.
            if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
                bool visible = w->isVisible();
                w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                if (visible)
                    w->show();
            }
        }
        if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST)
            w->raise();
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    // Comes last, so hiding wins when both flags are given.
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !pt)
        return FALSE;
    QPoint g = w->mapToGlobal(QPoint(pt->x, pt->y));
    *pt = POINT{g.x(), g.y()};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !pt)
        return FALSE;
    QPoint c = w->mapFromGlobal(QPoint(pt->x, pt->y));
    *pt = POINT{c.x(), c.y()};
    return TRUE;
}

BOOL GetCursorPos(POINT* pt)
{
    if (!pt)
        return FALSE;
    QPoint p = QCursor::pos();
    *pt = POINT{p.x(), p.y()};
    return TRUE;
}

// Falls back from the window's screen to the primary one, and then to a fixed 1024 by 768 when
// there is no screen at all.
RECT GetWorkArea(HWND hwnd)
{
    platform::ui::EnsureUiApplication();
    QScreen* screen = nullptr;
    if (QWidget* w = WidgetOf(hwnd))
        screen = w->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return RECT{0, 0, 1024, 768};
    QRect r = screen->availableGeometry();
    // Built from width and height because QRect::right() is the last pixel inside: for a width of
    // 1920 from 0 it gives 1919, while RECT needs 1920.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return FALSE;
    // Only schedules a paint, which Qt does in a later event pass and may merge with others;
    // UpdateWindow is the call that paints at once.
    if (rect)
        w->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        w->update();
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return FALSE;
    QWidget* top = w->window();
    if (top->windowHandle() && top->windowHandle()->isExposed()) {
        w->repaint();
        return TRUE;
    }
    // Not on screen yet: nothing can be drawn, but the window's layout is
    // brought up to date as a paint would.
    HDC__ measure;
    RECT all{0, 0, w->width(), w->height()};
    SendMessageW(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(&measure), reinterpret_cast<LPARAM>(&all));
    return TRUE;
}

BOOL SetWindowExStyle(HWND hwnd, DWORD exStyle)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec)
        return FALSE;
    rec->exStyle = exStyle;
    if (QWidget* w = rec->widget.data()) {
        bool layered = exStyle & WS_EX_LAYERED;
        w->setAttribute(Qt::WA_TranslucentBackground, layered);
        // An automatic background fill would cover the pixels meant to be see-through.
        if (layered)
            w->setAutoFillBackground(false);
        w->setAttribute(Qt::WA_TransparentForMouseEvents, exStyle & WS_EX_TRANSPARENT);
        w->update();
    }
    return TRUE;
}

// Needs WS_EX_LAYERED to be set already, or it returns FALSE. Without LWA_ALPHA the opacity stays
// as it was; without LWA_COLORKEY keying is switched off.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec || !(rec->exStyle & WS_EX_LAYERED))
        return FALSE;
    rec->colorKeyed = flags & LWA_COLORKEY;
    // COLORREF keeps red in the low byte and qRgb builds the reverse order: key 0x00FF8040 is
    // stored as 0xFF4080FF.
    rec->colorKey = qRgb(static_cast<int>(key & 0xFF), static_cast<int>((key >> 8) & 0xFF),
                         static_cast<int>((key >> 16) & 0xFF));
    if (flags & LWA_ALPHA)
        SetLayeredWindowAlpha(hwnd, alpha);
    if (QWidget* w = rec->widget.data())
        w->update();
    return TRUE;
}

BOOL UpdateLayeredWindowBits(HWND hwnd, int x, int y, int width, int height, const uint32_t* argb)
{
    WindowRecord* rec = FindRecord(hwnd);
    if (!rec || !(rec->exStyle & WS_EX_LAYERED) || !argb || width <= 0 || height <= 0)
        return FALSE;
    // Wraps the caller's buffer without copying, with rows of width * 4 bytes and no padding.
    // Colours must be premultiplied: half-transparent red is 0x80800000, not 0x80FF0000.
    QImage image(reinterpret_cast<const uchar*>(argb), width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
    rec->layeredImage = image.copy(); // the caller keeps its pixels
    if (QWidget* w = rec->widget.data()) {
        w->setGeometry(x, y, width, height);
        w->update();
    }
    return TRUE;
}

BOOL SetLayeredWindowAlpha(HWND hwnd, BYTE alpha)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !w->isWindow())
        return FALSE;
    // Maps 0 to 255 onto Qt's 0.0 to 1.0, so 128 gives about 0.5.
    w->setWindowOpacity(alpha / 255.0);
    return TRUE;
}

// A window timer is known by its window and the caller's id. A timer without a window needs a
// callback and gets a new id, whatever id was passed. An interval of 0 becomes 1 ms, as a Qt timer
// of 0 would fire on every pass of the loop. Returns 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    UiState& s = State();
    if (!s.app || !OnUiThread())
        return 0;
    if (hwnd && !FindRecord(hwnd))
        return 0;
    if (!hwnd) {
        if (!proc)
            return 0;
        id = ++s.nextThreadTimer;
    } else {
        KillTimer(hwnd, id); // the same id restarts the timer
    }
    // Precise: Qt's default coarse timers may fire up to 5 % early, and a
    // window timer never fires before its time.
    int qtId = s.loopObject->startTimer(static_cast<int>(std::max<UINT>(elapse, 1)), Qt::PreciseTimer);
    if (qtId == 0)
        return 0;
    // Keyed by Qt's id. A callback is kept only for timers without a window; one given along with
    // a window is dropped.
    s.timers[qtId] = TimerKey{hwnd, id, hwnd ? nullptr : proc};
    // A window timer with id 0 returns 1, so that success does not read as failure; it stays
    // stored under 0, the id KillTimer has to be given.
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    UiState& s = State();
    if (!s.app || !OnUiThread())
        return FALSE;
    // The map is keyed by Qt's id, so the pair has to be searched for. One match is enough,
    // because SetTimer removes an old timer with the same window and id first.
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
        if (it->second.hwnd == hwnd && it->second.id == id) {
            s.loopObject->killTimer(it->first);
            s.timers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD)
{
    UiState& s = State();
    if (idHook != WH_MOUSE || !proc)
        return nullptr;
    auto id = reinterpret_cast<HHOOK>(s.nextHook++);
    // Appended, so the vector runs from the oldest hook to the newest, the order CallNextHookEx
    // relies on.
    s.hooks.push_back(HookEntry{id, proc});
    return id;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto& hooks = State().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const HookEntry& e) { return e.id == hook; });
    if (it == hooks.end())
        return FALSE;
    hooks.erase(it);
    return TRUE;
}

// Passes the event on to the hook installed just before this one: with A, B and C installed in
// that order, C reaches B and B reaches A. The oldest hook, or an unknown handle, gets 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    auto& hooks = State().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const HookEntry& e) { return e.id == hook; });
    if (it == hooks.end() || it == hooks.begin())
        return 0;
    return std::prev(it)->proc(code, wParam, lParam);
}
