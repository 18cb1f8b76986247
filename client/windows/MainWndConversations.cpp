// CMainWnd: the conversation slots (one speaker window per slot) and the
// speak commands that open and close them.
#include "client/windows/MainWnd.h"

#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/ScopedLock.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/SpeakWnd.h"
#include "platform/ui/WindowApi.h"

#include <list>

namespace {

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

} // namespace

CWinContainerUI* CMainWnd::ConversationContainer(int slot)
{
    return dynamic_cast<CWinContainerUI*>(Find(FormatWide(L"Conversation%d", slot).c_str()));
}

CWinContainerUI* CMainWnd::FindConversationSlot(bool teacherSlot, int& slot)
{
    CScopedLock lock(&m_conversationLock);
    slot = -1;
    if (teacherSlot) {
        auto taken = m_conversations.find(0);
        if (taken == m_conversations.end()) {
            slot = 0;
            return ConversationContainer(0);
        }
        // Slot 0 is the teacher's: its occupant moves to the first free slot.
        for (int i = 1; i < m_conversationSlots; ++i) {
            CWinContainerUI* free = m_conversations.count(i) ? nullptr : ConversationContainer(i);
            if (!free)
                continue;
            CWinContainerUI* first = ConversationContainer(0);
            if (first)
                first->SetWindow(nullptr);
            free->SetWindow(taken->second.hwnd);
            m_conversations.emplace(i, taken->second);
            m_conversations.erase(taken);
            slot = 0;
            return first;
        }
        return nullptr;
    }
    for (int i = 0; i < m_conversationSlots; ++i) {
        if (m_conversations.count(i))
            continue;
        if (CWinContainerUI* container = ConversationContainer(i)) {
            slot = i;
            return container;
        }
    }
    return nullptr;
}

void CMainWnd::OpenConversation(CWinContainerUI* container, int slot, int32_t viewerRole, int32_t conversationRole,
                                uint32_t peerUserId)
{
    CSessionContext* context = Context();
    CScopedLock lock(&m_conversationLock);
    if (!container || !context || slot < 0 || slot >= m_conversationSlots)
        return;
    // A taken slot keeps its window: a second one there could never be closed.
    if (m_conversations.count(slot))
        return;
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
        delete wnd;
        return;
    }
    container->SetWindow(hwnd);
    m_conversations.emplace(slot, Conversation{wnd, hwnd, peerUserId});
}

void CMainWnd::CloseConversation(uint32_t userId)
{
    CScopedLock lock(&m_conversationLock);
    for (auto it = m_conversations.begin(); it != m_conversations.end(); ++it) {
        if (it->second.peer != userId)
            continue;
        PostMessageW(it->second.hwnd, WM_CLOSE, 0, 0);
        if (CWinContainerUI* container = ConversationContainer(it->first))
            container->SetWindow(nullptr);
        m_conversations.erase(it);
        return;
    }
}

void CMainWnd::CloseAllConversations()
{
    CScopedLock lock(&m_conversationLock);
    for (auto& [slot, conversation] : m_conversations) {
        if (CWinContainerUI* container = ConversationContainer(slot))
            container->SetWindow(nullptr);
        if (IsWindow(conversation.hwnd))
            SendMessageW(conversation.hwnd, WM_CLOSE, 0, 0);
    }
    m_conversations.clear();
}

CSpeakWnd* CMainWnd::FindConversation(uint32_t userId)
{
    CScopedLock lock(&m_conversationLock);
    for (auto& [slot, conversation] : m_conversations) {
        if (conversation.peer != userId)
            continue;
        // Only a window that still stands is handed out.
        if (IsWindow(conversation.hwnd) && platform::ui::WindowFromHandle(conversation.hwnd) == conversation.wnd)
            return conversation.wnd;
        return nullptr;
    }
    return nullptr;
}

bool CMainWnd::HasConversation(uint32_t userId)
{
    CScopedLock lock(&m_conversationLock);
    for (auto& [slot, conversation] : m_conversations)
        if (conversation.peer == userId)
            return true;
    return false;
}

std::map<int, uint32_t> CMainWnd::ConversationPeers()
{
    CScopedLock lock(&m_conversationLock);
    std::map<int, uint32_t> peers;
    for (auto& [slot, conversation] : m_conversations)
        peers.emplace(slot, conversation.peer);
    return peers;
}

void CMainWnd::SetConversationRole(uint32_t userId, int32_t role)
{
    CScopedLock lock(&m_conversationLock);
    if (CSpeakWnd* wnd = FindConversation(userId))
        wnd->SetConversationRole(role);
}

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
