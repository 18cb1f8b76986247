// CChatWnd: the floating chat window of a screen share: its place, its
// messages and notifications, handed on to its chat box.
#include "client/windows/ChatWnd.h"

#include "client/controls/KRListupComboUI.h"
#include "client/controls/ShapeElementUI.h"
#include "client/controls/StudentList.h"
#include "client/core/SessionContext.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

namespace {

// Runs a floating chat window that keeps little state itself and passes the work to m_chatBox.
// User input arrives through Notify, application messages through HandleCustomMessage, and show
// and timer messages through HandleMessage. Sending and receiving both need the roster, which
// Roster fetches from the session context on demand. The window deletes itself after its last
// message, so it must be created with new.
constexpr DWORD kChatStyle = 0x94000000; // pop-up, visible, clipping

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

} // namespace

// A null link is replaced by a CProtocolLink, so SendChatText can use m_link without a check.
CChatWnd::CChatWnd(std::unique_ptr<IClassroomLink> link)
    : m_link(link ? std::move(link) : std::make_unique<CProtocolLink>())
{
}

CChatWnd::~CChatWnd() = default;

// The style includes the visible bit, so the window is hidden again once placed; showing it is
// left to the caller. With a work area ending at 1920 and a width of 300, the left edge lands at
// 1620. Returns null if creation fails.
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
    // Must stay last: no member may be touched after this.
    delete this;
}

void CChatWnd::InitWindow()
{
    RestoreChatFont();
    m_chatBox.Attach(m_hWnd);
    // The result is dropped on purpose: the call only fills the cache early. If there is no roster
    // yet, later calls try again.
    Roster();
    m_chatBox.CreatePicker();
}

// Once found, the pointer is kept and the context is not asked again. Callers must expect null
// until then.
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
    // Null means the class is not one of this window's own.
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
        // Every click ends in this branch, so OnFontNotify never sees one.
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
    if (m_chatBox.OnFontNotify(msg))
        return;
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
    // The message comes on hiding as well as on showing, and wParam is not checked, so both clear
    // the boxes. It still goes on to the base class, unlike the repaint timer.
    if (msg == WM_SHOWWINDOW) {
        // Each share starts with empty boxes; the counts go on.
        m_chatBox.ClearBoxes();
    } else if (msg == WM_TIMER && wParam == kTimerRepaint) {
        m_chatBox.Repaint();
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

// Cases that deal with a message return at once; a break leads to the end, where handled is reset
// so that others may take it. The text and chat messages carry heap objects that this window takes
// over, so the sender must not free or reuse them.
LRESULT CChatWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    switch (msg) {
    case WM_CLASSROOM_COMMAND:
        if (wParam == UI_EMOTION_CLOSED) {
            // The cast gives null when the skin has no such option, and the message then just
            // counts as handled.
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

// Ownership is taken first, so the record is freed on every path. Returns -1 for a null record or
// a missing roster, otherwise the result of Receive.
int CChatWnd::OnChatMessage(ChatMessageRecord* raw)
{
    std::unique_ptr<ChatMessageRecord> record(raw);
    CStudentList* roster = record ? Roster() : nullptr;
    if (!roster)
        return -1;
    return m_chatBox.Receive(*record, *roster);
}

void CChatWnd::SendChatText()
{
    CStudentList* roster = Roster();
    if (!roster)
        return;
    // A non-empty result is the reason for a refusal, shown to the user as a system line in the
    // same box.
    const std::wstring refusal = m_chatBox.Send(*roster, *m_link);
    if (!refusal.empty())
        ShowSystemText(refusal);
}

void CChatWnd::ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font)
{
    m_chatBox.ShowChatLine(text, sender, font);
}

void CChatWnd::ShowSystemText(const std::wstring& text)
{
    m_chatBox.ShowSystemText(text);
}

// InitWindow calls this before Attach, so RestoreFont runs when the chat box has not yet been
// given this window.
void CChatWnd::RestoreChatFont()
{
    m_chatBox.RestoreFont(CSqliteMgr::GetInstance());
}

void CChatWnd::ApplyChatFont()
{
    m_chatBox.ApplyFont();
}

void CChatWnd::PlaceEmotionPicker()
{
    m_chatBox.PlacePicker();
}

// The selection message brings no data that is used here; the chat box gets the choice itself.
void CChatWnd::InsertEmotion()
{
    m_chatBox.InsertPickerChoice();
}
