// CChatWnd: the floating chat window of a screen share: relayed chat and
// system lines, its own sent lines, the line cap, the font's style boxes and
// the emoticon picker.
#include "client/windows/ChatWnd.h"

#include "client/controls/KRListupComboUI.h"
#include "client/controls/ShapeElementUI.h"
#include "client/controls/StudentList.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ChatBox.h"
#include "client/windows/ChatRender.h"
#include "client/windows/EmotionWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

namespace {

constexpr DWORD kChatStyle = 0x94000000; // pop-up, visible, clipping

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

} // namespace

CChatWnd::CChatWnd(std::unique_ptr<IClassroomLink> link)
    : m_link(link ? std::move(link) : std::make_unique<CProtocolLink>())
{
}

CChatWnd::~CChatWnd() = default;

HWND CChatWnd::CreateChatWindow()
{
    HWND hwnd = Create(nullptr, L"ChatWnd", kChatStyle, 0);
    if (!hwnd)
        return nullptr;
    // The top right corner of the screen, at its own size.
    RECT own{};
    GetWindowRect(hwnd, &own);
    const RECT screen = GetWorkArea(hwnd);
    const int width = own.right - own.left;
    MoveWindow(hwnd, screen.right - width, screen.top, width, own.bottom - own.top, TRUE);
    ::ShowWindow(hwnd, SW_HIDE);
    return hwnd;
}

void CChatWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

void CChatWnd::InitWindow()
{
    RestoreChatFont();
    m_inputEdit = dynamic_cast<DuiLib::CRichEditUI*>(m_PaintManager.FindControl(L"InputEdit"));
    m_outputEdit = dynamic_cast<DuiLib::CRichEditUI*>(m_PaintManager.FindControl(L"OutputEdit"));
    if (m_outputEdit)
        m_outputEdit->SetReadOnly(true);
    Roster();
    m_emotionWnd = new CEmotionWnd(m_hWnd); // deletes itself with its window
    if (!m_emotionWnd->CreateEmotionWindow())
        m_emotionWnd = nullptr;
}

CStudentList* CChatWnd::Roster()
{
    if (!m_roster)
        if (CSessionContext* context = Context())
            m_roster = context->m_roster;
    return m_roster;
}

DuiLib::CControlUI* CChatWnd::CreateControl(LPCTSTR className)
{
    if (className && wcscasecmp(className, L"KRListupCombo") == 0)
        return new CKRListupComboUI; // the skin builder owns it
    if (className && wcscasecmp(className, L"ShapeElement") == 0)
        return new CShapeElementUI;
    return nullptr;
}

void CChatWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender) {
        WindowImplBase::Notify(msg);
        return;
    }
    const std::wstring name = msg.pSender->GetName();
    if (msg.sType == L"click") {
        if (name == L"SendTextBtn")
            SendChatText();
        else
            WindowImplBase::OnClick(msg);
        return;
    }
    if (msg.sType == L"return" && name == L"InputEdit") {
        SendChatText();
        return;
    }
    if (msg.sType == L"selectchanged") {
        switch (chatbox::OnFontToggle(m_PaintManager, msg.pSender, m_chatFont)) {
        case chatbox::FontToggle::kApplyFont: ApplyChatFont(); return;
        case chatbox::FontToggle::kPlacePicker: PlaceEmotionPicker(); return;
        case chatbox::FontToggle::kDone: return;
        case chatbox::FontToggle::kNone: break;
        }
    }
    WindowImplBase::Notify(msg);
}

LRESULT CChatWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Escape does not close the window.
    if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}

LRESULT CChatWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SHOWWINDOW) {
        // Each share starts with empty boxes; the counts go on.
        if (m_outputEdit)
            m_outputEdit->SetText(L"");
        if (m_inputEdit)
            m_inputEdit->SetText(L"");
        KillTimer(m_hWnd, kTimerRepaint);
    } else if (msg == WM_TIMER && wParam == kTimerRepaint) {
        if (m_inputEdit)
            m_inputEdit->Invalidate();
        if (m_outputEdit)
            m_outputEdit->Invalidate();
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CChatWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    switch (msg) {
    case WM_CLASSROOM_COMMAND:
        if (wParam == UI_EMOTION_CLOSED) {
            if (auto* face = dynamic_cast<DuiLib::COptionUI*>(m_PaintManager.FindControl(L"FaceCheck")))
                face->Selected(lParam != 0, false);
            return 0;
        }
        break;
    case WM_CLASSROOM_EMOTION_SELECTED: InsertEmotion(); return 0;
    case WM_CLASSROOM_SYSTEM_TEXT: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (text)
            ShowSystemText(*text);
        return 0;
    }
    case WM_CLASSROOM_CHAT_MESSAGE: OnChatMessage(reinterpret_cast<ChatMessageRecord*>(lParam)); return 0;
    default: break;
    }
    handled = FALSE;
    return 0;
}

int CChatWnd::OnChatMessage(ChatMessageRecord* raw)
{
    std::unique_ptr<ChatMessageRecord> record(raw);
    if (!record)
        return -1;
    CStudentList* roster = Roster();
    if (!roster)
        return -1;
    ParticipantRecord sender;
    if (!roster->FindParticipant(record->m_senderId, sender)) {
        CSessionContext* context = Context();
        if (!context || !IsTeacherRole(context->GetRole()))
            return -1;
        sender = chatbox::SenderById(record->m_senderId);
    }
    if (record->m_shown == 1) {
        chatbox::ApplyLineCap(m_outputEdit, m_chatLines, m_systemLines, m_hWnd);
        ShowChatLine(record->m_text, sender, record->m_font);
    }
    return static_cast<int>(record->m_shown);
}

void CChatWnd::SendChatText()
{
    CStudentList* roster = Roster();
    if (!roster)
        return;
    const std::wstring text = chatbox::TakeInputText(m_inputEdit);
    CSessionContext* context = Context();
    ParticipantRecord self;
    const bool present = context && roster->FindParticipant(context->m_self.m_userId, self);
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

void CChatWnd::ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font)
{
    CSessionContext* context = Context();
    if (!m_outputEdit || (context && context->m_avSettings.m_contentOption))
        return;
    chatbox::AppendLine(m_outputEdit, m_inputEdit, m_emotionWnd, m_hWnd, ChatTrimRule::kFloating, text, sender, font,
                        chatbox::NowText());
}

void CChatWnd::ShowSystemText(const std::wstring& text)
{
    if (text.empty())
        return;
    ++m_systemLines;
    CSessionContext* context = Context();
    if (!m_outputEdit || (context && (context->m_avSettings.m_tipOption || context->m_avSettings.m_contentOption)))
        return;
    AppendSystemLine(m_outputEdit, text);
}

void CChatWnd::RestoreChatFont()
{
    chatbox::RestoreFont(m_PaintManager, m_chatFont, CSqliteMgr::GetInstance());
}

void CChatWnd::ApplyChatFont()
{
    chatbox::ApplyFontToInput(m_inputEdit, m_chatFont);
}

void CChatWnd::PlaceEmotionPicker()
{
    chatbox::PlacePicker(m_emotionWnd, m_PaintManager.FindControl(L"FaceCheck"), m_hWnd);
}

void CChatWnd::InsertEmotion()
{
    chatbox::InsertPickerChoice(m_PaintManager, m_inputEdit, m_emotionWnd, m_hWnd);
}
