// CStudentListMenu: the speaking page by the participant's role, the page
// size, and the choices sent to the row.
#include "client/controls/StudentListMenu.h"

#include "client/controls/StudentListElement.h"
#include "client/core/Roles.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

namespace {

// Turns a click in the popup menu into a notification sent in the name of the roster row it was
// opened for. InitWindow chooses the speaking tab from the participant's role, ShowPage switches
// to the requested page when "windowinit" arrives, and Notify looks the clicked button up in the
// table below. The row is fetched from the shared link at each use, because it can vanish while
// the menu is open.
struct Choice
{
    const wchar_t* button;
    const wchar_t* notification;
};

constexpr Choice kChoices[] = {
    {L"SetAssistantBtn", L"SetAssistant"},     {L"UnsetAssistantBtn", L"UnsetAssistant"},
    {L"ForbidSpeakingBtn", L"ForbidSpeaking"}, {L"AllowSpeakingBtn", L"AllowSpeaking"},
    {L"ThrowOutBtn", L"ThrowOut"},             {L"ChangeTeacherBtn", L"ChangeTeacher"},
    {L"InviteSpeakBtn", L"InviteSpeak"},       {L"CancelSpeakBtn", L"CancelSpeak"},
};

} // namespace

CStudentListMenu::CStudentListMenu(std::shared_ptr<CStudentRowLink> target, int page)
    : m_target(std::move(target)), m_page(page)
{
}

const wchar_t* CStudentListMenu::NotificationFor(const wchar_t* buttonName)
{
    for (const Choice& c : kChoices)
        if (buttonName && wcscmp(buttonName, c.button) == 0)
            return c.notification;
    return nullptr;
}

void CStudentListMenu::InitWindow()
{
    // Stays null when the skin has no such tab, and ShowPage then does nothing.
    m_operatorTab = dynamic_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"OperatorTab"));
    DuiLib::CControlUI* page = m_operatorTab ? m_operatorTab->GetItemAt(m_page) : nullptr;
    if (!page)
        return;
    CStudentListElement* row = m_target ? m_target->GetRow() : nullptr;
    if (row && row->GetParticipant()) {
        auto* speakTab = dynamic_cast<DuiLib::CTabLayoutUI*>(
            m_PaintManager.FindSubControlByName(page, L"SpeakTab"));
        if (speakTab) {
            // The role is read once, as the window is set up; a later change of role does not
            // switch the tab of an open menu.
            const uint8_t role = row->GetParticipant()->m_role;
            speakTab->SelectItem(role == kRoleInvited || IsSpeakingRole(role) ? 1 : 0);
        }
    }
    MakeLayered();
}

void CStudentListMenu::ShowPage()
{
    if (!m_operatorTab || m_operatorTab->GetCurSel() == m_page)
        return;
    // The old page has to be measured before SelectItem makes another one current.
    DuiLib::CControlUI* shown = m_operatorTab->GetItemAt(m_operatorTab->GetCurSel());
    const int shownHeight = shown ? shown->GetFixedHeight() : 0;
    if (!m_operatorTab->SelectItem(m_page))
        return;
    DuiLib::CControlUI* page = m_operatorTab->GetItemAt(m_page);
    const int height = page ? page->GetFixedHeight() : 0;
    if (height > 0 && height != shownHeight) {
        const SIZE init = m_PaintManager.GetInitSize();
        // The window changes by the difference between the pages: an initial height of 200 with
        // pages of 120 and 160 gives 240. The -1 keeps the width.
        ResizeClient(-1, init.cy + height - shownHeight);
    }
}

void CStudentListMenu::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType == L"windowinit") {
        ShowPage();
        return;
    }
    if (msg.sType != L"click" || !msg.pSender)
        return;
    const std::wstring name = msg.pSender->GetName();
    const wchar_t* notification = NotificationFor(name.c_str());
    CStudentListElement* row = m_target ? m_target->GetRow() : nullptr;
    if (notification && row && row->GetManager())
        row->GetManager()->SendNotify(row, notification, 0, 0);
    // A click closes the menu even when nothing was sent, be it an unlisted button or a row that
    // is gone.
    Close(1);
}
