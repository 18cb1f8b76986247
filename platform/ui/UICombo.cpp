// CComboUI and its drop window CComboWnd.
#include "platform/ui/UICombo.h"

#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {

// Runs a combo box whose items belong to the box but are shown by a separate pop-up window.
// Activate creates the pop-up, which lends the items to a layout of its own on WM_CREATE and
// returns them to the box on WM_DESTROY. The selection stays in the box: m_iCurSel is -1 or an
// item index, and SelectItem changes and reports it. When its window is gone the pop-up clears the
// box's pointer to it and deletes itself, so the box can open a new one.
constexpr int kSwatchSide = 16;
constexpr int kSwatchRound = 4;

} // namespace

// ---- CComboWnd -----------------------------------------------------------------

void CComboWnd::Init(CComboUI* owner, const RECT* rcScreen)
{
    // Must be set before Create, because WM_CREATE arrives during that call and reads the owner's
    // items and attributes.
    m_pOwner = owner;
    RECT rc;
    if (rcScreen) {
        rc = *rcScreen;
    } else {
        RECT item = owner->GetPos();
        POINT topLeft{item.left, item.bottom};
        ClientToScreen(owner->GetManager()->GetPaintWindow(), &topLeft);
        SIZE box = owner->GetDropBoxSize();
        // A width of 0 means the width of the box: with the default drop size of 0 by 150, a box
        // from x 20 to 180 gets a list 160 wide and 150 high.
        int width = box.cx > 0 ? box.cx : item.right - item.left;
        int height = box.cy;
        rc = RECT{topLeft.x, topLeft.y, topLeft.x + width, topLeft.y + height};
        RECT area = GetWorkArea(owner->GetManager()->GetPaintWindow());
        // For example, a list 150 high under a box ending at y 700 would reach 850; if the work
        // area ends at 800, the list is moved so that its bottom touches the top of the box.
        if (rc.bottom > area.bottom) {
            // No room below: open above the combo box.
            POINT above{item.left, item.top};
            ClientToScreen(owner->GetManager()->GetPaintWindow(), &above);
            rc = RECT{above.x, above.y - height, above.x + width, above.y};
        }
    }
    Create(owner->GetManager()->GetPaintWindow(), nullptr, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, rc);
    if (m_hWnd)
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
}

LPCTSTR CComboWnd::GetWindowClassName() const
{
    return L"ComboWnd";
}

// Clears the owner's pointer before the delete, so the box sees itself as closed and loses its
// pressed look. The object must come from new, and nothing may touch it after this call.
void CComboWnd::OnFinalMessage(HWND)
{
    if (m_pOwner) {
        m_pOwner->m_pWindow = nullptr;
        m_pOwner->m_uButtonState &= ~UISTATE_PUSHED;
        m_pOwner->Invalidate();
    }
    delete this;
}

// Undoes the lending done in WM_CREATE. Setting m_pLayout to null at the end makes a second call
// return at once.
void CComboWnd::GiveItemsBack()
{
    if (!m_pLayout || !m_pOwner)
        return;
    while (m_pLayout->GetCount() > 0)
        m_pLayout->RemoveAt(0); // not destroyed: the layout does not own them
    // While lent, the items had the layout as parent and used the pop-up's manager. They must
    // point to the box and its manager again before both of those go away.
    for (int i = 0; i < m_pOwner->GetCount(); ++i)
        m_pOwner->GetItemAt(i)->SetManager(m_pOwner->GetManager(), m_pOwner, false);
    m_pLayout = nullptr;
}

LRESULT CComboWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE: {
        m_pm.Init(m_hWnd);
        auto* layout = new CVerticalLayoutUI;
        // The same item pointers sit in the box's list and in this layout. Ownership stays with
        // the box, so the layout must not delete them.
        layout->SetAutoDestroy(false);
        layout->SetBkColor(0xFFFFFFFF);
        layout->SetBorderColor(0xFF8A8A8A);
        layout->SetBorderSize(1);
        layout->SetInset(RECT{1, 1, 1, 1});
        // Applied after the built-in colours, border and inset, so the owner's attributes can
        // override them.
        CDuiString attributes = m_pOwner->GetDropBoxAttributeList();
        if (!attributes.empty())
            layout->ApplyAttributeList(attributes.c_str());
        m_pm.AttachDialog(layout);
        m_pm.AddNotifier(this);
        m_pLayout = layout;
        for (int i = 0; i < m_pOwner->GetCount(); ++i)
            layout->Add(m_pOwner->GetItemAt(i));
        return 0;
    }
    case WM_LBUTTONUP: {
        LRESULT result = 0;
        // The controls get the button release first, so the item under the pointer can act on it
        // before the window is closed.
        m_pm.MessageHandler(msg, wParam, lParam, result);
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* hit = m_pm.FindControl(pt);
        // A release on something that is not a list item, such as a scroll bar, leaves the list
        // open.
        if (hit && hit->GetInterface(L"ListItem"))
            Close();
        return 0;
    }
    case WM_KEYDOWN:
        // Both keys just close the list here; they return before the manager sees them and do not
        // change the selection.
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            Close();
            return 0;
        }
        break;
    case WM_DESTROY:
        // Done before the manager and the base class handle the message, while the layout still
        // exists.
        GiveItemsBack();
        break;
    default:
        break;
    }
    LRESULT result = 0;
    if (m_pm.MessageHandler(msg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

void CComboWnd::Notify(TNotifyUI&)
{
}

// ---- CComboUI ------------------------------------------------------------------

CComboUI::~CComboUI()
{
    // The drop window hands the items back before they go.
    if (m_pWindow)
        DestroyWindow(m_pWindow->GetHWND());
}

LPCTSTR CComboUI::GetClass() const
{
    return L"ComboUI";
}

void* CComboUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Combo") == 0)
        return this;
    // The list owner is a second base class with its own address inside the object, so the cast is
    // needed: a caller must turn the void pointer back into exactly the type that belongs to the
    // name.
    if (name && wcscmp(name, L"IListOwner") == 0)
        return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(name);
}

UINT CComboUI::GetControlFlags() const
{
    return UIFLAG_TABSTOP | UIFLAG_SETCURSOR;
}

bool CComboUI::Add(CControlUI* control)
{
    return AddAt(control, GetCount());
}

bool CComboUI::AddAt(CControlUI* control, int index)
{
    if (!CContainerUI::AddAt(control, index))
        return false;
    ListItemAdded(*this, control, index, m_iCurSel);
    return true;
}

// An unknown control has index -1 and gives false; a known one takes the same path as RemoveAt,
// including the selection update.
bool CComboUI::Remove(CControlUI* control)
{
    int index = GetItemIndex(control);
    return index >= 0 && RemoveAt(index);
}

bool CComboUI::RemoveAt(int index)
{
    if (m_pWindow)
        m_pWindow->Close();
    if (!CContainerUI::RemoveAt(index))
        return false;
    ListItemRemoved(*this, index, m_iCurSel);
    return true;
}

void CComboUI::RemoveAll()
{
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

void CComboUI::Reindex()
{
    ReindexListItems(*this);
}

TListInfoUI* CComboUI::GetListInfo()
{
    return &m_ListInfo;
}

int CComboUI::GetCurSel() const
{
    return m_iCurSel;
}

// Makes `index` the selection; a negative index clears it. Choosing the current index again
// succeeds without a notification, and an index past the end fails with the old selection kept.
bool CComboUI::SelectItem(int index, bool, bool triggerEvent)
{
    if (index == m_iCurSel)
        return true;
    if (index >= GetCount())
        return false;
    int old = m_iCurSel;
    // Changed before the items are told, so an item that asks for the current selection during
    // Select sees the new one.
    m_iCurSel = index;
    if (IListItemUI* item = AsListItem(GetItemAt(old)))
        item->Select(false);
    if (index >= 0) {
        IListItemUI* item = AsListItem(GetItemAt(index));
        // The old item is already unselected at this point, so a refusal leaves the box with no
        // selection and sends nothing.
        if (!item || !item->Select(true)) {
            m_iCurSel = -1;
            return false;
        }
    }
    Invalidate();
    // Carries the new index first and the old one second: going from item 2 to item 4 sends 4 and
    // 2.
    if (triggerEvent && m_pManager)
        m_pManager->SendNotify(this, L"itemselect", static_cast<WPARAM>(m_iCurSel), old);
    return true;
}

CDuiString CComboUI::GetText() const
{
    CControlUI* selected = GetItemAt(m_iCurSel);
    return selected ? selected->GetText() : CControlUI::GetText();
}

bool CComboUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    // An open list counts as success, so a second click does not create another window or send
    // "dropdown" again.
    if (m_pWindow)
        return true;
    m_pWindow = new CComboWnd; // deletes itself when its window is gone
    m_pWindow->Init(this);
    if (m_pManager)
        m_pManager->SendNotify(this, L"dropdown");
    Invalidate();
    return true;
}

void CComboUI::SetEnabled(bool enable)
{
    CContainerUI::SetEnabled(enable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

CControlUI* CComboUI::FindControl(FINDCONTROLPROC proc, void* data, UINT flags)
{
    // The items live in the drop window; here only the box itself is hit.
    if (flags & UIFIND_HITTEST)
        return CControlUI::FindControl(proc, data, flags);
    return CContainerUI::FindControl(proc, data, flags);
}

void CComboUI::SetPos(RECT rc, bool needInvalidate)
{
    CControlUI::SetPos(rc, needInvalidate); // items are laid out by the drop window
}

void CComboUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            Activate();
            // PUSHED stays set until the drop window's final message clears it, so the box looks
            // pressed while the list is open; releasing the button clears just CAPTURED.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        }
        return;
    case UIEVENT_BUTTONUP:
        m_uButtonState &= ~UISTATE_CAPTURED;
        Invalidate();
        return;
    case UIEVENT_MOUSEENTER:
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_SCROLLWHEEL: {
        // A low word of 0 steps back, other values step forward. The ends do not wrap: with three
        // items and index 2, the next would be 3 and is ignored. With nothing selected, a forward
        // step picks item 0.
        int next = m_iCurSel + (LOWORD(event.wParam) == 0 ? -1 : 1);
        if (next >= 0 && next < GetCount())
            SelectItem(next);
        return;
    }
    case UIEVENT_KEYDOWN:
        if (event.chKey == 0x26 && m_iCurSel > 0)
            SelectItem(m_iCurSel - 1);
        else if (event.chKey == 0x28 && m_iCurSel + 1 < GetCount())
            SelectItem(m_iCurSel + 1);
        else if (event.chKey == VK_RETURN || event.chKey == VK_SPACE)
            Activate();
        return;
    default:
        CContainerUI::DoEvent(event);
        return;
    }
}

// The box paints as a plain control; its items paint in the drop window.
void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    CControlUI::DoPaint(hDC, rcPaint);
}

// Tries disabled, pushed and hot in that order. A state without a picture of its own falls through
// to the next test and at last to the normal picture.
void CComboUI::PaintStatusImage(HDC hDC)
{
    const CDuiString* image = &m_sNormalImage;
    if (!IsEnabled() && !m_sDisabledImage.empty())
        image = &m_sDisabledImage;
    else if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.empty())
        image = &m_sPushedImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.empty())
        image = &m_sHotImage;
    if (!image->empty())
        DrawImage(hDC, *image);
}

void CComboUI::PaintText(HDC hDC)
{
    // The selected item draws its own text into the box.
    RECT rcText = m_rcItem;
    rcText.left += m_rcTextPadding.left;
    rcText.right -= m_rcTextPadding.right;
    rcText.top += m_rcTextPadding.top;
    rcText.bottom -= m_rcTextPadding.bottom;
    if (m_iCurSel >= 0 && !m_pWindow) {
        CControlUI* selected = GetItemAt(m_iCurSel);
        if (selected && selected->GetText().empty() && selected->GetBkColor()) {
            // An item that is a colour shows as a swatch of it.
            const int side = std::min<int>(kSwatchSide, rcText.bottom - rcText.top);
            // Centred vertically: a text area 24 high gives a side of 16 and an offset of (24 -
            // 16) / 2 = 4. An area 10 high shrinks the side to 10 with no offset.
            RECT swatch{rcText.left, rcText.top + (rcText.bottom - rcText.top - side) / 2, 0, 0};
            swatch.right = std::min<LONG>(swatch.left + side, rcText.right);
            swatch.bottom = swatch.top + side;
            CRenderEngine::DrawRoundColor(hDC, swatch, kSwatchRound, kSwatchRound, selected->GetBkColor());
        } else if (IListItemUI* item = AsListItem(selected)) {
            item->DrawItemText(hDC, rcText);
        }
    } else if (m_iCurSel >= 0 && m_pManager) {
        // While the list is open the box draws the text itself, as the item would.
        rcText.left += m_ListInfo.rcTextPadding.left;
        rcText.right -= m_ListInfo.rcTextPadding.right;
        rcText.top += m_ListInfo.rcTextPadding.top;
        rcText.bottom -= m_ListInfo.rcTextPadding.bottom;
        // A text colour of 0 in the list settings stands for the manager's default font colour.
        CRenderEngine::DrawText(hDC, m_pManager, rcText, GetText(), m_ListInfo.dwTextColor ? m_ListInfo.dwTextColor : m_pManager->GetDefaultFontColor(),
                                m_ListInfo.nFont, m_ListInfo.uTextStyle);
    } else if (m_iCurSel < 0 && m_pManager && !m_sText.empty()) {
        // Nothing chosen: the combo's own text (why the list is empty) in the disabled grey.
        const DWORD grey = m_ListInfo.dwDisabledTextColor ? m_ListInfo.dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
        CRenderEngine::DrawText(hDC, m_pManager, rcText, m_sText, grey, m_ListInfo.nFont, m_ListInfo.uTextStyle);
    }
}

// Names are tried against the box's own attributes, then the shared list settings, and last the
// container, so an earlier match hides a later one. `name` must not be null, since wcscmp reads
// it.
void CComboUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"textpadding") == 0)
        m_rcTextPadding = ParseRect(value);
    else if (wcscmp(name, L"normalimage") == 0)
        m_sNormalImage = value;
    else if (wcscmp(name, L"hotimage") == 0)
        m_sHotImage = value;
    else if (wcscmp(name, L"pushedimage") == 0)
        m_sPushedImage = value;
    else if (wcscmp(name, L"disabledimage") == 0)
        m_sDisabledImage = value;
    else if (wcscmp(name, L"dropbox") == 0)
        m_sDropBoxAttributes = value;
    else if (wcscmp(name, L"dropboxsize") == 0)
        m_szDropBox = ParseSize(value);
    else if (!SetListInfoAttribute(m_ListInfo, name, value))
        CContainerUI::SetAttribute(name, value);
}

} // namespace DuiLib
