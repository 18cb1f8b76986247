// CWindowWnd: the object behind one window handle. The layer calls
// HandleMessage for every message of the window and OnFinalMessage once the
// window is gone (the object may delete itself there).
#pragma once

#include "platform/ui/UIDefs.h"

class CWindowWnd
{
public:
    CWindowWnd() = default;
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;
    virtual ~CWindowWnd();

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    HWND Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT,
                int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT);
    HWND Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, const RECT& rc);
    HWND CreateDuiWindow(HWND parent, LPCTSTR name, DWORD style = 0, DWORD exStyle = 0);

    void ShowWindow(bool show = true, bool takeFocus = true);
    // Shows the window and runs a loop until it is gone, with the owner
    // disabled meanwhile; answers the code given to Close.
    UINT ShowModal();
    // Posts WM_CLOSE with `ret` as wParam.
    void Close(UINT ret = IDOK);
    void CenterWindow();
    void ResizeClient(int cx = -1, int cy = -1);
    void SetIcon(UINT) {}

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hwnd);

    // The layer's entry for every message of this window.
    LRESULT DispatchFromLayer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    HWND m_hWnd = nullptr;
    UINT m_modalResult = 0;
    bool m_inModal = false;
};
