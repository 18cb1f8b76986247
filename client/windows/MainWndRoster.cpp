// CMainWnd: the roster from the room's user list and presence events, the
// student search, the student menu and the server's prompts.
#include "client/windows/MainWnd.h"

#include "client/controls/KRMessageBox.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/SettingWnd.h"
#include "client/windows/SpeakWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <list>
#include <vector>

namespace {

// The roster count's word: plural and singular.
constexpr int kTextParticipants = 3;
constexpr int kTextParticipant = 87;

constexpr uint16_t kPresenceOnline = 805;
constexpr uint16_t kPresenceOffline = 806;

} // namespace

// A missing roster counts as 0 rows. The language table picks the singular or plural word for the
// number; without a table the bare number is shown.
void CMainWnd::UpdateStudentCount()
{
    DuiLib::CControlUI* label = Find(L"StudentCountLab");
    if (!label)
        return;
    int rows = m_roster ? m_roster->GetCount() : 0;
    CSessionContext* context = Context();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    label->SetText(language ? language->GetCountText(rows, kTextParticipant, kTextParticipants)
                            : FormatWide(L"%d", rows));
}

void CMainWnd::ShowTeacherName(const std::wstring& nickName)
{
    auto* label = Find(L"TeacherName");
    if (!label)
        return;
    CSessionContext* context = Context();
    label->SetText(context && context->GetLanguage()
                       ? FormatWide(L"%ls : %ls", context->GetLanguage()->GetText(48).c_str(), nickName.c_str())
                       : FormatWide(L"Lector : %ls", nickName.c_str()));
}

// Replaces the whole roster with the server's list and then renews what is derived from it: the
// count, the speakers' conversations and the teacher's name. With wParam 0 the query failed and
// lParam is an error code, so it must not be taken as a pointer.
void CMainWnd::OnRoomUsers(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 0) {
        CLogFile::GetInstance().Write(L"Error : Query Room Users Failed, Code = %d", static_cast<int>(lParam));
        return;
    }
    // Ownership is taken before the roster is checked, so the list is freed even when there is no
    // roster to fill.
    std::unique_ptr<ParticipantList> list = TakePosted<ParticipantList>(lParam);
    if (!list || !m_roster)
        return;
    // These pointers are borrowed: the records stay alive through list, which goes away when the
    // method returns.
    std::vector<ParticipantRecord*> records;
    records.reserve(list->size());
    for (auto& r : *list)
        records.push_back(r.get());
    m_roster->ReplaceAll(records);
    UpdateStudentCount();
    OpenSpeakerConversations();
    ParticipantRecord teacher;
    if (m_roster->FindTeacher(teacher))
        ShowTeacherName(teacher.m_nickName);
}

// Brings one user's arrival or departure into the roster. The announcement stays empty unless the
// roster accepted the arrival or knew the departing user, and only a filled one is shown and
// relayed.
void CMainWnd::OnPresence(WPARAM wParam, std::unique_ptr<PresenceRecord> record)
{
    if (!record || !m_roster)
        return;
    const ParticipantRecord& user = record->m_user;
    std::wstring announcement;
    if (wParam == kPresenceOnline) {
        ParticipantRecord old;
        bool taken = false;
        if (m_roster->FindParticipant(user.m_userId, old)) {
            taken = m_roster->UpdateParticipant(user);
            // old was copied before the update and keeps the former role and name. A user who was
            // speaking and comes online again loses the old conversation, and the bulletin uses
            // the name it was held under.
            if (taken && IsSpeakingRole(old.m_role)) {
                CloseConversation(user.m_userId);
                SetBulletin(old.m_nickName, 61);
            }
        } else {
            taken = m_roster->AddParticipant(user);
        }
        if (taken) {
            CSessionContext* context = Context();
            announcement = context && context->GetLanguage()
                               ? user.m_nickName + context->GetLanguage()->GetText(19)
                               : FormatWide(L"%ls Online", user.m_nickName.c_str());
            if (IsTeacherRole(user.m_role))
                ShowTeacherName(user.m_nickName);
        }
        RefreshMicQueue();
    } else if (wParam == kPresenceOffline) {
        // Name and role are taken from the roster and not from the event. The copy also stays
        // valid after the row is removed below.
        ParticipantRecord row;
        if (!m_roster->FindParticipant(user.m_userId, row))
            return;
        CSessionContext* context = Context();
        announcement = context && context->GetLanguage() ? row.m_nickName + context->GetLanguage()->GetText(20)
                                                         : FormatWide(L"%ls Offline", row.m_nickName.c_str());
        // An invited user already occupies a conversation, so it is closed as well. The bulletin
        // is kept for those who were really speaking.
        if (row.m_role == kRoleInvited || IsSpeakingRole(row.m_role))
            CloseConversation(row.m_userId);
        if (IsSpeakingRole(row.m_role))
            SetBulletin(row.m_nickName, 61);
        // Removal comes before the queue refresh and the student count, which would otherwise
        // still include the user.
        m_roster->RemoveParticipant(row);
        RefreshMicQueue();
    } else {
        CLogFile::GetInstance().Write(L"Error : WM_USER_PRESENCE, get wrong wparam(%d)", static_cast<int>(wParam));
        return;
    }
    if (!announcement.empty()) {
        ShowSystemText(announcement);
        RelaySystemText(announcement);
    }
    UpdateStudentCount();
}

// Searches the roster by name and fills a separate result list, leaving the full list untouched.
// An empty input returns before any page is switched.
void CMainWnd::SearchStudents()
{
    DuiLib::CControlUI* input = Find(L"SearchStudentInput");
    auto* results = dynamic_cast<CStudentList*>(Find(L"SearchedStudentList"));
    auto* listTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"StudentListTab"));
    if (!input || input->GetText().empty() || !m_roster)
        return;
    if (auto* searchTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchStudentTab")))
        searchTab->SelectItem(1);
    std::vector<ParticipantRecord> matches;
    m_roster->SearchByName(input->GetText(), matches);
    if (results) {
        results->ReplaceAll({});
        for (const ParticipantRecord& r : matches)
            results->AddParticipant(r);
    }
    // Page 1 holds the results, page 2 stands for no match, and page 0 is what StopStudentSearch
    // returns to.
    if (listTab)
        listTab->SelectItem(matches.empty() ? 2 : 1);
}

void CMainWnd::StopStudentSearch()
{
    // Goes first on purpose: if clearing the input below raises a text change, OnTextChanged finds
    // the tab at 0 and does not call this method again.
    if (auto* searchTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchStudentTab")))
        searchTab->SelectItem(0);
    DuiLib::CControlUI* input = Find(L"SearchStudentInput");
    if (input && !input->GetText().empty())
        input->SetText(L"");
    auto* listTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"StudentListTab"));
    if (listTab && listTab->GetCurSel() == 1) {
        if (auto* results = dynamic_cast<CStudentList*>(Find(L"SearchedStudentList")))
            results->ReplaceAll({});
    }
    if (listTab)
        listTab->SelectItem(0);
}

// Only emptying the search box has an effect here: it ends a running search. Typing does not start
// one.
void CMainWnd::OnTextChanged(DuiLib::TNotifyUI& msg)
{
    if (msg.pSender->GetName() != L"SearchStudentInput" || !msg.pSender->GetText().empty())
        return;
    auto* searchTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchStudentTab"));
    if (searchTab && searchTab->GetCurSel() != 0)
        StopStudentSearch();
}

// Invited users count as taken slots, so open invitations cannot exceed the room left; applicants
// do not count. With 3 slots, 2 speakers and 1 invitation make 3 >= 3, which is full. Without a
// roster nothing counts as taken.
bool CMainWnd::ConversationSlotsFull() const
{
    if (!m_roster)
        return false;
    std::list<uint32_t> speakers;
    const int taken = static_cast<int>(m_roster->GetSpeakerIds(speakers).size()) + m_roster->GetInvitedCount();
    return taken >= m_conversations.Count();
}

// Turns a menu command on a student's row into a request to the server. Nothing changes locally
// here; a new role takes effect when OnRoleChanged receives it.
void CMainWnd::OnStudentMenuCommand(DuiLib::TNotifyUI& msg)
{
    auto* row = dynamic_cast<CStudentListElement*>(msg.pSender);
    const ParticipantRecord* user = row ? row->GetParticipant() : nullptr;
    CSessionContext* context = Context();
    if (!user || !context)
        return;
    if (msg.sType == L"ThrowOut") {
        m_link->SendKickOff(user->m_userId);
    } else if (msg.sType == L"InviteSpeak") {
        if (!(context->m_room.m_mode & RoomInfoRecord::kModeMicApply)) {
            // Posted instead of shown directly, so the message box opens only after this handler
            // has returned. OnPrompt interprets the codes 2 and 3.
            PostMessageW(m_hWnd, WM_CLASSROOM_PROMPT, 3, 0);
            return;
        }
        if (ConversationSlotsFull())
            PostMessageW(m_hWnd, WM_CLASSROOM_PROMPT, 2, 0);
        else
            m_link->SendChangeRole(user->m_userId, kRoleInvited);
    } else if (msg.sType == L"CancelSpeak") {
        m_link->SendChangeRole(user->m_userId, kRoleAudience);
    }
    // "SetAssistant", "UnsetAssistant", "ChangeTeacher", "ForbidSpeaking": accepted, nothing to do.
}

// Only code 1 carries data: lParam is then a posted 64-bit value whose ownership is taken here.
// Code 2 reports full conversation slots, and the remaining codes, such as the 3 posted by the
// student menu, show text 84.
void CMainWnd::OnPrompt(WPARAM code, LPARAM lParam)
{
    if (code == 1) {
        OnDownloadFailedPrompt(TakePosted<uint64_t>(lParam));
        return;
    }
    if (code == 2)
        ShowMessageBox(m_hWnd, Text(83, L"There are 3 speakers now, you Cannot invite more people to conversation!"),
                       Text(39, L"Prompt"), 0);
    else
        ShowMessageBox(m_hWnd, Text(84, L"You have already fobidden others to speak!! Please allow speaking first."),
                       Text(39, L"Prompt"), 0);
}
