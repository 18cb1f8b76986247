// CMainWnd: the classroom main window. It dispatches the messages of the
// classroom windows and the server events, runs its timers (mute, reconnect,
// class clock, count-down, meters), leads the login from the login window to
// the joined room and back after a lost connection, keeps the roster from the
// presence events, follows roles, the microphone queue and the conversation
// slots, drives the audio/video session, and follows the class state, mute,
// removal and a login elsewhere to the end of the session.
#pragma once

#include "client/classroom/ClassroomLink.h"
#include "client/classroom/ConversationSlots.h"
#include "client/classroom/LivingState.h"
#include "client/classroom/RoomDocuments.h"
#include "client/core/ChatFontRecord.h"
#include "client/core/DocRecords.h"
#include "client/core/ParticipantRecord.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/ChatBox.h"
#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AvSession;
class CChatRecordsTask;
class CJobThread;
class CEmotionWnd;
struct ChatMessageRecord;
class ShareItemRecord;
struct FileTransStatus;
struct PaintChangeRecord;
struct PenRecord;
class CSpeakWnd;
class CActSliderUI;
class CControlPanelWnd;
class CSessionContext;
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
    // --- Creation, notification routing, dispatch, timers and closing (MainWnd.cpp) ---
public:
    // link: where logins and commands go; null means the process's protocol
    // manager. sonvia: the exports the audio/video session calls; null means
    // the library's own (tests record the calls instead).
    explicit CMainWnd(std::unique_ptr<IClassroomLink> link = nullptr, const SonviaApi* sonvia = nullptr);
    ~CMainWnd() override;

    LPCTSTR GetWindowClassName() const override;
    void OnFinalMessage(HWND hwnd) override;

    // Timer ids.
    static constexpr UINT_PTR kTimerMute = 1;
    static constexpr UINT_PTR kTimerReconnect = 2;
    static constexpr UINT_PTR kTimerChatRepaint = 3;
    static constexpr UINT_PTR kTimerClassClock = 4;
    static constexpr UINT_PTR kTimerCountdown = 5;
    static constexpr UINT_PTR kTimerScreenWindow = 6;
    static constexpr UINT kScreenWindowMs = 5000;
    static constexpr UINT_PTR kTimerMeters = 7;
    // The next start attempt of the downloads waiting after a failed one.
    static constexpr UINT_PTR kTimerDownloadRetry = 8;
    static constexpr UINT kDownloadRetryMs = 1000;
    // The next starts of the queued downloads, each tick a short slice.
    static constexpr UINT_PTR kTimerDownloadQueue = 9;
    static constexpr UINT kDownloadQueueMs = 10;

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
    // "LeftPart" shown as by "LeftCtrlBtn" (images included) when hidden.
    void ShowLeftPart(bool show);
    // Shows the conversation page of the left part.
    void ShowConversationPage();
    // "RightCtrlBtn": folds the right part in or out.
    void ToggleRightPart();
    void SendRoomState();

    // The process's session: its settings, the user and the room.
    static CSessionContext* Context();
    std::wstring Text(int id, const wchar_t* fallback) const;
    DuiLib::CControlUI* Find(const wchar_t* name);
    void SetVisible(const wchar_t* name, bool visible);
    void SetEnabled(const wchar_t* name, bool enabled);

    std::unique_ptr<IClassroomLink> m_link;
    const SonviaApi* m_sonvia;
    bool m_settingsModal = false;

    // --- Login, join and reconnection (MainWndLogin.cpp) ---
public:
    // Opens the login window and, for a readable launch URL, starts the
    // protocol manager. False only when the URL is bad and no language table exists.
    bool StartLogin();
    // The update start line " URL;client path;launch URL". A ";" in the URL
    // is written as "%3B"; a client path holding ";" cannot be written, and
    // the line is then empty.
    static std::wstring BuildUpdateCommandLine(const std::wstring& url, const std::wstring& clientPath,
                                               const std::wstring& launchUrl);
    bool IsJoined() const { return m_joined; }
    // The program that StartUpdater runs (the program folder's "update" by default).
    void SetUpdaterPath(const std::wstring& path) { m_updaterPath = path; }

private:
    void OnConnectResult(WPARAM wParam, LPARAM lParam);
    void OnJoinRoomResult(WPARAM wParam, LPARAM lParam);
    void OnFirstJoin();
    void OnUpdateApp(std::unique_ptr<UpdateNoticeRecord> notice);
    bool StartUpdater(const std::wstring& commandLine);
    void OnOffline();
    // Status text to the login window; false when there is none.
    bool SendLoginStatus(const std::wstring& text, bool keepDots);

    std::wstring m_updaterPath;
    bool m_joined = false;
    bool m_offline = false;

    // --- Roster and presence (MainWndRoster.cpp) ---
public:
    // "StudentCountLab": the number of roster rows and text 3 of the
    // language table ("%d" alone without a table).
    void UpdateStudentCount();

private:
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

    CStudentList* m_roster = nullptr;

    // --- Class state, room mode and the end of the session (MainWndClass.cpp) ---
public:
    // The session-ended state: final; see the .cpp.
    void EndClassSession();
    // "ClassOverLayout" over "CenterArea" while it shows: at the session end
    // and at every move of the centre (resize, maximise).
    void OnCenterAreaMoved();
    void PlaceClassOverLayout();
    // Whether the chat input may be used now: the session goes on, the
    // connection stands, no mute, and the own role teaches or discussion is allowed.
    bool ChatInputAllowed() const;

    bool IsSessionEnded() const { return m_sessionEnded; }
    bool IsMuted() const { return m_muted; }
    bool IsCountdownFinished() const { return m_countdownFinished; }
    uint32_t GetClassClock() const { return m_classClock; }
    uint32_t GetCountdown() const { return m_countdown; }

private:
    void OnClassButton(const std::wstring& name);
    void OnClassState(std::unique_ptr<ClassStateRecord> record);
    void OnMute(std::unique_ptr<MuteRecord> record);
    void OnRemoved(int textId, const wchar_t* fallback);
    void ApplyRoleLayout(uint8_t role, uint32_t classState);
    // Room mode flags from the server into the session and the controls that
    // show them; the controls change without notifications, so nothing is
    // sent back.
    void ApplyRoomMode(uint32_t mode);
    void SetSwitchNetworkVisible();
    // The attendee's line above the apply button and whether it applies, from the mode, the own role and the class.
    void RefreshMicTip();
    // The chat input follows ChatInputAllowed.
    void RefreshChatInput();

    bool m_sessionEnded = false;
    bool m_countdownFinished = false;
    bool m_muted = false;
    uint32_t m_classClock = 0;
    uint32_t m_countdown = 0;
    // Whether the room mode has reached the controls once (the first join shows every flag).
    bool m_roomModeShown = false;

    // --- Roles and the microphone queue (MainWndRoles.cpp) ---
private:
    void OnRoleChanged(std::unique_ptr<RoleChangeRecord> record);
    void RefreshMicQueue();
    void EnableMicListButton(bool enable);
    void ShowMicQueue();
    void OnTeacherModelMoved();
    void ToggleMicApplication();
    // Role 1 for oneself, and the button back to "apply".
    void WithdrawMicApplication();
    void OnMicState(WPARAM command, LPARAM userId);
    void SetBulletin(const std::wstring& nickName, int textId);

    // --- Conversation slots and speak commands (MainWndConversations.cpp) ---
public:
    // Conversation slots: the "WinContainerUI" children of "conversationslist",
    // counted once when the window is made.
    int ConversationSlots() const { return m_conversations.Count(); }
    // Slot number to the peer user id of its conversation window.
    std::map<int, uint32_t> ConversationPeers();
    // The conversation window whose peer is the user; none when there is none.
    CSpeakWnd* FindConversation(uint32_t userId);
    bool HasConversation(uint32_t userId);

private:
    // The slot map's steps run under its lock, window work included.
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

    // Slot to conversation window (a CSpeakWnd) and its peer.
    CConversationSlots m_conversations;

    // --- The audio/video session, volumes and stream servers (MainWndAv.cpp) ---
public:
    // The audio/video session: none before the first join and after closing.
    AvSession* GetAvSession() const { return m_avSession.get(); }
    // The plain child window "VideoLive" that the session shows the room's video in.
    HWND GetVideoLiveWindow() const { return m_videoLive; }
    int GetSpeakerVolume() const { return m_speakerVolume; }
    int GetMicrophoneVolume() const { return m_microphoneVolume; }

private:
    void AvSessionJoin();
    void AvSessionSetSendState(int state);
    // Closes the handle and frees the session, once.
    void AvSessionClose();
    bool OnSetVolume(WPARAM which, LPARAM volume);
    void OnVolumeSlider(DuiLib::TNotifyUI& msg);
    void OnSettingsChanged(WPARAM which);
    void OnVideoSize(LPARAM size);
    void SwitchStreamServer();
    // After a login that chose another stream node: the session moves there.
    void FollowStreamServer();
    // The loudest of the users heard (the presenter and the speakers), 0-100.
    int PlaybackLevel();

    int m_speakerVolume = 50;
    int m_microphoneVolume = 50;
    CActSliderUI* m_micMeter = nullptr;
    CActSliderUI* m_soundMeter = nullptr;
    std::unique_ptr<AvSession> m_avSession;
    HWND m_videoLive = nullptr;

    // --- Live content area and live events (MainWndLive.cpp) ---
public:
    // Live content: the held live state and what each screen shows (0 empty,
    // 1 camera, 2 document, 3 whiteboard).
    const LivingState& GetLivingState() const { return m_living; }
    int GetMainScreenKind() const { return m_mainScreenKind; }
    int GetViceScreenKind() const { return m_viceScreenKind; }
    HWND GetDocLiveWindow() const { return m_docLive; }
    HWND GetWhiteboardLiveWindow() const { return m_whiteboardLive; }
    HWND GetShareScreenWindow() const { return m_shareScreenWnd; }

private:
    void CreateLiveWindows();
    void OnShareItem(bool live, const ShareItemRecord* record);
    void ReportLiveChange(const ShareItemRecord& record, bool live, int position);
    void TakeDownContent(int kind);
    void ShowViceScreen(bool on);
    void PlaceViceCover();
    void PlacePenTool();
    void ToggleControlPanel();
    void OnMove();
    void OnLiveAreaPosChanged(DuiLib::CControlUI* control);
    // tellRoom: the presenter's own swap in class goes to the room (827); a
    // swap that came from the room is not sent back.
    void SwapScreens(bool tellRoom = true);
    void SetVideoSize(int width, int height);
    void UpdatePenToolVisibility();
    void UpdatePaintPermissions();
    void RelayPaintLock(bool lock);
    void SetLiveSource(int kind, bool on);
    void AdjustEncoderForPlacement(int bitRate);
    void OnLiveDocument(const LiveDocRecord* record);
    void OnLiveWhiteboard(const LiveWBRecord* record);
    void OnLiveCamera(const LiveCameraRecord* record);
    void OnLiveScreenShare(bool on);
    void OnLivingState(const LivingStateRecord* record);
    void PlaceHeldContent();
    // The join reply's live state becomes the held one (logged); the one
    // held before is returned.
    LivingState TakeJoinLivingState(const uint8_t* bytes);
    // After a join: the screens follow the room's live state.
    void RestoreLiveContent(const LivingState& previous);
    // Sub-codes of the hosted windows and the vice cover.
    void OnCloseVideo();
    void OnWhiteboardTabChanged(LPARAM board);
    void OnDocInfoChanged(std::unique_ptr<DocPagesRecord> pages);
    // Puts the window on screen 1 (main) or 2 (vice) as that kind; false when
    // the screen's container is missing.
    bool AttachToScreen(int screen, HWND window, int kind);
    void EmptyMainScreen();
    void EmptyViceScreen();
    void PlaceControlPanel();
    void PlaceToggleButton();
    bool IsPresenter() const;
    bool InClass() const;

    HWND m_shareScreenWnd = nullptr;
    // The held live state, the screens' kinds and the hosted and floating
    // windows (none until made).
    LivingState m_living;
    int m_mainScreenKind = 0;
    int m_viceScreenKind = 0;
    HWND m_docLive = nullptr;
    HWND m_whiteboardLive = nullptr;

    // --- Annotations (MainWndPaint.cpp) ---
private:
    void SendPen(const PenRecord& pen);
    void SendPaintChange(const PaintChangeRecord& change);
    void ClearCurrentPage();
    void OnPaintPen(const PaintEntryRecord* entry);
    void OnPaintChange(const PaintEntryRecord* entry);
    void OnPaintList(std::unique_ptr<PaintEntryList> entries);

    // --- Room documents and their downloads (MainWndDocuments.cpp) ---
public:
    // Room documents (each under the documents lock).
    bool FindDocument(uint64_t fileId, DocInfoRecord& out);
    // 0 pages copied out; 1 pages not known yet; 2 page list incomplete; 3 not listed.
    int GetDocumentPages(uint64_t fileId, DocPagesRecord& out);
    bool GetDocumentsByUploader(uint32_t userId, std::vector<DocInfoRecord>& out);
    bool IsDownloading(uint64_t fileId);
    // Downloads of a document list run a few at a time; the rest wait queued.
    static constexpr size_t kMaxRunningDownloads = 3;
    // Queued documents, not yet started (UI thread only).
    size_t QueuedDownloadCount() const { return m_roomDocuments.QueuedCount(); }
    // Waits until the documents' store writes queued so far have run.
    void WaitDocumentStoreWrites();
    // Running, starting, waiting for the retry timer or queued: a new
    // download of the file is not asked for.
    bool IsDownloadUnderWay(uint64_t fileId);

private:
    using DownloadFrom = CRoomDocuments::DownloadFrom;
    using PendingDownload = CRoomDocuments::PendingDownload;
    void OnDocList(std::unique_ptr<DocFileList> list);
    void OnDocConverted(std::unique_ptr<DocFileRecord> record);
    void OnDownloadStatus(LPARAM token);
    void OnDocUploaded(uint64_t fileId);
    void OnDownloadFailedPrompt(std::unique_ptr<uint64_t> fileId);
    // setStatus: the status 0 is written here (a list writes its statuses at once).
    bool ShowDocumentFromStore(const DocInfoRecord& doc, bool setStatus = true);
    void SetDocumentStatus(int status, const std::wstring& md5, uint64_t fileId);
    void StartDocumentDownload(const DocInfoRecord& doc, DownloadFrom from);
    bool TryStartDownload(const DocInfoRecord& doc);
    // After a failed attempt: the next one, or the retry question after the third.
    void OnDownloadAttemptFailed(PendingDownload pending);
    void OnDownloadRetryTimer();
    // Starts queued downloads while fewer than kMaxRunningDownloads run, a
    // few per call; the queue timer brings the rest.
    void StartQueuedDownloads();
    // The live document's id; 0 when no document is live or a screen share is on.
    uint64_t LiveDocumentId() const;
    // What the control panel is told; nothing while there is no panel window.
    bool HasControlPanel() const;
    void PanelAddRoomDocuments(uint64_t selectId, const std::vector<DocInfoRecord>& docs);
    void PanelSetDocumentPages(uint64_t fileId);
    void PanelSetDocumentStatus(uint64_t fileId, int code);
    void PanelDocumentProgress(uint64_t fileId, uint16_t percent);
    CJobThread& DocStore();
    void StartListDownload(const DocInfoRecord& doc);
    // Status records that came while starts were under way, posted again.
    void RetryUnclaimedStatuses();
    void ActOnDownloadStatus(const FileTransStatus& status);

    // The document list, the downloads and their queues, each under its own lock.
    CRoomDocuments m_roomDocuments;
    // The documents' store writes, off the UI thread; made on first use.
    std::unique_ptr<CJobThread> m_docStore;
    // Starts of queued downloads (connection, files), off the UI thread.
    std::unique_ptr<CJobThread> m_downloadStarter;

    // --- Control panel, its toggle button and the vice-screen cover (MainWndPanel.cpp) ---
    // The panel sits on the bottom of the live area, the pen tool above its button.
    static constexpr int kPanelRise = 120;
    static constexpr int kPanelHeight = 119;
public:
    // The panel while its window exists, else null.
    CControlPanelWnd* GetControlPanel() const;
    HWND GetControlPanelButton() const { return m_cpBtnWnd; }
    HWND GetViceCover() const { return m_viceCover; }

private:
    void CreatePanelWindows();
    // Placement over "LiveArea" (or, while it has no size, over the window's bottom).
    void PlacePanelForRole();
    void ShowPanelWindows(bool show);
    void ApplySpeakerLayout(uint8_t role);

    HWND m_controlPanel = nullptr;
    HWND m_cpBtnWnd = nullptr;
    HWND m_viceCover = nullptr;
    // Its window object, called directly while m_controlPanel is a window.
    CControlPanelWnd* m_panel = nullptr;

    // --- Pen tool and microphone queue window (MainWndPen.cpp) ---
public:
    HWND GetPenToolWindow() const { return m_penToolWnd; }

private:
    void CreatePenTool();
    // From the store's opening on, the session's pen is saved whenever it changes.
    void UsePenStore();
    // The stored pen (the default pen when none is stored) to the pen tool.
    void PostStoredPen();
    // A new queue window with the queue, just above its button, shown.
    void OpenMicQueueWindow(const std::vector<ParticipantRecord>& queue);
    // Puts the queue window just above the queue button, its size kept.
    void PlaceMicQueueWindow(HWND queueWnd);

    HWND m_penToolWnd = nullptr;

    // --- Option menu and settings window (MainWndSettings.cpp) ---
private:
    void ShowOptionMenu();
    // WM_CLASSROOM_OPTION_MENU 1: the settings window, unless one is open.
    void OpenSettingWindow();

    // --- Chat history and about (MainWndHistory.cpp) ---
private:
    // The option menu's codes 2 and 4 open them, each at most once; false
    // for any other code.
    bool OnHistoryOptionMenu(WPARAM code);

    // --- Chat box (MainWndChat.cpp) ---
public:
    // Takes and frees the record; its shown flag, or -1 when nothing was
    // shown for a missing record, roster or sender.
    int OnChatMessage(ChatMessageRecord* record);
    void SendChatText();
    void ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font);
    void ShowSystemText(const std::wstring& text);
    // Hands a system line to the screen-share frame while the presenter shares.
    bool RelaySystemText(const std::wstring& text);
    void RestoreChatFont();
    void ApplyChatFont();
    void PlaceEmotionPicker();
    void InsertEmotion();
    const ChatFontRecord& GetChatFont() const { return m_chatBox.GetFont(); }
    uint32_t GetChatLineCount() const { return m_chatBox.GetChatLineCount(); }
    uint32_t GetSystemLineCount() const { return m_chatBox.GetSystemLineCount(); }
    CEmotionWnd* GetEmotionPicker() const { return m_chatBox.GetPicker(); }
    CChatRecordsTask* GetChatRecordsTask() const { return m_chatBox.GetRecordsTask(); }

private:
    void InitChatBox();
    // "click", "return", "selectchanged" and "itemselect" of the chat box; false when not its.
    bool OnChatNotify(DuiLib::TNotifyUI& msg);
    void SaveChatFont();

    // Chat box: the boxes, the font written with, the line counts, the
    // emoticon picker and the records writer.
    CChatBox m_chatBox{CChatBox::Kind::kMainWindow, m_PaintManager};
};
