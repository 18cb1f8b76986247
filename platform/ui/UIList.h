// Lists: CListUI (a vertical list of items with one selection, list info for
// the items' looks, wheel scrolling) and its items CListElementUI,
// CListLabelElementUI and CListContainerElementUI. A click on an item sends
// "itemclick" from the item, then the list's "itemselect" (wParam the new
// index, lParam the old one) when the selection changes.
#pragma once

#include "platform/ui/UIContainer.h"

namespace DuiLib {

struct TListInfoUI
{
    int nFont = -1;
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding;
    DWORD dwTextColor = 0;
    DWORD dwBkColor = 0;
    CDuiString sBkImage;
    DWORD dwSelectedTextColor = 0;
    DWORD dwSelectedBkColor = 0;
    CDuiString sSelectedImage;
    DWORD dwHotTextColor = 0;
    DWORD dwHotBkColor = 0;
    CDuiString sHotImage;
    DWORD dwDisabledTextColor = 0;
    DWORD dwDisabledBkColor = 0;
    DWORD dwLineColor = 0;
    int iItemHeight = 0; // 0: from the font
    bool bAlternateBk = false; // odd rows go without the normal background
};

class IListOwnerUI
{
public:
    virtual ~IListOwnerUI() = default;
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) = 0;
    virtual void DoEvent(TEventUI& event) = 0;
};

class IListItemUI
{
public:
    virtual ~IListItemUI() = default;
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int index) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    virtual void SetOwner(CControlUI* owner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool select = true) = 0;
    virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;
};

// The shared behaviour of list items: owner, index, state and looks.
class CListItemState
{
protected:
    void DrawItemBk(HDC hDC, CControlUI* self, const RECT& rcItem, bool enabled);
    DWORD TextColor(bool enabled) const;
    // Bodies of the IListItemUI methods both item classes share.
    void SetOwnerFrom(CControlUI* owner);
    bool SelectItemState(CControlUI* self, bool select);
    // An item's event handling; false: the item's control base takes the event.
    bool DispatchItemEvent(CControlUI* self, TEventUI& event);
    // Mouse handling shared by the items; true when the event was taken.
    bool HandleItemEvent(CControlUI* self, TEventUI& event);

    int m_iIndex = -1;
    bool m_bSelected = false;
    UINT m_uItemState = 0;
    IListOwnerUI* m_pOwner = nullptr;
};

class CListElementUI : public CControlUI, public IListItemUI, protected CListItemState
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    int GetIndex() const override;
    void SetIndex(int index) override;
    IListOwnerUI* GetOwner() override;
    void SetOwner(CControlUI* owner) override;
    bool IsSelected() const override;
    bool Select(bool select = true) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
    void SetVisible(bool visible = true) override;

    void DoEvent(TEventUI& event) override;
    void DrawItemBk(HDC hDC, const RECT& rcItem);
};

class CListLabelElementUI : public CListElementUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    SIZE EstimateSize(SIZE available) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
};

class CListContainerElementUI : public CContainerUI, public IListItemUI, protected CListItemState
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    int GetIndex() const override;
    void SetIndex(int index) override;
    IListOwnerUI* GetOwner() override;
    void SetOwner(CControlUI* owner) override;
    bool IsSelected() const override;
    bool Select(bool select = true) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;

    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void DrawItemBk(HDC hDC, const RECT& rcItem);
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI
{
public:
    CListUI();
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
    // triggerEvent false: the selection changes without "itemselect".
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
    void EnsureVisible(int index);

    void SetPos(RECT rc, bool needInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

protected:
    void Reindex();

    TListInfoUI m_ListInfo;
    int m_iCurSel = -1;
};

// Bookkeeping shared by the item owners (lists and combo boxes).
IListItemUI* AsListItem(CControlUI* control);
// After `control` went into `owner` at `index`: the item knows its owner, the
// items know their indexes and `curSel` still names the same item.
void ListItemAdded(CContainerUI& owner, CControlUI* control, int index, int& curSel);
// After the item at `index` left `owner`; a removed selection becomes none.
void ListItemRemoved(CContainerUI& owner, int index, int& curSel);
// Gives each of `owner`'s items from `from` on its index.
void ReindexListItems(CContainerUI& owner, int from = 0);

// Applies the list-info attributes ("itemfont", "itemtextcolor", ...) shared
// by lists and combo boxes; false when the name is none of them.
bool SetListInfoAttribute(TListInfoUI& info, LPCTSTR name, LPCTSTR value);

} // namespace DuiLib
