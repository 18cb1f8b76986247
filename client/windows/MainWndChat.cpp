// CMainWnd's chat box: received and sent chat lines, system lines, the line
// cap, the lines queued for the local store, the relay to the screen-share
// frame while the presenter shares, the chat font and the emoticon picker.
#include "client/windows/MainWnd.h"

#include "client/controls/StudentList.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/ChatRecordsTask.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ChatBox.h"
#include "client/windows/ChatRender.h"
#include "client/windows/EmotionWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <memory>

namespace {

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

} // namespace

void CMainWnd::InitChatBox()
{
    m_emotionWnd = new CEmotionWnd(m_hWnd); // deletes itself with its window
    if (!m_emotionWnd->CreateEmotionWindow())
        m_emotionWnd = nullptr; // a window that was never made was deleted on its final message
}

bool CMainWnd::OnChatNotify(DuiLib::TNotifyUI& msg)
{
    const std::wstring name = msg.pSender->GetName();
    if ((msg.sType == L"click" && name == L"SendTextBtn") || (msg.sType == L"return" && name == L"InputEdit")) {
        SendChatText();
        return true;
    }
    if (msg.sType == L"selectchanged") {
        switch (chatbox::OnFontToggle(m_PaintManager, msg.pSender, m_chatFont)) {
        case chatbox::FontToggle::kNone: return false;
        case chatbox::FontToggle::kApplyFont: ApplyChatFont(); return true;
        case chatbox::FontToggle::kPlacePicker: PlaceEmotionPicker(); return true;
        case chatbox::FontToggle::kDone: return true;
        }
    }
    if (msg.sType == L"itemselect" && (name == L"FontType" || name == L"FontSize" || name == L"FontColor")) {
        auto* combo = dynamic_cast<DuiLib::CComboUI*>(msg.pSender);
        const int index = combo ? combo->GetCurSel() : -1;
        DuiLib::CControlUI* item = combo && index >= 0 ? combo->GetItemAt(index) : nullptr;
        if (!item)
            return true;
        if (name == L"FontType")
            m_chatFont.m_face = item->GetText();
        else if (name == L"FontSize")
            m_chatFont.m_size = WToI(item->GetText());
        else if (index < 5)
            m_chatFont.m_colour = chatbox::kFontColours[index];
        ApplyChatFont();
        return true;
    }
    return false;
}

int CMainWnd::OnChatMessage(ChatMessageRecord* raw)
{
    std::unique_ptr<ChatMessageRecord> record(raw);
    if (!record || !m_roster)
        return -1;
    CSessionContext* context = Context();
    const bool teacher = context && IsTeacherRole(context->GetRole());
    if (record->m_shown == 1 && teacher && m_living.IsScreenShareOn() && m_shareScreenWnd && IsWindow(m_shareScreenWnd)) {
        auto copy = std::make_unique<ChatMessageRecord>(*record);
        if (PostMessageW(m_shareScreenWnd, WM_CLASSROOM_CHAT_MESSAGE, 0, reinterpret_cast<LPARAM>(copy.get())))
            copy.release();
    }
    ParticipantRecord sender;
    if (!m_roster->FindParticipant(record->m_senderId, sender)) {
        if (!teacher)
            return -1;
        sender = chatbox::SenderById(record->m_senderId);
    }
    if (record->m_shown == 1) {
        chatbox::ApplyLineCap(m_outputEdit, m_chatLines, m_systemLines, m_hWnd);
        ShowChatLine(record->m_text, sender, record->m_font);
    }
    return static_cast<int>(record->m_shown);
}

void CMainWnd::SendChatText()
{
    if (!m_roster)
        return;
    const std::wstring text = chatbox::TakeInputText(m_inputEdit);
    CSessionContext* context = Context();
    ParticipantRecord self;
    const bool present = context && m_roster->FindParticipant(context->m_self.m_userId, self);
    const std::wstring refusal = chatbox::SendRefusal(text, present);
    if (!refusal.empty()) {
        ShowSystemText(refusal);
        return;
    }
    chatbox::ApplyLineCap(m_outputEdit, m_chatLines, m_systemLines, m_hWnd);
    ShowChatLine(text, self, m_chatFont);
    m_link->SendChatMessage(m_chatFont, text);
    if (m_inputEdit)
        m_inputEdit->SetText(L"");
}

void CMainWnd::ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font)
{
    const std::wstring time = chatbox::NowText();
    CSessionContext* context = Context();
    // Every line that comes this far is stored, also when it is not shown.
    if (!m_chatRecords) {
        m_chatRecords = std::make_unique<CChatRecordsTask>(m_hWnd);
        m_chatRecords->Start();
    }
    ChatLineRecord line;
    line.m_sender = sender;
    line.m_font = font;
    line.m_text = text;
    line.m_time = time;
    line.m_roomId = context ? context->m_room.m_roomId : 0;
    m_chatRecords->AddRecord(std::move(line));

    if (!m_outputEdit || (context && context->m_avSettings.m_contentOption))
        return;
    chatbox::AppendLine(m_outputEdit, m_inputEdit, m_emotionWnd, m_hWnd, ChatTrimRule::kMainWindow, text, sender, font,
                        time);
}

void CMainWnd::ShowSystemText(const std::wstring& text)
{
    if (text.empty() || m_sessionEnded || !m_outputEdit)
        return;
    CSessionContext* context = Context();
    if (context && context->m_avSettings.m_tipOption)
        return;
    ++m_systemLines;
    AppendSystemLine(m_outputEdit, text);
}

bool CMainWnd::RelaySystemText(const std::wstring& text)
{
    CSessionContext* context = Context();
    if (text.empty() || m_sessionEnded || !context || context->m_avSettings.m_tipOption || !m_living.IsScreenShareOn() ||
        !IsTeacherRole(context->GetRole()) || !m_shareScreenWnd || !IsWindow(m_shareScreenWnd))
        return false;
    auto owned = std::make_unique<std::wstring>(text);
    if (!PostMessageW(m_shareScreenWnd, WM_CLASSROOM_SYSTEM_TEXT, 0, reinterpret_cast<LPARAM>(owned.get())))
        return false;
    owned.release();
    return true;
}

void CMainWnd::RestoreChatFont()
{
    chatbox::RestoreFont(m_PaintManager, m_chatFont, CSqliteMgr::GetInstance());
}

void CMainWnd::SaveChatFont()
{
    if (m_joined)
        CSqliteMgr::GetInstance()->SaveFontInfo(m_chatFont);
}

void CMainWnd::ApplyChatFont()
{
    chatbox::ApplyFontToInput(m_inputEdit, m_chatFont);
}

void CMainWnd::PlaceEmotionPicker()
{
    chatbox::PlacePicker(m_emotionWnd, Find(L"FaceCheck"), m_hWnd);
}

void CMainWnd::InsertEmotion()
{
    chatbox::InsertPickerChoice(m_PaintManager, m_inputEdit, m_emotionWnd, m_hWnd);
}
