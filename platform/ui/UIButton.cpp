// CButtonUI, COptionUI and CCheckBoxUI.
#include "platform/ui/UIButton.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

namespace DuiLib {

// Turns mouse and key input into clicks, and paints buttons, options and check boxes by their
// state. DoEvent keeps the hot, pushed and captured bits in m_uButtonState, and the paint methods
// read them to choose colours and images. A completed click ends in the virtual Activate, where a
// button only notifies while an option first changes its selection. Options with the same group
// name find each other through the manager, so that selecting one clears the rest. A check box is
// an option under another class name.
CButtonUI::CButtonUI()
{
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

LPCTSTR CButtonUI::GetClass() const
{
    return L"ButtonUI";
}

// Each class answers to its own name and passes other names to its base, so a check box is found
// as "CheckBox", "Option" and "Button", while a plain button is not found as "Option".
void* CButtonUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Button") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CButtonUI::GetControlFlags() const
{
    return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

// The base class may refuse, and then no notification goes out.
bool CButtonUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, L"click");
    return true;
}

void CButtonUI::SetEnabled(bool enable)
{
    CControlUI::SetEnabled(enable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event)
{
    // With the mouse disabled, mouse events go to the parent as if the button were not there; key,
    // focus and cursor events are still handled below.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    auto inside = [this](const POINT& pt) {
        // Left and top edges count, right and bottom do not: with left 10 and right 50, x = 10 is
        // inside and x = 50 is not, so two adjoining buttons never both claim a point.
        return pt.x >= m_rcItem.left && pt.x < m_rcItem.right && pt.y >= m_rcItem.top && pt.y < m_rcItem.bottom;
    };
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        CLabelUI::DoEvent(event);
        return;
    case UIEVENT_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return;
    case UIEVENT_KEYDOWN:
        if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
            Activate();
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    // A double click counts as a press, so the second of two quick clicks fires as well.
    case UIEVENT_DBLCLICK:
        if (inside(event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // Captured lasts from press to release, while pushed follows the pointer: dragging off the
        // button shows it released, and dragging back shows it pressed again.
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (inside(event.ptMouse))
                m_uButtonState |= UISTATE_PUSHED;
            else
                m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            // Only a press that began here and ends inside an enabled button fires. The state is
            // cleared first and Activate comes last, so whatever the click sets off finds the
            // button already released.
            bool fire = inside(event.ptMouse) && IsEnabled();
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (fire)
                Activate();
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        // Only the hot bit goes; a press in progress stays captured and can still complete if the
        // pointer comes back.
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(const CDuiString& image)
{
    m_sNormalImage = image;
    Invalidate();
}

void CButtonUI::SetHotImage(const CDuiString& image)
{
    m_sHotImage = image;
    Invalidate();
}

void CButtonUI::SetPushedImage(const CDuiString& image)
{
    m_sPushedImage = image;
    Invalidate();
}

void CButtonUI::SetFocusedImage(const CDuiString& image)
{
    m_sFocusedImage = image;
    Invalidate();
}

void CButtonUI::SetDisabledImage(const CDuiString& image)
{
    m_sDisabledImage = image;
    Invalidate();
}

// Neither name nor value may be null: the name goes straight to wcscmp and image values become
// strings. Names not known here go on to the base class.
void CButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"normalimage") == 0)
        SetNormalImage(value);
    else if (wcscmp(name, L"hotimage") == 0)
        SetHotImage(value);
    else if (wcscmp(name, L"hotforeimage") == 0)
        m_sHotForeImage = value;
    else if (wcscmp(name, L"pushedimage") == 0)
        SetPushedImage(value);
    else if (wcscmp(name, L"pushedforeimage") == 0)
        m_sPushedForeImage = value;
    else if (wcscmp(name, L"focusedimage") == 0)
        SetFocusedImage(value);
    else if (wcscmp(name, L"disabledimage") == 0)
        SetDisabledImage(value);
    else if (wcscmp(name, L"hottextcolor") == 0)
        SetHotTextColor(ParseColor(value));
    else if (wcscmp(name, L"pushedtextcolor") == 0)
        SetPushedTextColor(ParseColor(value));
    else if (wcscmp(name, L"focusedtextcolor") == 0)
        SetFocusedTextColor(ParseColor(value));
    else if (wcscmp(name, L"hotbkcolor") == 0)
        m_dwHotBkColor = ParseColor(value);
    else if (wcscmp(name, L"pushedbkcolor") == 0)
        m_dwPushedBkColor = ParseColor(value);
    else
        CLabelUI::SetAttribute(name, value);
}

void CButtonUI::PaintText(HDC hDC)
{
    if (m_sText.empty() || !m_pManager)
        return;
    // A colour of 0 means "not set", so each state without a colour falls through to the next. A
    // button both pushed and hot, with only a hot colour set, uses the hot one; the disabled
    // colour overrides them all.
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor)
        color = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor)
        color = m_dwHotTextColor;
    else if (IsFocused() && m_dwFocusedTextColor)
        color = m_dwFocusedTextColor;
    if (!IsEnabled())
        color = m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

void CButtonUI::PaintStatusImage(HDC hDC)
{
    // A disabled image replaces everything else, state colours included.
    if (!IsEnabled() && !m_sDisabledImage.empty()) {
        DrawImage(hDC, m_sDisabledImage);
        return;
    }
    // State colours are painted before the images, so an image covers them wherever it is opaque.
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedBkColor)
        PaintStateColor(hDC, m_dwPushedBkColor);
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor)
        PaintStateColor(hDC, m_dwHotBkColor);
    // The first state with an image wins, in the order pushed, hot, focused, normal. A fore image
    // is drawn only along with the main image of its state.
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.empty()) {
        DrawImage(hDC, m_sPushedImage);
        if (!m_sPushedForeImage.empty())
            DrawImage(hDC, m_sPushedForeImage);
        return;
    }
    if (m_uButtonState & UISTATE_HOT) {
        if (!m_sHotImage.empty()) {
            DrawImage(hDC, m_sHotImage);
            if (!m_sHotForeImage.empty())
                DrawImage(hDC, m_sHotForeImage);
            return;
        }
    }
    if (IsFocused() && !m_sFocusedImage.empty()) {
        DrawImage(hDC, m_sFocusedImage);
        return;
    }
    if (!m_sNormalImage.empty())
        DrawImage(hDC, m_sNormalImage);
}

// The manager's group lists plain control pointers, so the option must leave it before it is gone.
COptionUI::~COptionUI()
{
    if (!m_sGroupName.empty() && m_pManager)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const
{
    return L"OptionUI";
}

void* COptionUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Option") == 0)
        return this;
    return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init)
{
    CButtonUI::SetManager(manager, parent, init);
    // A group name set before there was a manager could not be registered then, so the option
    // joins its group here.
    if (!m_sGroupName.empty() && m_pManager)
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(const CDuiString& group)
{
    if (group == m_sGroupName)
        return;
    // Leaving has to happen while m_sGroupName still holds the old name, under which the option
    // was registered.
    if (!m_sGroupName.empty() && m_pManager)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = group;
    if (!m_sGroupName.empty() && m_pManager)
        m_pManager->AddOptionGroup(m_sGroupName, this);
    Selected(m_bSelected, false);
}

void COptionUI::Selected(bool selected, bool triggerEvent)
{
    // An unchanged value does nothing, not even notify.
    if (m_bSelected == selected)
        return;
    m_bSelected = selected;
    if (m_bSelected)
        m_uButtonState |= UISTATE_SELECTED;
    else
        m_uButtonState &= ~UISTATE_SELECTED;
    // Only a newly selected option clears the others, so the nested Selected(false) calls do not
    // loop back. If A is selected and B is chosen with triggerEvent set, A sends "selectchanged"
    // first, then B.
    if (m_pManager && m_bSelected && !m_sGroupName.empty()) {
        for (CControlUI* c : m_pManager->GetOptionGroup(m_sGroupName)) {
            auto* other = static_cast<COptionUI*>(c->GetInterface(L"Option"));
            if (other && other != this)
                other->Selected(false, triggerEvent);
        }
    }
    if (m_pManager && triggerEvent)
        m_pManager->SendNotify(this, L"selectchanged");
    Invalidate();
}

bool COptionUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    // A grouped option can only be switched on by a click, so clicking the selected one leaves it
    // selected; one without a group toggles. "click" is sent in either case, after any
    // "selectchanged".
    if (!m_sGroupName.empty())
        Selected(true);
    else
        Selected(!m_bSelected);
    if (m_pManager)
        m_pManager->SendNotify(this, L"click");
    return true;
}

SIZE COptionUI::EstimateSize(SIZE available)
{
    return CButtonUI::EstimateSize(available);
}

void COptionUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"group") == 0)
        SetGroup(value);
    else if (wcscmp(name, L"selected") == 0)
        Selected(ParseBool(value), false);
    else if (wcscmp(name, L"selectedimage") == 0)
        SetSelectedImage(value);
    else if (wcscmp(name, L"selectedhotimage") == 0)
        SetSelectedHotImage(value);
    else if (wcscmp(name, L"foreimage") == 0)
        m_sForeImage = value;
    else if (wcscmp(name, L"selectedtextcolor") == 0)
        SetSelectedTextColor(ParseColor(value));
    else if (wcscmp(name, L"selectedbkcolor") == 0)
        SetSelectedBkColor(ParseColor(value));
    else
        CButtonUI::SetAttribute(name, value);
}

void COptionUI::PaintStatusImage(HDC hDC)
{
    if (m_bSelected) {
        if (m_dwSelectedBkColor)
            PaintStateColor(hDC, m_dwSelectedBkColor);
        // The selected images take the place of the button's state images, so a pushed image does
        // not show while one is drawn. With neither available, the button's own choice applies.
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.empty())
            DrawImage(hDC, m_sSelectedHotImage);
        else if (!m_sSelectedImage.empty())
            DrawImage(hDC, m_sSelectedImage);
        else
            CButtonUI::PaintStatusImage(hDC);
    } else {
        CButtonUI::PaintStatusImage(hDC);
    }
    // Drawn last, over either branch, whether selected or not.
    if (!m_sForeImage.empty())
        DrawImage(hDC, m_sForeImage);
}

void COptionUI::PaintText(HDC hDC)
{
    if (m_bSelected && m_dwSelectedTextColor) {
        // The selected colour stands in for the normal text colour during this call, so the
        // button's pushed, hot, focused and disabled colours still take precedence. It must be put
        // back, or the option would keep it once deselected.
        DWORD saved = m_dwTextColor;
        m_dwTextColor = m_dwSelectedTextColor;
        CButtonUI::PaintText(hDC);
        m_dwTextColor = saved;
        return;
    }
    CButtonUI::PaintText(hDC);
}

LPCTSTR CCheckBoxUI::GetClass() const
{
    return L"CheckBoxUI";
}

void* CCheckBoxUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"CheckBox") == 0)
        return this;
    return COptionUI::GetInterface(name);
}

// Goes through Selected, so a check box with a group name also clears the others in its group.
void CCheckBoxUI::SetCheck(bool check, bool triggerEvent)
{
    Selected(check, triggerEvent);
}

bool CCheckBoxUI::GetCheck() const
{
    return IsSelected();
}

} // namespace DuiLib
