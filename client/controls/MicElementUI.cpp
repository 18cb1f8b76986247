// CMicElementUI: painting of the name, status and button, and the button's states.
#include "client/controls/MicElementUI.h"

#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>

namespace {

// Paints one queue row and turns a press on its drawn button into a note from the owning list.
// DoPaint lays down the background and the line, then DrawItemText places button, status and name
// from right to left and saves the button and name rectangles. DoEvent, GetButtonColor and
// GetToolTip test the mouse against those saved rectangles, so hit testing follows the last paint.
// The record is set once, in the constructor, so its role fixes label, look and note for the life
// of the row.
constexpr int kRowHeight = 26;
constexpr int kButtonMargin = 10;
// The button grows with its label (languages differ), never below the
// narrowest width, with the label's padding on either side.
constexpr int kMinButtonWidth = 30;
constexpr int kButtonTextPadding = 8;
constexpr int kButtonHeight = 20;
constexpr int kButtonRound = 8;
// Space between the button's left edge and what stands next to it, the status or the name.
constexpr int kGapBeforeButton = 30;
constexpr int kStatusFont = 1;
constexpr DWORD kStatusColor = 0xFF5B6472;

// Giving the microphone is the row's primary action: accent fill, white
// label. Taking it back is a plain button: white, bordered, body text.
struct ButtonLook
{
    DWORD normal;
    DWORD hot;
    DWORD pushed;
    DWORD text;
    // 0 means no outline: DrawItemText then skips the round rectangle.
    DWORD border;
};
constexpr ButtonLook kGiveLook{0xFF2563EB, 0xFF1D4ED8, 0xFF1E40AF, 0xFFFFFFFF, 0};
constexpr ButtonLook kTakeBackLook{0xFFFFFFFF, 0xFFF3F5F8, 0xFFE4E8EE, 0xFF1F2937, 0xFFD5DAE1};

// A text of the language table; the English one only when there is no table.
std::wstring LanguageText(int id, const wchar_t* fallback)
{
    CSessionContext* context = CSessionContext::GetInstance();
    if (!context || !context->GetLanguage())
        return fallback;
    // The fallback covers a missing table only; whatever the table returns for the id is shown as
    // it is.
    return context->GetLanguage()->GetText(id);
}

bool Contains(const RECT& rc, POINT pt)
{
    // Left and top belong to the rectangle, right and bottom do not: from 134 to 190, x = 189 is
    // inside and x = 190 is not.
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

CMicElementUI::CMicElementUI(const ParticipantRecord& record) : m_record(record)
{
    const std::wstring& name = record.m_nickName.empty() ? record.m_userName : record.m_nickName;
    m_sText = name;
    m_sToolTip = name;
    SetFixedHeight(kRowHeight);
}

LPCTSTR CMicElementUI::GetClass() const
{
    return L"MicElementUI";
}

void* CMicElementUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"MicElement") == 0)
        return this;
    return CListElementUI::GetInterface(name);
}

UINT CMicElementUI::GetControlFlags() const
{
    return IsEnabled() ? DuiLib::UIFLAG_SETCURSOR : 0;
}

DuiLib::CDuiString CMicElementUI::GetToolTip() const
{
    // Only the name's area has a tooltip; it gives the full text, which painting may have cut with
    // an ellipsis.
    if (m_pManager && Contains(m_rcName, m_pManager->GetMousePos()))
        return m_sText;
    return DuiLib::CDuiString();
}

std::wstring CMicElementUI::GetButtonText() const
{
    if (m_record.m_role == kRoleApplied)
        return LanguageText(65, L"Speak");
    // Every role other than applied ends here, the same split by which the button's look is
    // chosen.
    return LanguageText(66, L"Cancel");
}

std::wstring CMicElementUI::GetStatusText() const
{
    if (m_record.m_role == kRoleInvited)
        return LanguageText(67, L"[Connecting]");
    return std::wstring();
}

bool CMicElementUI::InButton(POINT pt) const
{
    return Contains(m_rcButton, pt);
}

DWORD CMicElementUI::GetButtonColor() const
{
    const ButtonLook& look = m_record.m_role == kRoleApplied ? kGiveLook : kTakeBackLook;
    POINT mouse = m_pManager ? m_pManager->GetMousePos() : POINT{-1, -1};
    // The flags alone do not decide. A mouse leave clears only the row's hot flag, so a button
    // still marked hot gets its normal colour back through the position test. Pushed comes first
    // because a pressed button can be hot as well.
    if ((m_uButtonState & DuiLib::UISTATE_PUSHED) && InButton(mouse))
        return look.pushed;
    if ((m_uButtonState & DuiLib::UISTATE_HOT) && InButton(mouse))
        return look.hot;
    return look.normal;
}

void CMicElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!ClipPaintRect(rcPaint))
        return;
    if (!m_pOwner)
        return;
    const DuiLib::TListInfoUI* info = m_pOwner->GetListInfo();
    // The tests run from weakest to strongest, each overwriting the one before: plain, hot,
    // selected, disabled. A selected row under the mouse therefore takes the selected colour. With
    // alternating backgrounds the odd rows start at 0, which paints no fill.
    DWORD color = (info->bAlternateBk && m_iIndex % 2 != 0) ? 0 : info->dwBkColor;
    if (IsRowHot())
        color = info->dwHotBkColor;
    if (m_bSelected)
        color = info->dwSelectedBkColor;
    if (!IsEnabled())
        color = info->dwDisabledBkColor;
    if (color)
        DuiLib::CRenderEngine::DrawColor(hDC, m_rcItem, color);
    // Drawn after the fill, which would otherwise cover it.
    if (info->dwLineColor) {
        RECT line{m_rcItem.left, m_rcItem.bottom - 1, m_rcItem.right, m_rcItem.bottom - 1};
        DuiLib::CRenderEngine::DrawLine(hDC, line, 1, info->dwLineColor);
    }
    DrawItemText(hDC, m_rcItem);
}

void CMicElementUI::DrawItemText(HDC hDC, const RECT& rcItem)
{
    using DuiLib::CRenderEngine;
    if (!m_pOwner || !m_pManager || m_sText.empty())
        return;
    const DuiLib::TListInfoUI* info = m_pOwner->GetListInfo();

    const ButtonLook& look = m_record.m_role == kRoleApplied ? kGiveLook : kTakeBackLook;
    const std::wstring buttonText = GetButtonText();
    const SIZE textSize = CRenderEngine::GetTextSize(hDC, m_pManager, buttonText, info->nFont, DT_SINGLELINE);
    // Never wider than half the row, so the name keeps its room.
    const int widest = std::max(kMinButtonWidth, static_cast<int>(rcItem.right - rcItem.left) / 2);
    // In a row from 0 to 200, a label 40 wide gives 40 + 2 * 8 = 56, which lies between 30 and
    // 100, so the button spans 134 to 190. The max above keeps the upper bound from dropping below
    // the lower one in a very narrow row, as std::clamp requires.
    const int width = std::clamp(static_cast<int>(textSize.cx) + 2 * kButtonTextPadding, kMinButtonWidth, widest);
    RECT button;
    button.right = rcItem.right - kButtonMargin;
    button.left = button.right - width;
    button.top = rcItem.top + (rcItem.bottom - rcItem.top - kButtonHeight) / 2;
    button.bottom = button.top + kButtonHeight;
    CRenderEngine::DrawRoundColor(hDC, button, kButtonRound, kButtonRound, GetButtonColor());
    if (look.border)
        CRenderEngine::DrawRoundRect(hDC, button, 1, kButtonRound, kButtonRound, look.border);
    // The list's own horizontal alignment is removed first, since a DT_RIGHT left in it would
    // clash with the centring; DT_VCENTER works only together with DT_SINGLELINE.
    const UINT centred = (info->uTextStyle & ~(DT_CENTER | DT_RIGHT)) | DT_CENTER | DT_VCENTER | DT_SINGLELINE |
                         DT_END_ELLIPSIS;
    RECT label = button;
    CRenderEngine::DrawText(hDC, m_pManager, label, buttonText, look.text, info->nFont, centred);
    if (!SameRect(button, m_rcButton))
        m_rcButton = button;

    // Right limit of what is still to be drawn: 134 - 30 = 104 for the button above. A status 60
    // wide then moves it to 44 for the name.
    int nameRight = button.left - kGapBeforeButton;
    std::wstring status = GetStatusText();
    if (!status.empty()) {
        SIZE size = CRenderEngine::GetTextSize(hDC, m_pManager, status, info->nFont, DT_SINGLELINE);
        RECT rc{nameRight - size.cx, rcItem.top, nameRight, rcItem.bottom};
        CRenderEngine::DrawText(hDC, m_pManager, rc, status, kStatusColor, kStatusFont,
                                DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        nameRight -= size.cx;
    }

    // Same precedence as the background in DoPaint, but here 0 falls back to the manager's default
    // font colour.
    DWORD color = info->dwTextColor;
    if (IsRowHot())
        color = info->dwHotTextColor;
    if (m_bSelected)
        color = info->dwSelectedTextColor;
    if (!IsEnabled())
        color = info->dwDisabledTextColor;
    if (!color)
        color = m_pManager->GetDefaultFontColor();
    // The max keeps the rectangle from turning inside out when button and status use up the row;
    // the name then gets width 0.
    RECT name{rcItem.left + kButtonMargin, rcItem.top, std::max(rcItem.left + kButtonMargin, nameRight), rcItem.bottom};
    CRenderEngine::DrawText(hDC, m_pManager, name, m_sText, color, info->nFont,
                            info->uTextStyle | DT_SINGLELINE | DT_END_ELLIPSIS);
    RECT nameRect{rcItem.left + kButtonMargin, rcItem.top, name.right, rcItem.bottom};
    if (!SameRect(nameRect, m_rcName))
        m_rcName = nameRect;
}

void CMicElementUI::DoEvent(DuiLib::TEventUI& event)
{
    using namespace DuiLib;
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CControlUI::DoEvent(event);
        return;
    }
    const bool buttonEvent = event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_MOUSEENTER ||
                             event.Type == UIEVENT_MOUSELEAVE || event.Type == UIEVENT_BUTTONDOWN ||
                             event.Type == UIEVENT_BUTTONUP;
    // A disabled row swallows the five events named above, so neither the button nor the base
    // class reacts to them; the rest still reach the base class.
    if (!IsEnabled()) {
        if (!buttonEvent)
            CListElementUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_MOUSEMOVE:
        // Sliding off a hot button drops the pushed flag too, so returning to it does not show it
        // pressed.
        if (InButton(event.ptMouse))
            m_uButtonState |= UISTATE_HOT;
        else if (m_uButtonState & UISTATE_HOT)
            m_uButtonState &= ~(UISTATE_HOT | UISTATE_PUSHED);
        Invalidate();
        return;
    case UIEVENT_MOUSEENTER:
        m_uItemState |= UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSELEAVE:
        m_uItemState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
        // The note goes out on the press, not on the release. An applicant's row gives 1, an
        // invited or speaking user's row 0; any other role stays at -1 and sends nothing. A press
        // outside the button ends here without reaching the base class.
        if (InButton(event.ptMouse)) {
            m_uButtonState |= UISTATE_PUSHED;
            const uint8_t role = m_record.m_role;
            int give = -1;
            if (role == kRoleApplied)
                give = 1;
            else if (role == kRoleInvited || IsSpeakingRole(role))
                give = 0;
            // The sender has to be a control, while m_pOwner is only the owner interface, hence
            // the cast; an owner that is no control gets no note sent. User 7 with role 2 is
            // packed as 0x200000007.
            auto* list = dynamic_cast<CControlUI*>(m_pOwner);
            if (give >= 0 && list && m_pManager)
                m_pManager->SendNotify(list, L"micstatechanged", static_cast<WPARAM>(give),
                                       MakeMicStateParam(m_record.m_userId, role), true);
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        // The release only takes off the pressed look; the note has already gone out.
        if (InButton(event.ptMouse)) {
            m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_SETCURSOR:
        if (InButton(event.ptMouse)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return;
        }
        CListElementUI::DoEvent(event);
        return;
    default:
        CListElementUI::DoEvent(event);
        return;
    }
}
