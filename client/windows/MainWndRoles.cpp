// CMainWnd: role changes, the bulletin line and the microphone queue with
// the application for the microphone.
#include "client/windows/MainWnd.h"

#include "client/controls/KRMessageBox.h"
#include "client/controls/MidEllipsisLabelUI.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/TextFlashBtnUI.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/AvSession.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/LoginWnd.h"
#include "client/windows/SettingWnd.h"
#include "client/windows/SpeakWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>
#include <list>
#include <vector>

namespace {

// The teacher's line naming a student who applies for the microphone.
constexpr int kTextAppliesToSpeak = 144;

// The queue button while somebody waits in the queue: accent tint, accent
// border and bold accent count; otherwise the plain button of the skin.
struct QueueButtonLook
{
    DWORD bk;
    DWORD border;
    DWORD text;
    int font;
};
constexpr QueueButtonLook kQueueWaiting{0xFFDBE6FD, 0xFF2563EB, 0xFF1E40AF, 3};
constexpr QueueButtonLook kQueueEmpty{0xFFFFFFFF, 0xFFD5DAE1, 0xFF1F2937, 0};
// Must stay equal to CMicSeqWnd::kClassName. If they differ, FindWindowW finds nothing, and an
// open queue window is silently neither refilled nor moved.
constexpr const wchar_t* kMicSeqWndClass = L"__KiravoMicSeqWnd__";

} // namespace

// The name goes in as the label's prefix, apart from the message text. Without a label of this
// type nothing happens, and a missing text leaves the name alone.
void CMainWnd::SetBulletin(const std::wstring& nickName, int textId)
{
    if (auto* bulletin = dynamic_cast<CMidEllipsisLabelUI*>(Find(L"BulletinLabel"))) {
        bulletin->SetPrefix(nickName);
        bulletin->SetText(Text(textId, L""));
    }
}

// Applies one role change in a fixed order: the roster first, which yields the previous role, then
// conversation, bulletin and queue count, and the own role in the session context last. The
// conversation steps depend on the pair of previous and new role, so the roster must be asked
// before anything else.
void CMainWnd::OnRoleChanged(std::unique_ptr<RoleChangeRecord> record)
{
    CSessionContext* context = Context();
    if (!record || !context)
        return;
    const uint32_t userId = record->m_userId;
    const uint8_t role = record->m_role;
    // Copied before the context is updated at the end. When the change concerns the own user, this
    // is still the role held before it.
    const uint8_t ownRole = context->GetRole();
    const bool self = userId == context->m_self.m_userId;
    const bool micApply = (context->m_room.m_mode & RoomInfoRecord::kModeMicApply) != 0;
    uint8_t previous = 0;
    ParticipantRecord user;
    if (m_roster) {
        m_roster->SetParticipantRole(userId, role, previous);
        // A user the roster does not list has no conversation to touch.
        if (m_roster->FindParticipant(userId, user)) {
            // The teacher reads who asks for the microphone, not only a count.
            if (role == kRoleApplied && previous != kRoleApplied && !self && IsTeacherRole(ownRole))
                ShowSystemText(user.m_nickName + Text(kTextAppliesToSpeak, L"(applies to speak)"));
            // Only a user who applied, was invited or spoke has something to end. A former speaker
            // gets bulletin 61, a withdrawn invitation gets 74 and only at the teacher's side, and
            // a dropped application gets none.
            if ((previous == kRoleApplied || previous == kRoleInvited || IsSpeakingRole(previous)) &&
                IsAudienceRole(role)) {
                // Back to the audience: the conversation ends.
                CloseConversation(userId);
                if (IsAttendeeRole(ownRole) && self && micApply) {
                    if (auto* apply = Find(L"ApplyMicBtn"))
                        apply->SetText(Text(70, L"Apply MIc"));
                }
                if (IsSpeakingRole(previous))
                    SetBulletin(user.m_nickName, 61);
                else if (previous == kRoleInvited && IsTeacherRole(ownRole))
                    SetBulletin(user.m_nickName, 74);
            } else if (role == kRoleInvited && IsAttendeeRole(ownRole) && self &&
                       (ownRole == kRoleApplied || IsAudienceRole(ownRole))) {
                // The own invitation: it takes the teacher's slot.
                ShowConversationPage();
                int slot = -1;
                CWinContainerUI* container = FindConversationSlot(true, slot);
                // The own role is passed as kRoleInvited explicitly, because the context still
                // holds the old one at this point.
                OpenConversation(container, slot, kRoleInvited, kRoleInvited, userId);
                // Someone invited out of the audience never applied, so the button still offers to
                // apply. With the cancel caption the next click reaches WithdrawMicApplication; an
                // applicant's button already shows it.
                if (IsAudienceRole(ownRole)) {
                    if (auto* apply = Find(L"ApplyMicBtn"))
                        apply->SetText(Text(74, L"Cancel Apply"));
                }
            } else if (role == kRoleVoiceSpeaker || role == kRoleVideoSpeaker) {
                // An invited user may already have a conversation, which then only changes its
                // role. Opening another would take a second slot for the same user.
                if (HasConversation(userId)) {
                    SetConversationRole(userId, role);
                    PostStoredPen();
                } else {
                    ShowConversationPage();
                    int slot = -1;
                    CWinContainerUI* container = FindConversationSlot(false, slot);
                    OpenConversation(container, slot, context->GetRole(), role, userId);
                }
                SetBulletin(user.m_nickName, 73);
            }
        }
        RefreshMicQueue();
    }
    if (self) {
        // Stored only now, since the branches above compare against the role before the change.
        context->m_self.m_role = role;
        ApplySpeakerLayout(role);
        UpdatePaintPermissions();
        RefreshMicTip();
    }
}

// Counts speakers, applicants and invited users together: 1 speaking, 2 applying and 1 invited
// give 4. A teacher gets the number on the queue button and in an open queue window, an attendee
// only in the label. Rooms without microphone application are left alone.
void CMainWnd::RefreshMicQueue()
{
    CSessionContext* context = Context();
    if (!context || !m_roster || !(context->m_room.m_mode & RoomInfoRecord::kModeMicApply))
        return;
    std::list<uint32_t> speakers;
    const int n = static_cast<int>(m_roster->GetSpeakerIds(speakers).size()) + m_roster->GetApplyingCount() +
                  m_roster->GetInvitedCount();
    if (IsTeacherRole(context->GetRole())) {
        auto* button = dynamic_cast<CTextFlashBtnUI*>(Find(L"MicListBtn"));
        if (!button)
            return;
        // The button's own text serves as the memory of the last count; empty or non-numeric text
        // reads as 0. Going from 2 to 3 starts the flashing, while 3 to 3 or 3 to 2 stops it.
        const int shown = static_cast<int>(wcstol(button->GetText().c_str(), nullptr, 10));
        // The number has to be set before the button is enabled, because EnableMicListButton
        // refuses to enable a button that reads "0".
        button->SetText(FormatWide(L"%d", n > 0 ? n : 0));
        if (n <= 0) {
            EnableMicListButton(false);
        } else {
            EnableMicListButton(true);
            if (n > shown)
                button->StartFlash();
            else
                button->StopFlash();
        }
        HWND queueWnd = FindWindowW(kMicSeqWndClass, nullptr);
        if (queueWnd && IsWindowVisible(queueWnd)) {
            // The vector belongs to the queue window once the post succeeds, and CMicSeqWnd frees
            // it after filling its list. If the post fails, the unique_ptr still owns it. An empty
            // vector is sent as well and makes that window close.
            auto queue = std::make_unique<std::vector<ParticipantRecord>>();
            m_roster->CollectMicQueue(*queue);
            if (PostMessageW(queueWnd, WM_CLASSROOM_MIC_QUEUE, 0, reinterpret_cast<LPARAM>(queue.get())))
                queue.release();
        }
    } else if (IsAttendeeRole(context->GetRole())) {
        if (auto* count = Find(L"MicNumLabel"))
            count->SetText(FormatWide(L"%d", n));
    }
}

// Acts only on a real change of state, so colours and font are set once per transition and not at
// each refresh. Disabling also resets the text to "0", which the next comparison in
// RefreshMicQueue starts from.
void CMainWnd::EnableMicListButton(bool enable)
{
    DuiLib::CControlUI* button = Find(L"MicListBtn");
    if (!button || button->IsEnabled() == enable)
        return;
    if (enable && button->GetText() == L"0")
        return;
    if (!enable)
        button->SetText(L"0");
    button->SetEnabled(enable);
    // Enabled means somebody waits in the queue.
    const QueueButtonLook& look = enable ? kQueueWaiting : kQueueEmpty;
    button->SetBkColor(look.bk);
    button->SetBorderColor(look.border);
    if (auto* label = dynamic_cast<DuiLib::CLabelUI*>(button)) {
        label->SetTextColor(look.text);
        label->SetFont(look.font);
    }
}

void CMainWnd::ShowMicQueue()
{
    if (!m_roster) {
        CLogFile::GetInstance().Write(L"Error : Click Mic List, But Room list is Null!");
        return;
    }
    std::vector<ParticipantRecord> queue;
    m_roster->CollectMicQueue(queue);
    // The count on the button can be older than the roster; an empty queue corrects the button
    // instead of opening an empty window.
    if (queue.empty()) {
        EnableMicListButton(false);
        return;
    }
    if (!Find(L"TeacherModel")) {
        CLogFile::GetInstance().Write(L"Error : Click Mic List, But Find TeacherModel Control Failed!");
        return;
    }
    OpenMicQueueWindow(queue);
}

// The queue window is a popup in screen coordinates and does not follow the controls by itself, so
// a visible one is placed again by the same rule as on opening.
void CMainWnd::OnTeacherModelMoved()
{
    HWND queueWnd = FindWindowW(kMicSeqWndClass, nullptr);
    if (!queueWnd || !IsWindowVisible(queueWnd) || !Find(L"TeacherModel"))
        return;
    PlaceMicQueueWindow(queueWnd);
}

void CMainWnd::ToggleMicApplication()
{
    CSessionContext* context = Context();
    DuiLib::CControlUI* apply = Find(L"ApplyMicBtn");
    // A teacher never applies; the button is on the students' page only.
    if (!context || !apply || IsTeacherRole(context->GetRole()))
        return;
    // The button's text is the state: the server's answer may not have
    // changed the own role yet when the user clicks again.
    const std::wstring shown = apply->GetText();
    // The captions must come from the same text ids, 70 and 74, that the other methods put on the
    // button. A caption that matches neither makes the click do nothing.
    if (wcscasecmp(shown.c_str(), Text(74, L"Cancel Apply").c_str()) == 0) {
        WithdrawMicApplication();
        return;
    }
    if (wcscasecmp(shown.c_str(), Text(70, L"Apply MIc").c_str()) != 0)
        return;
    // Without an audio/video session the check counts as passed. Only 1 lets the application go
    // on; -1 leads to text 75, -2 to 76 and other results to 77.
    const int devices = m_avSession ? m_avSession->CheckAudioDevices() : 1;
    if (devices != 1) {
        const int text = devices == -1 ? 75 : (devices == -2 ? 76 : 77);
        const wchar_t* fallback = devices == -1 ? L"No microphone detected."
                                                : (devices == -2 ? L"No speaker detected." : L"No audio device detected.");
        ShowMessageBox(m_hWnd, Text(text, fallback), Text(39, L"Prompt"), 0);
        return;
    }
    // Only the request goes out here. The caption changes at once, while the own role waits for
    // OnRoleChanged.
    m_link->SendChangeRole(context->m_self.m_userId, kRoleApplied);
    apply->SetText(Text(74, L"Cancel Apply"));
}

void CMainWnd::WithdrawMicApplication()
{
    CSessionContext* context = Context();
    if (!context)
        return;
    m_link->SendChangeRole(context->m_self.m_userId, kRoleAudience);
    if (DuiLib::CControlUI* apply = Find(L"ApplyMicBtn"))
        apply->SetText(Text(70, L"Apply MIc"));
}

// Carries out the decision made in the queue window: 1 invites, 2 sends the user back to the
// audience, other commands are ignored. The user id travels as a plain value, so nothing has to be
// freed.
void CMainWnd::OnMicState(WPARAM command, LPARAM userId)
{
    const auto user = static_cast<uint32_t>(userId);
    if (command == 2) {
        m_link->SendChangeRole(user, kRoleAudience);
    } else if (command == 1) {
        if (ConversationSlotsFull())
            ShowMessageBox(m_hWnd, Text(83, L"There are 3 speakers now, you Cannot invite more people to conversation!"),
                           Text(39, L"Prompt"), 0);
        else
            m_link->SendChangeRole(user, kRoleInvited);
    }
}
