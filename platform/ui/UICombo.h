// CComboUI: shows its selected item and opens CComboWnd, a pop-up list of its
// items, on a click ("dropdown"); choosing an item there sends "itemselect"
// and closes the pop-up. SelectItem from code can skip the notification.
#pragma once

#include "platform/ui/UIList.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowWnd.h"

namespace DuiLib {

class CComboUI;

class CComboWnd : public CWindowWnd, public INotifyUI
{
public:
    // Opens below the combo box (above it when there is no room below), or
    // at `rcScreen` when given.
    void Init(CComboUI* owner, const RECT* rcScreen = nullptr);
    LPCTSTR GetWindowClassName() const override;
    void OnFinalMessage(HWND hwnd) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Notify(TNotifyUI& msg) override;
    CPaintManagerUI* GetPaintManager() { return &m_pm; }

private:
    void GiveItemsBack();

    CComboUI* m_pOwner = nullptr;
    CVerticalLayoutUI* m_pLayout = nullptr;
    CPaintManagerUI m_pm;
};

class CComboUI : public CContainerUI, public IListOwnerUI
{
    friend class CComboWnd;

public:
    ~CComboUI() override;
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;

    TListInfoUI* GetListInfo() override;
    int GetCurSel() const override;
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
    CDuiString GetText() const override;

    SIZE GetDropBoxSize() const { return m_szDropBox; }
    void SetDropBoxSize(SIZE size) { m_szDropBox = size; }
    CDuiString GetDropBoxAttributeList() const { return m_sDropBoxAttributes; }
    CComboWnd* GetDropWindow() const { return m_pWindow; }

    bool Activate() override;
    void SetEnabled(bool enable = true) override;
    CControlUI* FindControl(FINDCONTROLPROC proc, void* data, UINT flags) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

protected:
    void Reindex();

    CComboWnd* m_pWindow = nullptr;
    TListInfoUI m_ListInfo;
    int m_iCurSel = -1;
    UINT m_uButtonState = 0;
    RECT m_rcTextPadding;
    SIZE m_szDropBox{0, 150};
    CDuiString m_sDropBoxAttributes;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    CDuiString m_sDisabledImage;
};

} // namespace DuiLib
