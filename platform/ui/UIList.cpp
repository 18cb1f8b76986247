// CListUI and its item controls.
#include "platform/ui/UIList.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

// Lays out rows in a scrolling column, keeps at most one current row and draws rows from settings
// shared through the list's TListInfoUI. CListItemState carries the behaviour common to plain and
// container rows. Selection runs both ways: a click calls the row's Select, which calls the
// owner's SelectItem, which unselects the old row and calls Select on the new one; each side
// records its state before calling the other, and that ends the loop. Single rows are added and
// removed through the base class first, then indexes and selection are adjusted to the new child
// order.
IListItemUI* AsListItem(CControlUI* control)
{
    return control ? static_cast<IListItemUI*>(control->GetInterface(L"ListItem")) : nullptr;
}

// Expects the control to be in the owner already. A selection at or after the insert position
// moves with its row: with row 3 selected, an insert at 1 makes it 4 and an insert at 5 leaves it
// at 3. No selection, -1, stays -1.
void ListItemAdded(CContainerUI& owner, CControlUI* control, int index, int& curSel)
{
    if (IListItemUI* item = AsListItem(control))
        item->SetOwner(&owner);
    if (curSel >= index)
        ++curSel;
    ReindexListItems(owner, index); // the rows before it keep their index
}

// Expects the control to have left the owner already. Removing the current row leaves no
// selection, and nothing is notified from here; removing row 1 while row 3 is selected makes it 2.
void ListItemRemoved(CContainerUI& owner, int index, int& curSel)
{
    if (index == curSel)
        curSel = -1;
    else if (index < curSel)
        --curSel;
    ReindexListItems(owner, index);
}

void ReindexListItems(CContainerUI& owner, int from)
{
    // The index is the position among all children, so a child that is no list item still uses up
    // a number: an item, a plain control and an item leave the items with 0 and 2.
    for (int i = std::max(from, 0); i < owner.GetCount(); ++i) {
        if (IListItemUI* item = AsListItem(owner.GetItemAt(i)))
            item->SetIndex(i);
    }
}

// Answers false for a name it does not know, which lets the caller hand the attribute on to its
// base class.
bool SetListInfoAttribute(TListInfoUI& info, LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"itemfont") == 0)
        info.nFont = static_cast<int>(wcstol(value, nullptr, 10));
    else if (wcscmp(name, L"itemalign") == 0) {
        // DT_LEFT is 0, so a value with neither word leaves the text left-aligned.
        info.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (wcsstr(value, L"center"))
            info.uTextStyle |= DT_CENTER;
        else if (wcsstr(value, L"right"))
            info.uTextStyle |= DT_RIGHT;
    } else if (wcscmp(name, L"itemendellipsis") == 0) {
        if (ParseBool(value))
            info.uTextStyle |= DT_END_ELLIPSIS;
        else
            info.uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (wcscmp(name, L"itemtextpadding") == 0)
        info.rcTextPadding = ParseRect(value);
    else if (wcscmp(name, L"itemtextcolor") == 0)
        info.dwTextColor = ParseColor(value);
    else if (wcscmp(name, L"itembkcolor") == 0)
        info.dwBkColor = ParseColor(value);
    else if (wcscmp(name, L"itembkimage") == 0)
        info.sBkImage = value;
    else if (wcscmp(name, L"itemselectedtextcolor") == 0)
        info.dwSelectedTextColor = ParseColor(value);
    else if (wcscmp(name, L"itemselectedbkcolor") == 0)
        info.dwSelectedBkColor = ParseColor(value);
    else if (wcscmp(name, L"itemselectedimage") == 0)
        info.sSelectedImage = value;
    else if (wcscmp(name, L"itemhottextcolor") == 0)
        info.dwHotTextColor = ParseColor(value);
    else if (wcscmp(name, L"itemhotbkcolor") == 0)
        info.dwHotBkColor = ParseColor(value);
    else if (wcscmp(name, L"itemhotimage") == 0)
        info.sHotImage = value;
    else if (wcscmp(name, L"itemdisabledtextcolor") == 0)
        info.dwDisabledTextColor = ParseColor(value);
    else if (wcscmp(name, L"itemdisabledbkcolor") == 0)
        info.dwDisabledBkColor = ParseColor(value);
    else if (wcscmp(name, L"itemlinecolor") == 0)
        info.dwLineColor = ParseColor(value);
    else if (wcscmp(name, L"itemheight") == 0)
        info.iItemHeight = static_cast<int>(wcstol(value, nullptr, 10));
    else if (wcscmp(name, L"itemalternatebk") == 0)
        info.bAlternateBk = ParseBool(value);
    else if (wcscmp(name, L"itemshowhtml") == 0 || wcscmp(name, L"header") == 0 ||
             wcscmp(name, L"multiexpanding") == 0)
        ; // accepted; this layer has no headers, html text or expanding rows
    else
        return false;
    return true;
}

// ---- shared item behaviour -------------------------------------------------

void CListItemState::DrawItemBk(HDC hDC, CControlUI* self, const RECT& rcItem, bool enabled)
{
    if (!m_pOwner)
        return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    // With alternating backgrounds the odd rows start without a colour, so row 1 stays unfilled
    // unless a state colour below replaces the 0, while row 2 uses dwBkColor.
    DWORD color = (info->bAlternateBk && m_iIndex % 2 != 0) ? 0 : info->dwBkColor;
    const CDuiString* image = &info->sBkImage;
    // One state decides, in the order disabled, selected, hot. If that state has no colour or
    // image of its own, the plain one stays.
    if (!enabled) {
        if (info->dwDisabledBkColor)
            color = info->dwDisabledBkColor;
    } else if (m_bSelected) {
        if (info->dwSelectedBkColor)
            color = info->dwSelectedBkColor;
        if (!info->sSelectedImage.empty())
            image = &info->sSelectedImage;
    } else if (m_uItemState & UISTATE_HOT) {
        if (info->dwHotBkColor)
            color = info->dwHotBkColor;
        if (!info->sHotImage.empty())
            image = &info->sHotImage;
    }
    if (color)
        CRenderEngine::DrawColor(hDC, rcItem, color);
    if (!image->empty())
        self->DrawImage(hDC, *image);
    // Drawn last and on the bottom pixel line of the row, so neither the fill nor the image covers
    // it.
    if (info->dwLineColor) {
        RECT line{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom - 1};
        CRenderEngine::DrawLine(hDC, line, 1, info->dwLineColor);
    }
}

DWORD CListItemState::TextColor(bool enabled) const
{
    if (!m_pOwner)
        return 0;
    TListInfoUI* info = m_pOwner->GetListInfo();
    // Unlike the background, a state without a colour falls through to the next one: a disabled
    // row that is selected can take the selected colour. A final 0 leaves the choice to the
    // caller.
    if (!enabled && info->dwDisabledTextColor)
        return info->dwDisabledTextColor;
    if (m_bSelected && info->dwSelectedTextColor)
        return info->dwSelectedTextColor;
    if ((m_uItemState & UISTATE_HOT) && info->dwHotTextColor)
        return info->dwHotTextColor;
    return info->dwTextColor;
}

void CListItemState::SetOwnerFrom(CControlUI* owner)
{
    // A control that does not offer IListOwner gives null. The row then draws no shared background
    // and handles its selection without telling anyone.
    m_pOwner = owner ? static_cast<IListOwnerUI*>(owner->GetInterface(L"IListOwner")) : nullptr;
}

bool CListItemState::SelectItemState(CControlUI* self, bool select)
{
    // A disabled row cannot be selected, but it can still be unselected.
    if (!self->IsEnabled() && select)
        return false;
    // This ends the mutual calls: when the owner calls Select(true) on the row that started the
    // selection, the flag is already set and the owner is not called again.
    if (select == m_bSelected)
        return true;
    m_bSelected = select;
    // The flag must be set before this call, which can come back into this method. Only selecting
    // reaches the owner; unselecting is usually the owner's own doing.
    if (select && m_pOwner)
        m_pOwner->SelectItem(m_iIndex);
    self->Invalidate();
    return true;
}

// True means the event is used up; on false the row class passes it to its own base class.
bool CListItemState::DispatchItemEvent(CControlUI* self, TEventUI& event)
{
    // With the mouse off, mouse events go to the owner (or the control base).
    if (!self->IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (!m_pOwner)
            return false;
        m_pOwner->DoEvent(event);
        return true;
    }
    return HandleItemEvent(self, event);
}

bool CListItemState::HandleItemEvent(CControlUI* self, TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (self->IsEnabled()) {
            // The click is announced before the selection changes, and also when the row is
            // already selected.
            if (CPaintManagerUI* pm = self->GetManager())
                pm->SendNotify(self, L"itemclick");
            // IListItemUI is a different base of the same object, so this needs a cast across the
            // hierarchy. The control passed in must implement that interface, since the result is
            // used without a test.
            dynamic_cast<IListItemUI*>(self)->Select(true);
            self->Invalidate();
        }
        return true;
    case UIEVENT_DBLCLICK:
        if (self->IsEnabled()) {
            if (CPaintManagerUI* pm = self->GetManager())
                pm->SendNotify(self, L"itemactivate");
        }
        return true;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
        return true;
    case UIEVENT_MOUSEENTER:
        if (self->IsEnabled()) {
            m_uItemState |= UISTATE_HOT;
            self->Invalidate();
        }
        return true;
    case UIEVENT_MOUSELEAVE:
        m_uItemState &= ~UISTATE_HOT;
        self->Invalidate();
        return true;
    case UIEVENT_SCROLLWHEEL:
    case UIEVENT_KEYDOWN:
        // The list scrolls and moves the selection.
        if (m_pOwner) {
            m_pOwner->DoEvent(event);
            return true;
        }
        // A row without an owner leaves wheel and keys to its base class.
        return false;
    default:
        return false;
    }
}

// ---- CListElementUI ----------------------------------------------------------

LPCTSTR CListElementUI::GetClass() const
{
    return L"ListElementUI";
}

void* CListElementUI::GetInterface(LPCTSTR name)
{
    // The cast matters: the result travels as void* and AsListItem turns it back into
    // IListItemUI*, so it has to be the address of that base and not of the whole object.
    if (name && wcscmp(name, L"ListItem") == 0)
        return static_cast<IListItemUI*>(this);
    if (name && wcscmp(name, L"ListElement") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

UINT CListElementUI::GetControlFlags() const
{
    return UIFLAG_WANTRETURN;
}

int CListElementUI::GetIndex() const
{
    return m_iIndex;
}

void CListElementUI::SetIndex(int index)
{
    m_iIndex = index;
}

IListOwnerUI* CListElementUI::GetOwner()
{
    return m_pOwner;
}

void CListElementUI::SetOwner(CControlUI* owner)
{
    SetOwnerFrom(owner);
}

bool CListElementUI::IsSelected() const
{
    return m_bSelected;
}

bool CListElementUI::Select(bool select)
{
    return SelectItemState(this, select);
}

void CListElementUI::DrawItemText(HDC, const RECT&)
{
}

void CListElementUI::SetVisible(bool visible)
{
    CControlUI::SetVisible(visible);
    // The flag is cleared before the owner is told, so the owner's Select(false) on this row finds
    // nothing left to do. A hidden row thus never stays the current one.
    if (!IsVisible() && m_bSelected) {
        m_bSelected = false;
        if (m_pOwner)
            m_pOwner->SelectItem(-1);
    }
}

void CListElementUI::DoEvent(TEventUI& event)
{
    if (!DispatchItemEvent(this, event))
        CControlUI::DoEvent(event);
}

void CListElementUI::DrawItemBk(HDC hDC, const RECT& rcItem)
{
    // The qualified name reaches the shared version, which this overload would otherwise hide.
    CListItemState::DrawItemBk(hDC, this, rcItem, IsEnabled());
}

// ---- CListLabelElementUI -------------------------------------------------------

LPCTSTR CListLabelElementUI::GetClass() const
{
    return L"ListLabelElementUI";
}

void* CListLabelElementUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ListLabelElement") == 0)
        return this;
    return CListElementUI::GetInterface(name);
}

SIZE CListLabelElementUI::EstimateSize(SIZE available)
{
    // A fixed height of the row's own comes before the list's item height, and that before the
    // height worked out from the font.
    if (m_cxyFixed.cy > 0 || !m_pOwner || !m_pManager)
        return m_cxyFixed;
    TListInfoUI* info = m_pOwner->GetListInfo();
    if (info->iItemHeight > 0)
        return SIZE{m_cxyFixed.cx, info->iItemHeight};
    // A font height of 16 with a top and bottom padding of 2 each gives 16 + 8 + 2 + 2 = 28.
    int height = m_pManager->GetFontInfo(info->nFont)->tmHeight + 8 + info->rcTextPadding.top +
                 info->rcTextPadding.bottom;
    (void)available;
    return SIZE{m_cxyFixed.cx, height};
}

void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!ClipPaintRect(rcPaint))
        return;
    DrawItemBk(hDC, m_rcItem);
    DrawItemText(hDC, m_rcItem);
}

void CListLabelElementUI::DrawItemText(HDC hDC, const RECT& rcItem)
{
    if (m_sText.empty() || !m_pOwner || !m_pManager)
        return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    DWORD color = TextColor(IsEnabled());
    // 0 means that no list colour applies to the row's state, so the manager's default is used.
    if (!color)
        color = m_pManager->GetDefaultFontColor();
    RECT rc = rcItem;
    rc.left += info->rcTextPadding.left;
    rc.right -= info->rcTextPadding.right;
    rc.top += info->rcTextPadding.top;
    rc.bottom -= info->rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
}

// ---- CListContainerElementUI --------------------------------------------------

LPCTSTR CListContainerElementUI::GetClass() const
{
    return L"ListContainerElementUI";
}

void* CListContainerElementUI::GetInterface(LPCTSTR name)
{
    // As in CListElementUI, the pointer has to be that of the IListItemUI base, because the caller
    // casts it back from void*.
    if (name && wcscmp(name, L"ListItem") == 0)
        return static_cast<IListItemUI*>(this);
    if (name && wcscmp(name, L"ListContainerElement") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

UINT CListContainerElementUI::GetControlFlags() const
{
    return UIFLAG_WANTRETURN;
}

int CListContainerElementUI::GetIndex() const
{
    return m_iIndex;
}

void CListContainerElementUI::SetIndex(int index)
{
    m_iIndex = index;
}

IListOwnerUI* CListContainerElementUI::GetOwner()
{
    return m_pOwner;
}

void CListContainerElementUI::SetOwner(CControlUI* owner)
{
    SetOwnerFrom(owner);
}

bool CListContainerElementUI::IsSelected() const
{
    return m_bSelected;
}

bool CListContainerElementUI::Select(bool select)
{
    return SelectItemState(this, select);
}

void CListContainerElementUI::DrawItemText(HDC, const RECT&)
{
}

void CListContainerElementUI::DoEvent(TEventUI& event)
{
    if (!DispatchItemEvent(this, event))
        CContainerUI::DoEvent(event);
}

void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!ClipPaintRect(rcPaint))
        return;
    // The background goes first so that the children painted by the container lie on top of it.
    DrawItemBk(hDC, m_rcItem);
    CContainerUI::DoPaint(hDC, rcPaint);
}

void CListContainerElementUI::DrawItemBk(HDC hDC, const RECT& rcItem)
{
    CListItemState::DrawItemBk(hDC, this, rcItem, IsEnabled());
}

// ---- CListUI -----------------------------------------------------------------

CListUI::CListUI()
{
    EnableScrollBar(true, false);
}

LPCTSTR CListUI::GetClass() const
{
    return L"ListUI";
}

void* CListUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"List") == 0)
        return this;
    // SetOwnerFrom casts this back from void* to IListOwnerUI*, so the address must be that of
    // this base.
    if (name && wcscmp(name, L"IListOwner") == 0)
        return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(name);
}

UINT CListUI::GetControlFlags() const
{
    return UIFLAG_TABSTOP;
}

bool CListUI::Add(CControlUI* control)
{
    // Adding ends in AddAt, which keeps the index and selection bookkeeping in one place.
    return AddAt(control, GetCount());
}

bool CListUI::AddAt(CControlUI* control, int index)
{
    if (!CVerticalLayoutUI::AddAt(control, index))
        return false;
    ListItemAdded(*this, control, index, m_iCurSel);
    return true;
}

bool CListUI::Remove(CControlUI* control)
{
    // The position has to be looked up while the control is still a child; RemoveAt then does the
    // bookkeeping.
    int index = GetItemIndex(control);
    return index >= 0 && RemoveAt(index);
}

bool CListUI::RemoveAt(int index)
{
    if (!CVerticalLayoutUI::RemoveAt(index))
        return false;
    ListItemRemoved(*this, index, m_iCurSel);
    return true;
}

void CListUI::RemoveAll()
{
    // With every row going there is nothing to shift, so the selection is simply reset, before the
    // rows are removed.
    m_iCurSel = -1;
    CVerticalLayoutUI::RemoveAll();
}

void CListUI::Reindex()
{
    ReindexListItems(*this);
}

TListInfoUI* CListUI::GetListInfo()
{
    return &m_ListInfo;
}

int CListUI::GetCurSel() const
{
    return m_iCurSel;
}

bool CListUI::SelectItem(int index, bool takeFocus, bool triggerEvent)
{
    // Also the way out when a row calls back during its own selection. Selecting the current row
    // again succeeds without a notification.
    if (index == m_iCurSel)
        return true;
    int old = m_iCurSel;
    // Tested before anything changes, so an index past the end leaves the old selection as it is.
    if (index >= GetCount())
        return false;
    // Set before any row is touched, so that a row calling SelectItem from its Select finds its
    // index here and returns at once.
    m_iCurSel = index;
    // AsListItem accepts null, which covers the case that there was no old row.
    if (IListItemUI* item = AsListItem(GetItemAt(old)))
        item->Select(false);
    // A negative index only clears the selection; the notification carries -1 and the old index.
    if (index < 0) {
        if (triggerEvent && m_pManager)
            m_pManager->SendNotify(this, L"itemselect", static_cast<WPARAM>(-1), old);
        return true;
    }
    CControlUI* control = GetItemAt(index);
    IListItemUI* item = AsListItem(control);
    // The test on item comes first because it also covers a null control. If the row cannot be
    // selected, the old one is already unselected, so the list ends with no selection rather than
    // the previous one.
    if (!item || !control->IsVisible() || !control->IsEnabled() || !item->Select(true)) {
        m_iCurSel = -1;
        return false;
    }
    EnsureVisible(index);
    if (takeFocus)
        control->SetFocus();
    if (triggerEvent && m_pManager)
        m_pManager->SendNotify(this, L"itemselect", static_cast<WPARAM>(index), old);
    return true;
}

void CListUI::EnsureVisible(int index)
{
    CControlUI* c = GetItemAt(index);
    if (!c)
        return;
    const RECT& rc = c->GetPos();
    RECT view = ViewRect();
    SIZE pos = GetScrollPos();
    // Scrolls just far enough: in a view from 0 to 100, a row at 110 to 134 raises the position by
    // 34, and a row starting at -20 lowers it by 20. A row that is fully in view changes nothing.
    if (rc.top < view.top)
        pos.cy -= view.top - rc.top;
    else if (rc.bottom > view.bottom)
        pos.cy += rc.bottom - view.bottom;
    else
        return;
    SetScrollPos(pos);
}

// Rows keep their own heights (no sharing) and move up by the scroll position.
void CListUI::SetPos(RECT rc, bool needInvalidate)
{
    CControlUI::SetPos(rc, needInvalidate);
    RECT view = ViewRect();
    int width = view.right - view.left;
    SIZE scroll = GetScrollPos();
    // The rows start above the view by the scrolled distance: a view top of 10 and a scroll
    // position of 30 start them at -20.
    int top = view.top - scroll.cy;
    int y = top;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        // Floating children are placed on their own and take no room in the column.
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            continue;
        }
        RECT p = c->GetPadding();
        SIZE sz = c->EstimateSize(SIZE{width, 0});
        // A row that reports no height gets 24, and one that reports no width fills the view minus
        // its side padding: 200 wide with 5 on each side leaves 190.
        int h = sz.cy > 0 ? sz.cy : 24;
        int w = sz.cx > 0 ? sz.cx : width - p.left - p.right;
        RECT r{view.left + p.left, y + p.top, view.left + p.left + w, y + p.top + h};
        c->SetPos(r, false);
        y += h + p.top + p.bottom + m_iChildPadding;
    }
    // The content height leaves out the gap added after the last row: three rows of 24 with a
    // child padding of 2 advance y by 78 and count as 76. The scroll offset cancels out, as y and
    // top both contain it.
    ProcessScrollBar(m_rcItem, 0, y - top - (m_items.empty() ? 0 : m_iChildPadding));
}

void CListUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_KEYDOWN:
        // With no selection, Down computes -1 + 1 and selects row 0, while Up does nothing. At
        // either end the selection stays, and other keys stop here without reaching the base
        // class.
        if (event.chKey == 0x26 /* up */ && m_iCurSel > 0)
            SelectItem(m_iCurSel - 1, true);
        else if (event.chKey == 0x28 /* down */ && m_iCurSel + 1 < GetCount())
            SelectItem(m_iCurSel + 1, true);
        return;
    default:
        CVerticalLayoutUI::DoEvent(event);
        return;
    }
}

void CListUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // Row settings are tried first; whatever is not one of them is a layout or control attribute
    // for the base class.
    if (!SetListInfoAttribute(m_ListInfo, name, value))
        CVerticalLayoutUI::SetAttribute(name, value);
}

} // namespace DuiLib
