// CPaintManagerUI: owns the control tree of one window, lays it out and paints
// it, turns window messages into control events, delivers notifications
// (synchronous or queued), control timers, focus and capture, and keeps the
// window's fonts, images and per-class default attributes.
#pragma once

#include "platform/ui/UIBase.h"

#include <memory>

namespace DuiLib {

struct TFontInfo
{
    CDuiString sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
    // Measured metrics of the font, in pixels.
    int tmHeight = 0;
    int tmAscent = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
};

class CPaintManagerUI
{
public:
    CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
    ~CPaintManagerUI();

    // The process side: the module instance (creates the UI application), the
    // program folder and the resource folder that skin folders are under.
    static void SetInstance(HINSTANCE instance);
    static CDuiString GetInstancePath();
    static CDuiString GetResourcePath();
    static void SetResourcePath(const CDuiString& path);
    // Runs until WM_QUIT; answers its exit code.
    static int MessageLoop();
    static bool TranslateMessage(const MSG* msg);
    static void Term();

    void Init(HWND hwnd);
    // The folder this window's skin file and images are read from (ends in '/');
    // the resource path when not set.
    void SetResourceFolder(const CDuiString& folder);
    CDuiString GetResourceFolder() const;
    HWND GetPaintWindow() const;
    // A context for measuring text outside painting.
    HDC GetPaintDC() const;
    POINT GetMousePos() const;
    SIZE GetClientSize() const;
    SIZE GetInitSize() const;
    void SetInitSize(int cx, int cy);
    SIZE GetMinInfo() const;
    void SetMinInfo(int cx, int cy);
    SIZE GetMaxInfo() const;
    void SetMaxInfo(int cx, int cy);
    RECT GetSizeBox() const;
    void SetSizeBox(const RECT& rc);
    RECT GetCaptionRect() const;
    void SetCaptionRect(const RECT& rc);
    SIZE GetRoundCorner() const;
    void SetRoundCorner(int cx, int cy);
    void SetTransparent(int opacity);

    DWORD GetDefaultFontColor() const;
    void SetDefaultFontColor(DWORD color);
    DWORD GetDefaultDisabledColor() const;
    void SetDefaultDisabledColor(DWORD color);

    // Fonts by index in the order of adding (or by the skin's id); -1 is the default.
    int AddFont(int id, const CDuiString& name, int size, bool bold, bool underline, bool italic, bool isDefault);
    const TFontInfo* GetFontInfo(int index) const;
    const TFontInfo* GetDefaultFontInfo() const;

    // Image size in pixels; false when the file cannot be loaded.
    bool GetImageSize(const CDuiString& file, SIZE* size);

    void AddDefaultAttributeList(const CDuiString& controlName, const CDuiString& list);
    CDuiString GetDefaultAttributeList(const CDuiString& controlName) const;

    // Takes ownership of the tree.
    bool AttachDialog(CControlUI* root);
    bool InitControls(CControlUI* control, CControlUI* parent = nullptr);
    // Forgets everything that refers to a control that goes away.
    void ReapObjects(CControlUI* control);
    CControlUI* GetRoot() const;
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindControl(const CDuiString& name) const;
    CControlUI* FindSubControlByName(CControlUI* parent, const CDuiString& name) const;
    CControlUI* FindSubControlByClass(CControlUI* parent, LPCTSTR className, int index = 0) const;

    bool AddOptionGroup(const CDuiString& group, CControlUI* control);
    std::vector<CControlUI*> GetOptionGroup(const CDuiString& group) const;
    void RemoveOptionGroup(const CDuiString& group, CControlUI* control);

    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    void SendNotify(TNotifyUI& msg, bool async = false);
    void SendNotify(CControlUI* control, const CDuiString& type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool async = false);

    bool AddMessageFilter(IMessageFilterUI* filter);
    bool RemoveMessageFilter(IMessageFilterUI* filter);

    bool SetTimer(CControlUI* control, UINT timerId, UINT elapse);
    bool KillTimer(CControlUI* control, UINT timerId);
    void KillTimer(CControlUI* control);

    CControlUI* GetFocus() const;
    void SetFocus(CControlUI* control);
    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const;

    void NeedUpdate();
    // The control (laid out within itself, see CControlUI::SetLayoutWithin)
    // is laid out again in its place at the next paint; the rest of the
    // window keeps its layout unless something else asks for a new one.
    void NeedUpdateWithin(CControlUI* control);
    // The control leaves this window: a layout it asked for is dropped.
    void ForgetUpdateWithin(CControlUI* control);
    void Invalidate();
    void Invalidate(const RECT& rc);
    bool IsUpdateNeeded() const;

    // Window messages: true when handled (result in `result`).
    bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    friend struct PaintManagerAccess;
};

} // namespace DuiLib
