// The upward-opening combo box and its drop window.
#include "client/controls/KRListupComboUI.h"

#include "platform/Sync.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>

using namespace DuiLib;

namespace {

// Implements a combo box whose list opens above the box, or below it when the screen leaves too
// little room above. Activate adds up the item heights, PlaceDropRect turns them into a screen
// rectangle, and a CKRListUpComboWnd opens there. While it is open, the window passes keys and
// wheel turns to the box's DoEvent, which handles the selection, and then scrolls the selected
// item into view. A set m_pWindow tells Activate that the list is already open.
constexpr wchar_t kKeyPrior = 0x21;
constexpr wchar_t kKeyNext = 0x22;
constexpr wchar_t kKeyEnd = 0x23;
constexpr wchar_t kKeyHome = 0x24;
constexpr wchar_t kKeyUp = 0x26;
constexpr wchar_t kKeyDown = 0x28;
constexpr wchar_t kKeyF4 = 0x73;
constexpr int kGapAbove = 6;

} // namespace

// ---- CKRListUpComboWnd ---------------------------------------------------------

LPCTSTR CKRListUpComboWnd::GetWindowClassName() const
{
    return L"__KiravoListUpComboWnd";
}

void CKRListUpComboWnd::OnFinalMessage(HWND hwnd)
{
    CComboWnd::OnFinalMessage(hwnd); // the box forgets the window; deletes this
}

// Scrolls by just the distance the selected item sticks out: an item ending at 230 in a view
// ending at 200 moves the list by 30. An item already in view leaves the position alone.
void CKRListUpComboWnd::EnsureSelectionVisible()
{
    auto* layout = dynamic_cast<CContainerUI*>(GetPaintManager()->GetRoot());
    CControlUI* item = m_pOwner ? m_pOwner->GetItemAt(m_pOwner->GetCurSel()) : nullptr;
    if (!layout || !item)
        return;
    RECT view = layout->GetPos();
    RECT inset = layout->GetInset();
    view.top += inset.top;
    view.bottom -= inset.bottom;
    // A visible horizontal scroll bar covers the bottom strip, so an item behind it counts as
    // hidden.
    if (CScrollBarUI* hbar = layout->GetHorizontalScrollBar(); hbar && hbar->IsVisible())
        view.bottom -= hbar->GetFixedHeight();
    const RECT& rc = item->GetPos();
    SIZE pos = layout->GetScrollPos();
    if (rc.top < view.top)
        pos.cy -= view.top - rc.top;
    else if (rc.bottom > view.bottom)
        pos.cy += rc.bottom - view.bottom;
    else
        return;
    layout->SetScrollPos(pos);
}

LRESULT CKRListUpComboWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE: {
        // The base class handles the creation first; the root container is asked for only
        // afterwards.
        LRESULT result = CComboWnd::HandleMessage(msg, wParam, lParam);
        if (auto* layout = dynamic_cast<CContainerUI*>(GetPaintManager()->GetRoot())) {
            // The skin's defaults for vertical layouts, then the list's own looks.
            if (CPaintManagerUI* boxManager = m_pOwner->GetManager()) {
                CDuiString defaults = boxManager->GetDefaultAttributeList(L"VerticalLayout");
                if (!defaults.empty())
                    layout->ApplyAttributeList(defaults.c_str());
            }
            // Later settings win: these values replace the skin's defaults, and the box's own
            // attributes applied below can replace these.
            layout->SetInset(RECT{1, 1, 1, 1});
            layout->SetBkColor(0xFFFFFFFF);
            layout->SetBorderColor(0xFFC6C7D2);
            layout->SetBorderSize(1);
            layout->EnableScrollBar(true, false);
            // The box's own drop-box attributes come last.
            CDuiString attributes = m_pOwner->GetDropBoxAttributeList();
            if (!attributes.empty())
                layout->ApplyAttributeList(attributes.c_str());
        }
        return result;
    }
    case WM_LBUTTONUP: {
        LRESULT result = 0;
        // The manager gets the release before the list closes, so that the control under the mouse
        // can still react to it.
        GetPaintManager()->MessageHandler(msg, wParam, lParam, result);
        // These macros keep the sign, so a release left of or above the window gives negative
        // coordinates instead of large positive ones.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* hit = GetPaintManager()->FindControl(pt);
        // Dragging the scroll bar keeps the list open; any other release closes it.
        if (!hit || wcscmp(hit->GetClass(), L"ScrollBarUI") != 0)
            Close();
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            if (m_pOwner) {
                // Keys change the box's selection at once while the list is open, so Escape has to
                // put the old one back.
                m_pOwner->SelectItem(m_iOldSel, false);
                EnsureSelectionVisible();
            }
            Close();
            return 0;
        }
        // There is nothing to commit here, because the keys have already changed the selection.
        if (wParam == VK_RETURN) {
            Close();
            return 0;
        }
        if (m_pOwner) {
            TEventUI event;
            event.Type = UIEVENT_KEYDOWN;
            event.pSender = m_pOwner;
            // The box's DoEvent chooses its action by chKey, so the key code must be copied there
            // as well as to wParam.
            event.chKey = static_cast<wchar_t>(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            event.dwTimestamp = GetTickCount();
            m_pOwner->DoEvent(event);
            EnsureSelectionVisible();
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (m_pOwner) {
            TEventUI event;
            event.Type = UIEVENT_SCROLLWHEEL;
            event.pSender = m_pOwner;
            // The wheel distance is the signed high word: without the cast -120 would read as
            // 65416 and pass for an upward turn. Only the direction is passed on, 1 for down and 0
            // for up.
            event.wParam = MAKELPARAM(static_cast<int16_t>(HIWORD(wParam)) < 0 ? 1 : 0, 0);
            event.lParam = lParam;
            event.dwTimestamp = GetTickCount();
            m_pOwner->DoEvent(event);
            EnsureSelectionVisible();
        }
        return 0;
    default:
        break;
    }
    return CComboWnd::HandleMessage(msg, wParam, lParam);
}

// ---- CKRListupComboUI ----------------------------------------------------------

LPCTSTR CKRListupComboUI::GetClass() const
{
    return L"KRListupComboUI";
}

void* CKRListupComboUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"KRListupCombo") == 0)
        return this;
    return CComboUI::GetInterface(name);
}

// Works in client coordinates first and then adds `origin` to compare with the screen's work area.
// With the origin at 0, a box from (100, 500) to (220, 524), a 200 x 300 drop box and 140 of items
// give a list from (60, 344) to (260, 494).
RECT CKRListupComboUI::PlaceDropRect(const RECT& box, SIZE dropBox, int itemsHeight, POINT origin,
                                     const RECT& workArea, bool* below)
{
    int left = box.left;
    int right = box.right;
    if (dropBox.cx > 0) {
        // A list wider than the box is centred over it.
        if (box.right - box.left < dropBox.cx)
            left = box.left - (dropBox.cx - (box.right - box.left)) / 2;
        // A list narrower than the box starts at the box's left edge; without a positive
        // dropBox.cx the list keeps the box's width.
        right = left + dropBox.cx;
    }
    int height = std::min(itemsHeight + 10, static_cast<int>(dropBox.cy));
    RECT rc{left, box.top - kGapAbove - height, right, box.top - kGapAbove};
    rc.left += origin.x;
    rc.right += origin.x;
    rc.top += origin.y;
    rc.bottom += origin.y;
    bool fallBack = rc.top < workArea.top;
    if (fallBack) {
        // No room above on this screen: right below the box, without the gap,
        // unless the screen ends sooner below than above; the list is cut to
        // the room on the side it takes and scrolls.
        const int roomAbove = rc.bottom - workArea.top;
        const int roomBelow = workArea.bottom - (box.bottom + origin.y);
        // Below is taken if the whole list fits there or if that side has at least as much room as
        // above. With the box's top at 100, only 94 are left above, so a list 150 high goes below
        // if 150 are free.
        if (height <= roomBelow || roomBelow >= roomAbove) {
            rc.top = box.bottom + origin.y;
            // roomBelow is negative when the box ends under the work area; the lower limit of 0
            // keeps the rectangle from turning upside down.
            rc.bottom = rc.top + std::max(std::min(height, roomBelow), 0);
        } else {
            // The list stays above and loses its top part, so `below` must report false although
            // the full height did not fit.
            rc.top = workArea.top;
            fallBack = false;
        }
    }
    if (below)
        *below = fallBack;
    return rc;
}

bool CKRListupComboUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_pWindow)
        return true;
    if (!m_pManager)
        return false;
    HWND hwnd = m_pManager->GetPaintWindow();
    SIZE dropBox = GetDropBoxSize();
    int width = dropBox.cx > 0 ? dropBox.cx : m_rcItem.right - m_rcItem.left;
    int itemsHeight = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        // Hidden items take no space in the list and must not add to its height.
        if (item->IsVisible())
            itemsHeight += item->EstimateSize(SIZE{width, dropBox.cy}).cy;
    }
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    RECT rc = PlaceDropRect(m_rcItem, dropBox, itemsHeight, origin, GetWorkArea(hwnd));
    auto* wnd = new CKRListUpComboWnd(this, m_iCurSel); // deletes itself when its window is gone
    // Set before Init, so that a call to Activate made while the window is being created returns
    // at the check above instead of opening a second list.
    m_pWindow = wnd;
    wnd->Init(this, &rc);
    if (m_pManager)
        m_pManager->SendNotify(this, L"dropdown");
    Invalidate();
    return true;
}

// Walks from `start` until it meets a visible, enabled list item, and gives -1 when it runs off
// either end or starts outside the list. `step` must not be 0, or the loop could stay on one item
// for ever.
int CKRListupComboUI::SelectableFrom(int start, int step) const
{
    for (int i = start; i >= 0 && i < GetCount(); i += step) {
        CControlUI* item = GetItemAt(i);
        if (item && item->IsVisible() && item->IsEnabled() && item->GetInterface(L"ListItem"))
            return i;
    }
    return -1;
}

void CKRListupComboUI::DoEvent(TEventUI& event)
{
    // With the mouse disabled, mouse events go to the parent, so the box neither opens nor changes
    // its selection.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CContainerUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            Activate();
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        }
        return;
    case UIEVENT_KEYDOWN: {
        int target = -1;
        switch (event.chKey) {
        case kKeyF4:
            Activate();
            return;
        case kKeyUp:
        case kKeyPrior:
            // Page Up and Page Down move by one selectable item, just like the arrows. With
            // m_iCurSel at -1, Down starts at item 0, while Up starts at -2 and finds nothing.
            target = SelectableFrom(m_iCurSel - 1, -1);
            break;
        case kKeyDown:
        case kKeyNext:
            target = SelectableFrom(m_iCurSel + 1, 1);
            break;
        case kKeyHome:
            target = SelectableFrom(0, 1);
            break;
        case kKeyEnd:
            target = SelectableFrom(GetCount() - 1, -1);
            break;
        default:
            CComboUI::DoEvent(event);
            return;
        }
        // There is no wrapping: Down on the last item yields -1 and the selection stays.
        if (target >= 0)
            SelectItem(target, false);
        return;
    }
    default:
        CComboUI::DoEvent(event);
        return;
    }
}

// This empty override keeps the base class's text painting from running for the box.
void CKRListupComboUI::PaintText(HDC)
{
}
