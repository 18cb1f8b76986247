// WindowImplBase: a window whose content is a skin file: it builds the skin on
// creation, hands messages to its paint manager and answers the usual caption
// buttons ("closebtn", "minbtn", "maxbtn", "restorebtn").
#pragma once

#include "platform/ui/UIDlgBuilder.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowWnd.h"

namespace DuiLib {

enum UILIB_RESOURCETYPE
{
    UILIB_FILE = 1,
    UILIB_ZIP,
    UILIB_RESOURCE,
    UILIB_ZIPRESOURCE,
};

class WindowImplBase : public CWindowWnd, public INotifyUI, public IMessageFilterUI, public IDialogBuilderCallback
{
public:
    WindowImplBase() = default;
    // A window still open goes first, while its controls are still there.
    ~WindowImplBase() override;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hwnd) override;
    void Notify(TNotifyUI& msg) override;
    CPaintManagerUI* GetPaintManager() { return &m_PaintManager; }

protected:
    virtual CDuiString GetSkinFolder() = 0;
    virtual CDuiString GetSkinFile() = 0;
    virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
    CControlUI* CreateControl(LPCTSTR className) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

    virtual void OnClick(TNotifyUI& msg);
    virtual LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    virtual LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    virtual LRESULT OnDestroy(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    virtual LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    virtual LRESULT OnSize(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    virtual LRESULT OnSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    virtual LRESULT OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    virtual LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CPaintManagerUI m_PaintManager;
};

} // namespace DuiLib
