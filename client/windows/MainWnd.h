// CMainWnd: the classroom main window. It dispatches the messages of the
// classroom windows and the server events, runs its timers (mute, reconnect,
// class clock, count-down, meters), leads the login from the login window to
// the joined room and back after a lost connection, keeps the roster from the
// presence events, follows roles, the microphone queue and the conversation
// slots, drives the audio/video session, and follows the class state, mute,
// removal and a login elsewhere to the end of the session.
#pragma once

#include "client/windows/ClassroomLink.h"
#include "platform/Sync.h"
#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class AvSession;
class CSpeakWnd;
class CActSliderUI;
class CStudentList;
class CWinContainerUI;
struct ClassStateRecord;
struct JoinRoomReply;
struct MuteRecord;
struct PresenceRecord;
struct RoleChangeRecord;
struct SonviaApi;
struct UpdateNoticeRecord;

namespace DuiLib {
class CRichEditUI;
}

class CMainWnd : public DuiLib::WindowImplBase
{
public:
    // link: where logins and commands go; null means the process's protocol
    // manager. sonvia: the exports the audio/video session calls; null means
    // the library's own (tests record the calls instead).
    explicit CMainWnd(std::unique_ptr<IClassroomLink> link = nullptr, const SonviaApi* sonvia = nullptr);
    ~CMainWnd() override;

    LPCTSTR GetWindowClassName() const override;
    void OnFinalMessage(HWND hwnd) override;

    // "StudentCountLab": the number of roster rows and text 3 of the
    // language table ("%d" alone without a table).
    void UpdateStudentCount();

    // Opens the login window and, for a readable launch URL, starts the
    // protocol manager. False only when the URL is bad and no language table exists.
    bool StartLogin();

    // The session-ended state: final; see the .cpp.
    void EndClassSession();

    // The update start line " URL;client path;launch URL". A ";" in the URL
    // is written as "%3B"; a client path holding ";" cannot be written, and
    // the line is then empty.
    static std::wstring BuildUpdateCommandLine(const std::wstring& url, const std::wstring& clientPath,
                                               const std::wstring& launchUrl);

    // Whether the chat input may be used now: the session goes on, the
    // connection stands, no mute, and the own role teaches or discussion is allowed.
    bool ChatInputAllowed() const;

    bool IsJoined() const { return m_joined; }
    bool IsSessionEnded() const { return m_sessionEnded; }
    bool IsMuted() const { return m_muted; }
    bool IsCountdownFinished() const { return m_countdownFinished; }
    uint32_t GetClassClock() const { return m_classClock; }
    uint32_t GetCountdown() const { return m_countdown; }

    // The audio/video session: none before the first join and after closing.
    AvSession* GetAvSession() const { return m_avSession.get(); }
    // The plain child window "VideoLive" that the session shows the room's video in.
    HWND GetVideoLiveWindow() const { return m_videoLive; }
    int GetSpeakerVolume() const { return m_speakerVolume; }
    int GetMicrophoneVolume() const { return m_microphoneVolume; }

    // Conversation slots: the "WinContainerUI" children of "conversationslist",
    // counted once when the window is made.
    int ConversationSlots() const { return m_conversationSlots; }
    // Slot number to the peer user id of its conversation window.
    std::map<int, uint32_t> ConversationPeers();
    // The conversation window whose peer is the user; none when there is none.
    CSpeakWnd* FindConversation(uint32_t userId);
    bool HasConversation(uint32_t userId);

    // The program that StartUpdater runs (the program folder's "update" by default).
    void SetUpdaterPath(const std::wstring& path) { m_updaterPath = path; }

    // Timer ids.
    static constexpr UINT_PTR kTimerMute = 1;
    static constexpr UINT_PTR kTimerReconnect = 2;
    static constexpr UINT_PTR kTimerChatRepaint = 3;
    static constexpr UINT_PTR kTimerClassClock = 4;
    static constexpr UINT_PTR kTimerCountdown = 5;
    static constexpr UINT_PTR kTimerScreenWindow = 6;
    static constexpr UINT_PTR kTimerMeters = 7;

protected:
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

private:
    bool OnClickByName(const std::wstring& name);
    bool OnTimer(UINT_PTR id);
    bool OnCommand(WPARAM code, LPARAM lParam);
    bool OnSelectChanged(DuiLib::TNotifyUI& msg);
    bool OnItemSelect(DuiLib::TNotifyUI& msg);
    void OnCountdownTick();
    void OnCountdownStart(std::unique_ptr<uint32_t> seconds);

    // Login, join and reconnection.
    void OnConnectResult(WPARAM wParam, LPARAM lParam);
    void OnJoinRoomResult(WPARAM wParam, LPARAM lParam);
    void OnFirstJoin();
    void OnUpdateApp(std::unique_ptr<UpdateNoticeRecord> notice);
    bool StartUpdater(const std::wstring& commandLine);
    void OnOffline();
    // Status text to the login window; false when there is none.
    bool SendLoginStatus(const std::wstring& text, bool keepDots);

    // Roster and presence.
    void OnRoomUsers(WPARAM wParam, LPARAM lParam);
    void OnPresence(WPARAM wParam, std::unique_ptr<PresenceRecord> record);
    void ShowTeacherName(const std::wstring& nickName);
    void SearchStudents();
    void StopStudentSearch();
    void OnTextChanged(DuiLib::TNotifyUI& msg);
    void OnStudentMenuCommand(DuiLib::TNotifyUI& msg);
    void OnPrompt(WPARAM code, LPARAM lParam);
    // Speakers and invited users already fill the conversation slots.
    bool ConversationSlotsFull() const;

    // Roles and the microphone queue.
    void OnRoleChanged(std::unique_ptr<RoleChangeRecord> record);
    void ApplySpeakerLayout(uint8_t role);
    void RefreshMicQueue();
    void EnableMicListButton(bool enable);
    void ShowMicQueue();
    void OnTeacherModelMoved();
    void ToggleMicApplication();
    void OnMicState(WPARAM command, LPARAM userId);
    // "LeftPart" shown as by "LeftCtrlBtn" (images included) when hidden.
    void ShowLeftPart(bool show);
    // Shows the conversation page of the left part.
    void ShowConversationPage();
    void SetBulletin(const std::wstring& nickName, int textId);

    // Conversation slots; each holds the slot map's lock for its whole run.
    CWinContainerUI* ConversationContainer(int slot);
    CWinContainerUI* FindConversationSlot(bool teacherSlot, int& slot);
    void OpenConversation(CWinContainerUI* container, int slot, int32_t viewerRole, int32_t conversationRole,
                          uint32_t peerUserId);
    void CloseConversation(uint32_t userId);
    void SetConversationRole(uint32_t userId, int32_t role);
    void OpenSpeakerConversations();
    void OnSpeakCommand(WPARAM command, LPARAM peerUserId);
    // Every conversation window closed now (while the session still exists).
    void CloseAllConversations();

    // Class state and session end.
    void OnClassButton(const std::wstring& name);
    void OnClassState(std::unique_ptr<ClassStateRecord> record);
    void OnMute(std::unique_ptr<MuteRecord> record);
    void OnRemoved(int textId, const wchar_t* fallback);
    void ApplyRoleLayout(uint8_t role, uint32_t classState);
    // Room mode flags from the server into the session and the controls that
    // show them; the controls change without notifications, so nothing is
    // sent back.
    void ApplyRoomMode(uint32_t mode);
    void SendRoomState();
    void SetSwitchNetworkVisible();

    // Chat lines of the system and the chat input.
    void ShowSystemText(const std::wstring& text);
    void RelaySystemText(const std::wstring& text);
    void RefreshChatInput();

    // The audio/video session.
    void AvSessionJoin();
    void AvSessionSetSendState(int state);
    // Closes the handle and frees the session, once.
    void AvSessionClose();
    bool OnSetVolume(WPARAM which, LPARAM volume);
    void OnVolumeSlider(DuiLib::TNotifyUI& msg);
    void OnSettingsChanged(WPARAM which);
    void OnVideoSize(LPARAM size);
    void SwitchStreamServer();
    void CreateVideoLive();

    std::wstring Text(int id, const wchar_t* fallback) const;
    DuiLib::CControlUI* Find(const wchar_t* name);
    void SetVisible(const wchar_t* name, bool visible);
    void SetEnabled(const wchar_t* name, bool enabled);

    std::unique_ptr<IClassroomLink> m_link;
    const SonviaApi* m_sonvia;
    std::wstring m_updaterPath;

    HWND m_shareScreenWnd = nullptr;
    bool m_joined = false;
    bool m_sessionEnded = false;
    bool m_countdownFinished = false;
    bool m_offline = false;
    bool m_muted = false;
    bool m_settingsModal = false;
    CStudentList* m_roster = nullptr;
    int m_speakerVolume = 50;
    int m_microphoneVolume = 50;
    uint8_t m_livingState[17] = {};
    uint32_t m_classClock = 0;
    uint32_t m_countdown = 0;
    DuiLib::CRichEditUI* m_inputEdit = nullptr;
    DuiLib::CRichEditUI* m_outputEdit = nullptr;
    CActSliderUI* m_micMeter = nullptr;
    CActSliderUI* m_soundMeter = nullptr;
    std::unique_ptr<AvSession> m_avSession;
    HWND m_videoLive = nullptr;
    // Whether the room mode has reached the controls once (the first join shows every flag).
    bool m_roomModeShown = false;

    // The conversation slot map: slot to window, with the window's handle (a
    // window gone by other ways is not touched) and its peer.
    struct Conversation
    {
        CSpeakWnd* wnd;
        HWND hwnd;
        uint32_t peer;
    };
    platform::CriticalSection m_conversationLock;
    std::map<int, Conversation> m_conversations;
    int m_conversationSlots = 0;
};
