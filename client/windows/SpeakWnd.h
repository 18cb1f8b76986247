// CSpeakWnd: one conversation of the class, hosted in a conversation slot of
// the main window: the peer's name, the invitation page, the voice page or
// the video page with the peer's video, the peer's voice activity and the
// accept / switch / end buttons. A window whose peer is the own user is the
// own conversation. Role changes are asked of the main window with
// WM_CLASSROOM_SPEAK_COMMAND; the window changes when the server's answer
// comes back through SetConversationRole.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <string>

class AvSession;
class CLanguageTable;

// What a new conversation window is made from.
struct SpeakInitRecord
{
    int32_t m_viewerRole = 0;
    uint32_t m_ownUserId = 0;
    int32_t m_conversationRole = 0; // 131 invited, 2 voice, 133 video
    uint32_t m_peerUserId = 0;
    AvSession* m_avSession = nullptr; // may be none
    CLanguageTable* m_language = nullptr;
    std::wstring m_peerNickName;
};

class CSpeakWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoSpeakWnd__";
    static constexpr UINT_PTR kTimerActivity = 7;

    explicit CSpeakWnd(const SpeakInitRecord& init);
    ~CSpeakWnd() override;

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    // Switches between voice (2) and video (133); nothing for the same role
    // or without both user ids.
    void SetConversationRole(int32_t role);

    uint32_t GetPeerUserId() const { return m_peerUserId; }
    uint32_t GetOwnUserId() const { return m_ownUserId; }
    int32_t GetConversationRole() const { return m_conversationRole; }
    int32_t GetViewerRole() const { return m_viewerRole; }
    bool IsOwnConversation() const { return m_peerUserId == m_ownUserId; }
    // The video window of a video conversation (none until one is needed).
    HWND GetVideoWindow() const { return m_videoWnd; }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"SpeakWnd.xml"; }
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    virtual bool OnTimer(UINT_PTR id);

private:
    bool OnClickByName(const std::wstring& name);
    void OnValueChanged(DuiLib::TNotifyUI& msg);
    void SetUpForRole(bool fromInit);
    void PostSpeakCommand(WPARAM command);
    // "VideoConversation", made once and hosted in "VideoWndContainer".
    void EnsureVideoWindow();
    void ShowPage(int page);
    // Shows or hides a button; a text id other than 0 becomes its tooltip.
    void SetButton(const wchar_t* name, bool visible, int tipText);
    std::wstring Text(int id) const;

    HWND m_parent = nullptr;
    HWND m_videoWnd = nullptr; // "VideoConversation", a child window made on demand
    int32_t m_viewerRole;
    int32_t m_conversationRole;
    uint32_t m_peerUserId;
    uint32_t m_ownUserId;
    AvSession* m_avSession;
    std::wstring m_peerNickName;
    CLanguageTable* m_language;
};
