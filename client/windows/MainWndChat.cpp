// CMainWnd's chat box: the handlers hand on to the box it owns; the window
// adds the relay to the screen-share frame while the presenter shares, the
// session's end and the font kept in the store.
#include "client/windows/MainWnd.h"

#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/WindowApi.h"

#include <memory>

void CMainWnd::InitChatBox()
{
    m_chatBox.CreatePicker();
}

bool CMainWnd::OnChatNotify(DuiLib::TNotifyUI& msg)
{
    const std::wstring name = msg.pSender->GetName();
    // The button and the Enter key in the input box share one sending path. Other notifications go
    // to the box's font handling, whose result becomes the return value.
    if ((msg.sType == L"click" && name == L"SendTextBtn") || (msg.sType == L"return" && name == L"InputEdit")) {
        SendChatText();
        return true;
    }
    return m_chatBox.OnFontNotify(msg);
}

int CMainWnd::OnChatMessage(ChatMessageRecord* raw)
{
    // Ownership is taken before the first check, so the early -1 return frees the record too.
    std::unique_ptr<ChatMessageRecord> record(raw);
    if (!record || !m_roster)
        return -1;
    CSessionContext* context = Context();
    const bool teacher = context && IsTeacherRole(context->GetRole());
    // The relay needs a shown flag of 1 on arrival, as it runs before the box receives the record.
    // It posts a copy because Receive still needs the original below.
    if (record->m_shown == 1 && teacher && m_living.IsScreenShareOn() && m_shareScreenWnd && IsWindow(m_shareScreenWnd)) {
        auto copy = std::make_unique<ChatMessageRecord>(*record);
        // Once posted, the copy belongs to the receiving window; if posting fails, the unique_ptr
        // still holds it and frees it here.
        if (PostMessageW(m_shareScreenWnd, WM_CLASSROOM_CHAT_MESSAGE, 0, reinterpret_cast<LPARAM>(copy.get())))
            copy.release();
    }
    return m_chatBox.Receive(*record, *m_roster);
}

void CMainWnd::SendChatText()
{
    if (!m_roster)
        return;
    // A refused send comes back as text to show locally; an empty result means there is nothing to
    // report.
    const std::wstring refusal = m_chatBox.Send(*m_roster, *m_link);
    if (!refusal.empty())
        ShowSystemText(refusal);
}

void CMainWnd::ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font)
{
    m_chatBox.ShowChatLine(text, sender, font);
}

void CMainWnd::ShowSystemText(const std::wstring& text)
{
    // After the session's end the line is dropped silently, so callers such as SendChatText need
    // no check of their own.
    if (!m_sessionEnded)
        m_chatBox.ShowSystemText(text);
}

bool CMainWnd::RelaySystemText(const std::wstring& text)
{
    CSessionContext* context = Context();
    // The null test on the context must stay ahead of the settings and role reads. A set
    // m_tipOption also stops the relay.
    if (text.empty() || m_sessionEnded || !context || context->m_avSettings.m_tipOption || !m_living.IsScreenShareOn() ||
        !IsTeacherRole(context->GetRole()) || !m_shareScreenWnd || !IsWindow(m_shareScreenWnd))
        return false;
    auto owned = std::make_unique<std::wstring>(text);
    // PostMessageW returns before the text is read, so the text travels as a heap copy, given up
    // only after a successful post.
    if (!PostMessageW(m_shareScreenWnd, WM_CLASSROOM_SYSTEM_TEXT, 0, reinterpret_cast<LPARAM>(owned.get())))
        return false;
    owned.release();
    return true;
}

void CMainWnd::RestoreChatFont()
{
    m_chatBox.RestoreFont(CSqliteMgr::GetInstance());
}

void CMainWnd::SaveChatFont()
{
    // While not joined, a changed font stays in the box and is not written to the store.
    if (m_joined)
        CSqliteMgr::GetInstance()->SaveFontInfo(m_chatBox.GetFont());
}

void CMainWnd::ApplyChatFont()
{
    m_chatBox.ApplyFont();
}

void CMainWnd::PlaceEmotionPicker()
{
    m_chatBox.PlacePicker();
}

void CMainWnd::InsertEmotion()
{
    m_chatBox.InsertPickerChoice();
}
