// The window and message layer: window handles with Win32-shaped calls,
// synchronous and posted messages, per-window timers, the thread's message
// queue and loop, and a thread mouse hook. Windows live on the UI thread;
// only PostMessageW (platform/MessagePost.h) and PostQuitMessage may be called
// from other threads.
//
// Not done here: window regions, keyboard hooks, SendMessageW
// across threads (refused with 0), and WM_PAINT as a queued message (painting
// goes straight to the window's paint handler).
#pragma once

#include "platform/MessagePost.h"
#include "platform/ui/UIDefs.h"

#include <string>
#include <utility>
#include <vector>

class CWindowWnd;

namespace platform::ui {

// Creates the process's UI application on first use. Without a display the
// headless (offscreen) backend is chosen. Safe to call again.
void EnsureUiApplication();
// Destroys every window still alive and the UI application.
void ShutdownUiApplication();

// Creates a window for `wnd` (which receives every message through
// CWindowWnd's dispatcher). `owner` is the parent of a WS_CHILD window and the
// owner of any other; null for a top-level window.
HWND CreateWindowFor(CWindowWnd* wnd, HWND owner, const std::wstring& className, const std::wstring& title,
                     DWORD style, DWORD exStyle, int x, int y, int cx, int cy);
CWindowWnd* WindowFromHandle(HWND hwnd);
// Marks a window that paints every pixel of its client area itself (a video
// picture): its repaints then leave the windows beneath it alone.
void SetWindowOpaque(HWND hwnd);

// Reads an image file as premultiplied 0xAARRGGBB pixels, rows top down.
bool LoadImagePixels(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height);

// Writes the window's current picture as a PNG file, drawn at `scale` device
// pixels per pixel (2.0: as on a 2x screen); false when it cannot.
bool SaveWindowPng(HWND hwnd, const std::string& path, double scale = 1.0);
// The window's current picture drawn at `scale`, as 0xAARRGGBB pixels, rows
// top down; false when there is no such window.
bool GrabWindowPixels(HWND hwnd, double scale, std::vector<uint32_t>* argb, int* width, int* height);
// Reads one pixel (0xAARRGGBB) of the window's current picture; 0 outside.
uint32_t GetWindowPixel(HWND hwnd, int x, int y);

// Feeds one mouse event (client coordinates) through the path of real input:
// hit test, mouse hook, then the window unless it is disabled.
// action: 0 button down, 1 button up, 2 double click, 3 move.
void InjectMouse(HWND hwnd, int action, bool right, int x, int y);

// Shows `text` as the tooltip of the window's area `area` (client
// coordinates) near client point `at`; it goes when the mouse leaves the area.
// An empty text hides the tooltip.
void ShowToolTip(HWND hwnd, POINT at, const RECT& area, const std::wstring& text);

// Types `text` (then Return when `pressReturn`) into the native editor at
// client point (x, y) of the window, as key events from the keyboard would.
// False when no native editor is there.
bool InjectTyping(HWND hwnd, int x, int y, const std::wstring& text, bool pressReturn);

// The open-file dialog owned by `owner`: `filters` are (description,
// pattern) pairs; true with the chosen file's path, false when cancelled.
// Loads the toolkit's own texts (its file dialogs) in the interface language
// when that changed; they stay English where the toolkit has none.
void UseToolkitLanguage();

bool GetOpenFilePath(HWND owner, const std::vector<std::pair<std::wstring, std::wstring>>& filters,
                     std::wstring* path);

// Messages dispatched from the queue so far (a counter for tests and benchmarks).
uint64_t DispatchedMessageCount();
// Times Qt has painted the top-level window so far: its update requests, each
// one pass over all that changed (a counter for tests and benchmarks).
uint64_t WindowPaintCount(HWND hwnd);

} // namespace platform::ui

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
using HHOOK = struct HHOOK__*;

// The mouse hook's lParam points to this record.
struct MOUSEHOOKSTRUCT
{
    POINT pt;
    HWND hwnd = nullptr;
    UINT wHitTestCode = 0;
};

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// The thread's queue. GetMessageW waits for a message and answers FALSE for
// WM_QUIT; PeekMessageW takes one when there is one (remove = true).
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);

// Messages still queued for the window are freed through their owners'
// releases (platform::SetPostedRecordRelease), never delivered.
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
// FALSE hides every visible pop-up (non-child) window that `owner` owns;
// TRUE shows again those that such a call hid.
BOOL ShowOwnedPopups(HWND owner, BOOL show);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetParent(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, const std::wstring& text);
std::wstring GetWindowTextW(HWND hwnd);
std::wstring GetClassNameW(HWND hwnd);
DWORD GetWindowStyle(HWND hwnd);
DWORD GetWindowExStyle(HWND hwnd);
// Top-level window by class and title (either may be null for "any"); the
// most recently created match first.
HWND FindWindowW(const wchar_t* className, const wchar_t* title);

// Screen coordinates for the window rectangle, client coordinates (origin 0,0)
// for the client rectangle; top-level windows have no frame of their own.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL GetCursorPos(POINT* pt);

// Cursors. LoadCursorW knows the standard ids of UIDefs.h (module null) and
// answers null for anything else. The layer sends WM_SETCURSOR (lParam: hit
// code, mouse message) after each mouse message; SetCursor, called while a
// window handles it, gives that window its cursor. A window that leaves the
// message to the default handling gets the arrow, or the sizing arrows on
// its sizing borders.
HCURSOR LoadCursorW(HINSTANCE module, LPCTSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The work area of the screen that holds the window (the primary one for null).
RECT GetWorkArea(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
// Whole-window opacity 0-255 for layered windows.
BOOL SetLayeredWindowAlpha(HWND hwnd, BYTE alpha);
// The extended style after creation (GWL_EXSTYLE); WS_EX_LAYERED makes the
// window see-through where nothing opaque is painted.
BOOL SetWindowExStyle(HWND hwnd, DWORD exStyle);
// Layered windows: LWA_COLORKEY paints every pixel of colour `key`
// (0x00BBGGRR) transparent; LWA_ALPHA sets the whole window's opacity.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
// Layered windows: the window shows exactly these premultiplied 0xAARRGGBB
// pixels (per-pixel alpha) at (x, y) in screen coordinates, at their size.
BOOL UpdateLayeredWindowBits(HWND hwnd, int x, int y, int width, int height, const uint32_t* argb);

// Window timers by id; a timer of a window is delivered as WM_TIMER(id).
// With a null window the timer calls `proc` and answers a fresh id. A timer
// never fires before its time: tick n comes no earlier than n x elapse after
// the call.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// The thread mouse hook: `proc` sees every mouse message before its window
// does (lParam is a MOUSEHOOKSTRUCT*). Nested hooks form a chain.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
