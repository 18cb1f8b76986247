// CMainWnd: the conversation slots (one speaker window per slot) and the
// speak commands that open and close them.
#include "client/windows/MainWnd.h"

#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/SpeakWnd.h"
#include "platform/ui/WindowApi.h"

#include <list>

namespace {

// Only a window that still stands is handed out.
CSpeakWnd* StandingWindow(const CConversationSlots::Slot& taken)
{
    // The slot keeps the window as an untyped pointer, which is only compared here, not followed,
    // until the handle is known to belong to it. The comparison also catches a handle that Windows
    // has since given to another window.
    auto* wnd = static_cast<CSpeakWnd*>(taken.window);
    if (IsWindow(taken.handle) && platform::ui::WindowFromHandle(taken.handle) == wnd)
        return wnd;
    return nullptr;
}

} // namespace

// Slot 2 is looked up as "Conversation2". Null means that the layout has no such control or that
// it is of another class.
CWinContainerUI* CMainWnd::ConversationContainer(int slot)
{
    return dynamic_cast<CWinContainerUI*>(Find(FormatWide(L"Conversation%d", slot).c_str()));
}

// Choose picks the slot and learns through the first callback which slots the layout has. The
// number comes back in slot, its container as the result; a negative number gives null, which
// OpenConversation accepts.
CWinContainerUI* CMainWnd::FindConversationSlot(bool teacherSlot, int& slot)
{
    slot = m_conversations.Choose(
        teacherSlot, [this](int i) { return ConversationContainer(i) != nullptr; },
        [this](int to, const CConversationSlots::Slot& taken) {
            // Slot 0 is the teacher's: its occupant's window moves with it.
            if (CWinContainerUI* first = ConversationContainer(0))
                first->SetWindow(nullptr);
            // Taken out of slot 0 before it goes in here, so two containers do not hold one
            // window.
            ConversationContainer(to)->SetWindow(taken.handle);
        });
    return slot < 0 ? nullptr : ConversationContainer(slot);
}

void CMainWnd::OpenConversation(CWinContainerUI* container, int slot, int32_t viewerRole, int32_t conversationRole,
                                uint32_t peerUserId)
{
    CSessionContext* context = Context();
    if (!container || !context)
        return;
    // The lambda borrows arguments and locals by reference, so it must run before Open returns.
    // Its empty result says that no window was made.
    m_conversations.Open(slot, [&]() -> std::optional<CConversationSlots::Slot> {
        SpeakInitRecord init;
        init.m_viewerRole = viewerRole;
        init.m_ownUserId = context->m_self.m_userId;
        init.m_conversationRole = conversationRole;
        init.m_peerUserId = peerUserId;
        init.m_avSession = m_avSession.get();
        init.m_language = context->GetLanguage();
        ParticipantRecord peer;
        if (m_roster && m_roster->FindParticipant(peerUserId, peer))
            init.m_peerNickName = peer.m_nickName;
        auto* wnd = new CSpeakWnd(init); // deletes itself when its window is gone
        HWND hwnd = wnd->Create(m_hWnd, L"ConversatonWnd", 0x56000000, 0);
        if (!hwnd) {
            // Without a window there is no self-deletion, so the object is freed by hand.
            delete wnd;
            return std::nullopt;
        }
        container->SetWindow(hwnd);
        return CConversationSlots::Slot{wnd, hwnd, peerUserId};
    });
}

void CMainWnd::CloseConversation(uint32_t userId)
{
    m_conversations.Close(userId, [this](int slot, const CConversationSlots::Slot& taken) {
        // Posted, so this does not wait for the window to close; CloseAllConversations sends
        // instead and waits for each close to be handled.
        PostMessageW(taken.handle, WM_CLOSE, 0, 0);
        if (CWinContainerUI* container = ConversationContainer(slot))
            container->SetWindow(nullptr);
    });
}

void CMainWnd::CloseAllConversations()
{
    m_conversations.CloseAll([this](int slot, const CConversationSlots::Slot& taken) {
        // The container lets go before the window closes, so it is not left with a dead handle.
        if (CWinContainerUI* container = ConversationContainer(slot))
            container->SetWindow(nullptr);
        if (IsWindow(taken.handle))
            SendMessageW(taken.handle, WM_CLOSE, 0, 0);
    });
}

CSpeakWnd* CMainWnd::FindConversation(uint32_t userId)
{
    CSpeakWnd* found = nullptr;
    m_conversations.WithPeer(userId, [&found](const CConversationSlots::Slot& taken) { found = StandingWindow(taken); });
    return found;
}

// Answers from the slots alone. FindConversation also checks the window, so it can return null for
// a user this reports as present.
bool CMainWnd::HasConversation(uint32_t userId)
{
    return m_conversations.Has(userId);
}

std::map<int, uint32_t> CMainWnd::ConversationPeers()
{
    return m_conversations.Peers();
}

void CMainWnd::SetConversationRole(uint32_t userId, int32_t role)
{
    m_conversations.WithPeer(userId, [role](const CConversationSlots::Slot& taken) {
        if (CSpeakWnd* wnd = StandingWindow(taken))
            wnd->SetConversationRole(role);
    });
}

// Adds what is missing and closes nothing: speakers who already have a conversation or are not in
// the roster are passed over, so a repeated call opens no second window. Does nothing while mic
// applications are off.
void CMainWnd::OpenSpeakerConversations()
{
    CSessionContext* context = Context();
    if (!context || !m_roster || !(context->m_room.m_mode & RoomInfoRecord::kModeMicApply))
        return;
    RefreshMicQueue();
    std::list<uint32_t> speakers;
    m_roster->GetSpeakerIds(speakers);
    if (!speakers.empty())
        ShowConversationPage();
    for (uint32_t id : speakers) {
        ParticipantRecord speaker;
        if (!m_roster->FindParticipant(id, speaker) || HasConversation(id))
            continue;
        int slot = -1;
        CWinContainerUI* container = FindConversationSlot(false, slot);
        // When no slot was found the container is null and OpenConversation returns without making
        // a window.
        OpenConversation(container, slot, context->GetRole(), speaker.m_role, id);
        SetBulletin(speaker.m_nickName, 73);
    }
}

void CMainWnd::OnSpeakCommand(WPARAM command, LPARAM peerUserId)
{
    CSessionContext* context = Context();
    if (!context)
        return;
    const auto peer = static_cast<uint32_t>(peerUserId);
    const uint8_t role = context->GetRole();
    switch (command) {
    case 1:
        // A cancel only ever withdraws: from a window left over it must not apply.
        if (role == kRoleApplied || role == kRoleInvited || IsSpeakingRole(role))
            WithdrawMicApplication();
        break;
    // A teacher sends the peer back to the audience; a speaker steps down himself, and the peer id
    // is not used.
    case 2:
        if (IsTeacherRole(role))
            m_link->SendChangeRole(peer, kRoleAudience);
        else if (IsSpeakingRole(role))
            WithdrawMicApplication();
        break;
    case 3: m_link->SendChangeRole(peer, kRoleVoiceSpeaker); break;
    case 4: m_link->SendChangeRole(peer, kRoleVideoSpeaker); break;
    default: break;
    }
}
