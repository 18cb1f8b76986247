// CShareScreenWnd: the see-through frame of a screen share, its on-air clock
// and class count-down, the captured size while it is resized, and the end
// of the share when it is closed or the class is over.
#include "client/windows/ShareScreenWnd.h"

#include "client/core/LanguageTable.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/ChatWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/WindowApi.h"

#include <memory>

namespace {

constexpr DWORD kFrameStyle = 0x94000000; // pop-up, visible, clip siblings
constexpr UINT kWmSizing = 0x0214;        // lParam: the proposed window rectangle
constexpr UINT kTickMs = 1000;
constexpr COLORREF kColourKey = 0x00000000; // the skin's black inside shows what lies below
constexpr BYTE kLayerAlpha = 10;            // unused with the colour key alone
constexpr int kTextTimeLeft = 43;
constexpr int kTextClassOver = 46;

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

std::wstring Text(int id, const wchar_t* fallback)
{
    CSessionContext* context = Context();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    return language ? language->GetText(id) : std::wstring(fallback);
}

} // namespace

CShareScreenWnd::CShareScreenWnd() = default;

CShareScreenWnd::~CShareScreenWnd()
{
    if (m_chatWnd && IsWindow(m_chatWnd))
        SendMessageW(m_chatWnd, WM_CLOSE, 0, 0);
}

HWND CShareScreenWnd::CreateShareScreenWindow()
{
    HWND hwnd = Create(nullptr, L"ShareScreenWnd", kFrameStyle, WS_EX_TOPMOST);
    if (hwnd)
        ::ShowWindow(hwnd, SW_HIDE);
    return hwnd;
}

void CShareScreenWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

void CShareScreenWnd::InitWindow()
{
    // Every black pixel of the frame lets through what lies under it.
    if (!SetWindowExStyle(m_hWnd, GetWindowExStyle(m_hWnd) | WS_EX_LAYERED))
        return;
    SetLayeredWindowAttributes(m_hWnd, kColourKey, kLayerAlpha, LWA_COLORKEY);
    auto* chat = new CChatWnd; // deletes itself with its window
    m_chatWnd = chat->CreateChatWindow();
}

void CShareScreenWnd::SetTimeText(const std::wstring& text)
{
    if (DuiLib::CControlUI* label = m_PaintManager.FindControl(L"OnAirTimeLabel"))
        label->SetText(text);
}

void CShareScreenWnd::Start()
{
    m_onAirSeconds = 0;
    KillTimer(m_hWnd, kTimerClock);
    SetTimeText(L"00:00:00");
    CenterWindow();
    ShowWindow(true, true);
    SetTimer(m_hWnd, kTimerClock, kTickMs, nullptr);
    if (m_chatWnd)
        ::ShowWindow(m_chatWnd, SW_SHOW);
}

void CShareScreenWnd::OnClockTick()
{
    ++m_onAirSeconds;
    const uint32_t s = m_onAirSeconds;
    SetTimeText(FormatWide(L"%02u:%02u:%02u", s / 3600, s % 3600 / 60, s % 60));
}

void CShareScreenWnd::StartCountdown(uint32_t seconds)
{
    // The clock stands still while the class counts down.
    KillTimer(m_hWnd, kTimerClock);
    KillTimer(m_hWnd, kTimerCountdown);
    m_countdownSeconds = seconds;
    SetTimer(m_hWnd, kTimerCountdown, kTickMs, nullptr);
}

void CShareScreenWnd::OnCountdownTick()
{
    if (m_countdownSeconds != 0) {
        --m_countdownSeconds;
        const uint32_t s = m_countdownSeconds;
        const std::wstring prefix = Text(kTextTimeLeft, L"");
        // Hours show only when there are any, so an hour and more is not
        // read as minutes.
        if (s >= 3600)
            SetTimeText(FormatWide(L"%s--%02u:%02u:%02u", prefix.c_str(), s / 3600, s % 3600 / 60, s % 60));
        else
            SetTimeText(FormatWide(L"%s--%02u:%02u", prefix.c_str(), s / 60, s % 60));
        return;
    }
    KillTimer(m_hWnd, kTimerCountdown);
    SetTimeText(Text(kTextClassOver, L"Class Over"));
    EndShare();
}

void CShareScreenWnd::EndShare()
{
    m_onAirSeconds = 0;
    ::ShowWindow(m_hWnd, SW_HIDE);
    if (m_chatWnd)
        ::ShowWindow(m_chatWnd, SW_HIDE);
    CSessionContext* context = Context();
    if (context && context->m_mainWnd)
        PostMessageW(context->m_mainWnd, WM_CLASSROOM_COMMAND, UI_SCREENSHARE_END, 0);
}

void CShareScreenWnd::OnSizing(const RECT* proposed)
{
    if (!proposed)
        return;
    const int width = proposed->right - proposed->left - (kMarginLeft + kMarginRight);
    const int height = proposed->bottom - proposed->top - (kMarginTop + kMarginBottom);
    if (DuiLib::CControlUI* label = m_PaintManager.FindControl(L"SizeLabel"))
        label->SetText(FormatWide(L"%d x %d", width, height));
}

bool CShareScreenWnd::RelayToChat(UINT msg, LPARAM record)
{
    return m_chatWnd && IsWindow(m_chatWnd) && PostMessageW(m_chatWnd, msg, 0, record);
}

void CShareScreenWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"closebtn") {
        KillTimer(m_hWnd, kTimerClock);
        EndShare();
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CShareScreenWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        if (wParam == kTimerClock) {
            OnClockTick();
            return 0;
        }
        if (wParam == kTimerCountdown) {
            OnCountdownTick();
            return 0;
        }
    } else if (msg == kWmSizing) {
        OnSizing(reinterpret_cast<const RECT*>(lParam));
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CShareScreenWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    switch (msg) {
    case WM_CLASSROOM_COMMAND:
        if (wParam == UI_SCREENSHARE_START) {
            Start();
            return 0;
        }
        break;
    case WM_CLASSROOM_SYSTEM_TEXT: {
        // The main window's relayed text; it goes on to the chat window or ends here.
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (text && RelayToChat(msg, lParam))
            text.release();
        return 0;
    }
    case WM_CLASSROOM_CHAT_MESSAGE: {
        std::unique_ptr<ChatMessageRecord> record(reinterpret_cast<ChatMessageRecord*>(lParam));
        if (record && RelayToChat(msg, lParam))
            record.release();
        return 0;
    }
    case WM_CLASSROOM_COUNTDOWN: {
        std::unique_ptr<uint32_t> seconds(reinterpret_cast<uint32_t*>(lParam));
        if (seconds)
            StartCountdown(*seconds);
        return 0;
    }
    default:
        break;
    }
    handled = FALSE;
    return 0;
}

LRESULT CShareScreenWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Only the close button ends a share.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}
