// CStudentListElement: painting, events and the operations menu.
#include "client/controls/StudentListElement.h"

#include "client/controls/StudentListMenu.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>

namespace {

// Paints a roster row from its own copy of the participant record, opens the operations menu and
// keeps repeated placement cheap. SetPos either lays out the insides or only adds to an owed
// offset, which CatchUp settles before the insides are painted, searched or handed out. A menu
// receives a shared link instead of the row, and the destructor clears that link. The opener kept
// here is one static object shared by the rows, so replacing it affects the menus opened
// afterwards.
StudentMenuOpener& MenuOpener()
{
    static StudentMenuOpener opener;
    return opener;
}

} // namespace

CStudentListElement::CStudentListElement()
    : m_link(std::make_shared<CStudentRowLink>(this))
{
    BuildChildren();
}

CStudentListElement::CStudentListElement(const ParticipantRecord& record)
    : m_record(std::make_unique<ParticipantRecord>(record)), m_link(std::make_shared<CStudentRowLink>(this))
{
    // The tag points at the row's own copy, not at the caller's record, so it is valid exactly as
    // long as the row.
    SetTag(reinterpret_cast<UINT_PTR>(m_record.get()));
    BuildChildren();
}

CStudentListElement::~CStudentListElement()
{
    // Menus share ownership of the link and may outlive the row, and the WM_CLOSE below is only
    // posted, so the pointer has to be cleared here.
    m_link->m_row = nullptr;
    // Shown or not, the menu was opened for this row: it goes with it.
    if (m_menuWnd && IsWindow(m_menuWnd))
        PostMessageW(m_menuWnd, WM_CLOSE, 0, 0);
}

void CStudentListElement::SetMenuOpener(StudentMenuOpener opener)
{
    MenuOpener() = std::move(opener);
}

void CStudentListElement::BuildChildren()
{
    auto* layout = new DuiLib::CHorizontalLayoutUI();
    // Disabled, so the mouse finds the row rather than its parts.
    layout->SetEnabled(false);
    m_icon = new DuiLib::CControlUI();
    m_name = new DuiLib::CLabelUI();
    layout->Add(m_icon);
    layout->Add(m_name);
    Add(layout);
    m_layout = layout;
}

bool CStudentListElement::CanMoveInsides(const RECT& rc) const
{
    // Parts added or removed, or a change of their size or visibility, mark
    // the row or its inner layout.
    if (!m_laidOut || IsUpdateNeeded() || m_layout->IsUpdateNeeded())
        return false;
    // Only the size counts: a row going from (0,40,200,80) to (0,0,200,40) stays 200 by 40 and can
    // move without a layout.
    return rc.right - rc.left == m_rcItem.right - m_rcItem.left && rc.bottom - rc.top == m_rcItem.bottom - m_rcItem.top;
}

void CStudentListElement::SetVisible(bool visible)
{
    // Changes made while hidden mark nothing: a row shown again is laid out.
    m_laidOut = false;
    CListContainerElementUI::SetVisible(visible);
}

void CStudentListElement::SetInternVisible(bool visible)
{
    m_laidOut = false;
    CListContainerElementUI::SetInternVisible(visible);
}

void CStudentListElement::SetPos(RECT rc, bool needInvalidate)
{
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    if (!CanMoveInsides(rc)) {
        // A full layout places the insides from rc itself; an offset still owed from earlier moves
        // would then shift them a second time.
        m_owed = POINT{0, 0};
        CListContainerElementUI::SetPos(rc, needInvalidate);
        m_laidOut = true;
        return;
    }
    // Taken before CControlUI::SetPos replaces m_rcItem. Moves add up: top 80 to 40 to 60 owes -40
    // + 20 = -20.
    m_owed.x += rc.left - m_rcItem.left;
    m_owed.y += rc.top - m_rcItem.top;
    CControlUI::SetPos(rc, needInvalidate);
}

void CStudentListElement::CatchUp() const
{
    if (m_owed.x == 0 && m_owed.y == 0)
        return;
    const POINT d = m_owed;
    m_owed = POINT{0, 0};
    // The same layout moved: each part keeps its place within the row.
    DuiLib::CControlUI* parts[] = {m_layout, m_icon, m_name};
    for (DuiLib::CControlUI* c : parts) {
        const RECT& at = c->GetPos();
        // The qualified call sets one rectangle without laying out children, which is why the
        // layout, icon and name are each moved. With d.y = -20 a part at top 85 goes to 65.
        c->CControlUI::SetPos(RECT{at.left + d.x, at.top + d.y, at.right + d.x, at.bottom + d.y}, false);
    }
}

DuiLib::CControlUI* CStudentListElement::FindControl(DuiLib::FINDCONTROLPROC proc, void* data, UINT flags)
{
    CatchUp();
    return CListContainerElementUI::FindControl(proc, data, flags);
}

LPCTSTR CStudentListElement::GetClass() const
{
    return L"CKRStudentListElement";
}

void* CStudentListElement::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"KRStudentListElement") == 0)
        return this;
    return CListContainerElementUI::GetInterface(name);
}

void CStudentListElement::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!ClipPaintRect(rcPaint))
        return;
    CatchUp();
    if (m_record && m_name) {
        // The label follows the record at paint time, so after a change to the record a repaint is
        // enough to show the new name.
        if (m_name->GetText() != m_record->m_nickName) {
            m_name->SetText(m_record->m_nickName);
            m_laidOut = false; // its width may follow the text
        }
        if (m_name->GetToolTip() != m_record->m_userName)
            m_name->SetToolTip(m_record->m_userName);
    }
    // Painted back to front: background, row style, then the children. The container's DoPaint is
    // named directly, which bypasses that of the immediate base class.
    DrawItemBk(hDC, m_rcItem);
    m_style.Paint(hDC, m_rcItem, (m_uItemState & DuiLib::UISTATE_HOT) != 0, m_bSelected);
    CContainerUI::DoPaint(hDC, rcPaint);
}

void CStudentListElement::DoEvent(DuiLib::TEventUI& event)
{
    using namespace DuiLib;
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CListContainerElementUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_BUTTONUP || event.Type == UIEVENT_CONTEXTMENU) {
        // The menu is anchored at the pointer's x but at the row's bottom edge, wherever in the
        // row the button was released.
        OpenMenu(POINT{event.ptMouse.x, m_rcItem.bottom});
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

void CStudentListElement::OpenMenu(POINT pt)
{
    if (!m_pOwner || !m_record || !m_pManager)
        return;
    CSessionContext* context = CSessionContext::GetInstance();
    // The local user needs a teacher role, and gets no menu on their own row.
    if (!context || m_record->m_userId == context->m_self.m_userId || !IsTeacherRole(context->GetRole()))
        return;
    const StudentMenuOpener& opener = MenuOpener();
    if (opener) {
        // An installed opener replaces the built-in popup entirely. Either way the window handle
        // is kept for the destructor to close.
        m_menuWnd = opener(m_link, 0, pt, m_pManager->GetPaintWindow());
        return;
    }
    m_menuWnd = CBubbleMenu::Popup(pt, std::make_unique<CStudentListMenu>(m_link, 0), m_pManager->GetPaintWindow());
}
