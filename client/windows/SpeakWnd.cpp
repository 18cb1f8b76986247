// Stand-in conversation window until the real one lands: it keeps its roles
// and closes; no skin behaviour.
#include "client/windows/SpeakWnd.h"

CSpeakWnd::CSpeakWnd(const SpeakInitRecord& init)
    : m_viewerRole(init.m_viewerRole), m_conversationRole(init.m_conversationRole), m_peerUserId(init.m_peerUserId),
      m_ownUserId(init.m_ownUserId), m_avSession(init.m_avSession), m_peerNickName(init.m_peerNickName),
      m_language(init.m_language)
{
}

CSpeakWnd::~CSpeakWnd() = default;

void CSpeakWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

void CSpeakWnd::SetConversationRole(int32_t role)
{
    if (role == m_conversationRole || !m_peerUserId || !m_ownUserId)
        return;
    m_conversationRole = role;
}

void CSpeakWnd::InitWindow() {}

DuiLib::CControlUI* CSpeakWnd::CreateControl(LPCTSTR)
{
    return nullptr;
}

void CSpeakWnd::Notify(DuiLib::TNotifyUI& msg)
{
    WindowImplBase::Notify(msg);
}

LRESULT CSpeakWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CSpeakWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}

LRESULT CSpeakWnd::OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    return WindowImplBase::OnClose(msg, wParam, lParam, handled);
}

bool CSpeakWnd::OnTimer(UINT_PTR)
{
    return false;
}
