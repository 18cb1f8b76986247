// CMainWnd: dispatch of the classroom's messages, timers, login, join and
// reconnection, roster and presence, roles, microphone queue and conversation
// slots, the audio/video session, class state and the end of the session.
#include "client/windows/MainWnd.h"

#include "client/controls/ActSliderUI.h"
#include "client/controls/ControlFactory.h"
#include "client/controls/KRMessageBox.h"
#include "client/controls/MidEllipsisLabelUI.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/TextFlashBtnUI.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/AppFolders.h"
#include "client/core/DocRecords.h"
#include "client/core/DrawRecords.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/ScopedLock.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransferSession.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/ChatRecordsTask.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/AvSession.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/JobThread.h"
#include "client/windows/LoginWnd.h"
#include "client/windows/SettingWnd.h"
#include "client/windows/SpeakWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/Process.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <list>
#include <vector>

namespace {

// Text id of the line that says chat history can't be saved, and its text
// where no language table exists.
constexpr int kHistoryUnsavedTextId = 86;
constexpr const wchar_t* kHistoryUnsavedText =
    L"Chat history cannot be saved: the data folder cannot be written.";

// The teacher's line naming a student who applies for the microphone.
constexpr int kTextAppliesToSpeak = 144;

// The queue button while somebody waits in the queue: accent tint, accent
// border and bold accent count; otherwise the plain button of the skin.
struct QueueButtonLook
{
    DWORD bk;
    DWORD border;
    DWORD text;
    int font;
};
constexpr QueueButtonLook kQueueWaiting{0xFFDBE6FD, 0xFF2563EB, 0xFF1E40AF, 3};
constexpr QueueButtonLook kQueueEmpty{0xFFFFFFFF, 0xFFD5DAE1, 0xFF1F2937, 0};

// The roster count's word: plural and singular.
constexpr int kTextParticipants = 3;
constexpr int kTextParticipant = 87;
constexpr UINT kMeterPeriodMs = 200;
constexpr UINT kReconnectMs = 5000;
constexpr uint16_t kCmdLivingState = 828;
constexpr uint16_t kCmdDocList = 826;
constexpr uint16_t kCmdPaintList = 819;
constexpr uint16_t kCmdRoomUsers = 804;
constexpr uint16_t kPresenceOnline = 805;
constexpr uint16_t kPresenceOffline = 806;
constexpr UINT kScreenWindowMs = 5000;
constexpr const wchar_t* kMicSeqWndClass = L"__KiravoMicSeqWnd__";
// Images of the collapse buttons ("LeftCtrlBtn", "RightCtrlBtn"), from
// Icons.png: the chevron pointing left, then the one pointing right.
constexpr const wchar_t* kChevronLeftImages =
    L"normalimage=\"file='Icons.png' source='9,510,19,538' dest='0,11,10,39'\" "
    L"hotimage=\"file='Icons.png' source='68,510,78,538' dest='0,11,10,39'\" "
    L"pushedimage=\"file='Icons.png' source='68,510,78,538' dest='0,11,10,39'\"";
constexpr const wchar_t* kChevronRightImages =
    L"normalimage=\"file='Icons.png' source='39,510,49,538' dest='0,11,10,39'\" "
    L"hotimage=\"file='Icons.png' source='99,510,109,538' dest='0,11,10,39'\" "
    L"pushedimage=\"file='Icons.png' source='99,510,109,538' dest='0,11,10,39'\"";

// A record posted to this window becomes ours again here, so every return frees it.
template <typename T>
std::unique_ptr<T> Take(LPARAM lParam)
{
    return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

} // namespace

CMainWnd::CMainWnd(std::unique_ptr<IClassroomLink> link, const SonviaApi* sonvia)
    : m_link(link ? std::move(link) : std::make_unique<CProtocolLink>()),
      m_sonvia(sonvia ? sonvia : &LibrarySonviaApi())
{
    // Records of the windows' own messages still queued for a window that goes are freed, not lost.
    RegisterWindowMessageRelease();
}

CMainWnd::~CMainWnd()
{
    // The end of the main window is the end of the session and of the loop.
    m_link->Stop();
    // The screen-share frame has no owner: it does not go with this window.
    if (m_shareScreenWnd && IsWindow(m_shareScreenWnd))
        SendMessageW(m_shareScreenWnd, WM_CLOSE, 0, 0);
    m_shareScreenWnd = nullptr;
    AvSessionClose();
    // Running downloads end with the window, before the session context goes.
    KillTimer(m_hWnd, kTimerDownloadRetry);
    KillTimer(m_hWnd, kTimerDownloadQueue);
    m_pendingDownloads.clear();
    m_queuedDownloads.clear();
    m_downloadStarter.reset(); // starts under way end first: they add to the list
    StopAllDownloads();
    ClearDocuments();
    {
        // The conversation windows went with the main window's children.
        CScopedLock lock(&m_conversationLock);
        m_conversations.clear();
    }
    // The chat's font is kept, and its queued lines written, while the store is there.
    SaveChatFont();
    m_chatBox.StopStoring();
    m_docStore.reset(); // its queued writes land before the status rows go
    CSessionContext* context = Context();
    if (context && m_joined)
        CSqliteMgr::GetInstance()->DeletePPTStatusByRoomId(context->m_room.m_roomId);
    CSessionContext::DestroyInstance();
    PostQuitMessage(0);
}

LPCTSTR CMainWnd::GetWindowClassName() const
{
    return L"__KRMeetingMainWnd__";
}

void CMainWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

DuiLib::CDuiString CMainWnd::GetSkinFolder()
{
    return L"skin\\";
}

DuiLib::CDuiString CMainWnd::GetSkinFile()
{
    return L"MainWnd.xml";
}

DuiLib::UILIB_RESOURCETYPE CMainWnd::GetResourceType() const
{
    return DuiLib::UILIB_FILE;
}

void CMainWnd::InitWindow()
{
    m_roster = dynamic_cast<CStudentList*>(Find(L"StudentList"));
    if (CSessionContext* context = Context())
        context->m_roster = m_roster;
    m_chatBox.Attach(m_hWnd);
    // The meters change five times a second: found once, not by name on every tick.
    m_micMeter = dynamic_cast<CActSliderUI*>(Find(L"MicActSlider"));
    m_soundMeter = dynamic_cast<CActSliderUI*>(Find(L"SoundActSlider"));
    // The apply button's idle text; the microphone queue changes it later.
    if (auto* apply = Find(L"ApplyMicBtn"))
        apply->SetText(Text(70, L"Apply MIc"));
    UpdateStudentCount();
    InitChatBox();
    CreatePanelWindows();
    CreateLiveWindows();
    CreatePenTool();
    auto* list = dynamic_cast<DuiLib::CContainerUI*>(Find(L"conversationslist"));
    for (int i = 0; list && i < list->GetCount(); ++i)
        m_conversationSlots += wcscmp(list->GetItemAt(i)->GetClass(), L"WinContainerUI") == 0 ? 1 : 0;
}

std::wstring CMainWnd::Text(int id, const wchar_t* fallback) const
{
    CSessionContext* context = Context();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    return language ? language->GetText(id) : std::wstring(fallback);
}

DuiLib::CControlUI* CMainWnd::Find(const wchar_t* name)
{
    return m_PaintManager.FindControl(name);
}

void CMainWnd::SetVisible(const wchar_t* name, bool visible)
{
    if (DuiLib::CControlUI* c = Find(name))
        c->SetVisible(visible);
}

void CMainWnd::SetEnabled(const wchar_t* name, bool enabled)
{
    if (DuiLib::CControlUI* c = Find(name))
        c->SetEnabled(enabled);
}

void CMainWnd::UpdateStudentCount()
{
    DuiLib::CControlUI* label = Find(L"StudentCountLab");
    if (!label)
        return;
    int rows = m_roster ? m_roster->GetCount() : 0;
    CSessionContext* context = Context();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    label->SetText(language ? language->GetCountText(rows, kTextParticipant, kTextParticipants)
                            : FormatWide(L"%d", rows));
}

DuiLib::CControlUI* CMainWnd::CreateControl(LPCTSTR className)
{
    return CreateClientControl(className);
}

// ---------------------------------------------------------------------------
// Notifications and clicks

void CMainWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender) {
        WindowImplBase::Notify(msg);
        return;
    }
    const std::wstring name = msg.pSender->GetName();
    if (OnChatNotify(msg))
        return;
    if (msg.sType == L"click") {
        if (!OnClickByName(name))
            WindowImplBase::OnClick(msg);
        return;
    }
    if (msg.sType == L"selectchanged") {
        OnSelectChanged(msg);
        return;
    }
    if (msg.sType == L"itemselect") {
        OnItemSelect(msg);
        return;
    }
    if (msg.sType == L"textchanged") {
        OnTextChanged(msg);
        return;
    }
    if (msg.sType == L"poschange") {
        if (name == L"TeacherModel")
            OnTeacherModelMoved();
        else if (name == L"CenterArea")
            OnCenterAreaMoved();
        else if (name == L"LiveArea")
            OnLiveAreaPosChanged(msg.pSender);
        return;
    }
    if (msg.sType == L"valuechanged") {
        OnVolumeSlider(msg);
        return;
    }
    if (wcscmp(msg.pSender->GetClass(), L"CKRStudentListElement") == 0) {
        OnStudentMenuCommand(msg);
        return;
    }
    WindowImplBase::Notify(msg);
}

bool CMainWnd::OnClickByName(const std::wstring& name)
{
    if (name == L"ClassBeginBtn" || name == L"ClassOverBtn") {
        OnClassButton(name);
        return true;
    }
    if (name == L"SearchStudentBtn") {
        SearchStudents();
        return true;
    }
    if (name == L"StopSearchStudentBtn") {
        StopStudentSearch();
        return true;
    }
    if (name == L"LeftCtrlBtn") {
        if (DuiLib::CControlUI* left = Find(L"LeftPart"))
            ShowLeftPart(!left->IsVisible());
        return true;
    }
    if (name == L"RightCtrlBtn") {
        ToggleRightPart();
        return true;
    }
    if (name == L"MicListBtn") {
        ShowMicQueue();
        return true;
    }
    if (name == L"ApplyMicBtn") {
        ToggleMicApplication();
        return true;
    }
    if (name == L"SwitchNetworkBtn") {
        SwitchStreamServer();
        return true;
    }
    if (name == L"OptionBtn") {
        ShowOptionMenu();
        return true;
    }
    return false;
}

void CMainWnd::ShowLeftPart(bool show)
{
    DuiLib::CControlUI* left = Find(L"LeftPart");
    if (!left || left->IsVisible() == show)
        return;
    left->SetVisible(show);
    if (DuiLib::CControlUI* button = Find(L"LeftCtrlBtn"))
        button->ApplyAttributeList(show ? kChevronLeftImages : kChevronRightImages);
}

void CMainWnd::ToggleRightPart()
{
    DuiLib::CControlUI* right = Find(L"RightPart");
    if (!right)
        return;
    const bool show = !right->IsVisible();
    right->SetVisible(show);
    if (DuiLib::CControlUI* button = Find(L"RightCtrlBtn"))
        button->ApplyAttributeList(show ? kChevronRightImages : kChevronLeftImages);
    // The presenter's cover follows the vice screen in and out.
    if (!IsPresenter() || !m_viceCover || !IsWindow(m_viceCover))
        return;
    DuiLib::CControlUI* vice = Find(L"ViceScreenArea");
    ::ShowWindow(m_viceCover, vice && vice->IsVisible() ? SW_SHOW : SW_HIDE);
    if (IsWindowVisible(m_viceCover))
        PlaceViceCover();
}

void CMainWnd::ShowConversationPage()
{
    ShowLeftPart(true);
    if (auto* option = dynamic_cast<DuiLib::COptionUI*>(Find(L"ConversationOp")))
        option->Selected(true);
}

bool CMainWnd::OnSelectChanged(DuiLib::TNotifyUI& msg)
{
    const std::wstring name = msg.pSender->GetName();
    if (name == L"PersonnelOp" || name == L"ConversationOp") {
        auto* option = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
        auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"LeftTab"));
        if (option && option->IsSelected() && tab)
            tab->SelectItem(name == L"PersonnelOp" ? 0 : 1);
        return true;
    }
    if (name != L"AllowDiscuss")
        return false;
    auto* check = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
    CSessionContext* context = Context();
    if (!check || !context)
        return true;
    if (check->IsSelected())
        context->m_room.m_mode |= RoomInfoRecord::kModeDiscuss;
    else
        context->m_room.m_mode &= ~RoomInfoRecord::kModeDiscuss;
    SendRoomState();
    return true;
}

bool CMainWnd::OnItemSelect(DuiLib::TNotifyUI& msg)
{
    if (msg.pSender->GetName() != L"ModelChoose")
        return false;
    auto* combo = dynamic_cast<DuiLib::CComboUI*>(msg.pSender);
    CSessionContext* context = Context();
    if (!combo || !context)
        return true;
    EnableMicListButton(combo->GetCurSel() == 0);
    if (combo->GetCurSel() == 0)
        context->m_room.m_mode |= RoomInfoRecord::kModeMicApply;
    else
        context->m_room.m_mode &= ~RoomInfoRecord::kModeMicApply;
    SendRoomState();
    return true;
}

void CMainWnd::SendRoomState()
{
    if (CSessionContext* context = Context())
        m_link->SendClassState(context->m_room);
}

// ---------------------------------------------------------------------------
// Closing

LRESULT CMainWnd::OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    // Every way of closing arrives here (close button, Alt+F4, system menu,
    // option menu): while the camera's property pages are open the window stays.
    if (m_settingsModal && !m_sessionEnded) {
        ShowMessageBox(m_hWnd, Text(51, L"Please close the camera settings first."), Text(39, L"Notice"), 0);
        handled = TRUE;
        return 0;
    }
    // The conversation windows use the session until they close.
    CloseAllConversations();
    AvSessionClose();
    return WindowImplBase::OnClose(msg, wParam, lParam, handled);
}

// ---------------------------------------------------------------------------
// Dispatch

LRESULT CMainWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && OnTimer(static_cast<UINT_PTR>(wParam)))
        return 0;
    if (msg == WM_MOVE) {
        // The floating windows follow once the base has moved the window.
        LRESULT result = WindowImplBase::HandleMessage(msg, wParam, lParam);
        OnMove();
        return result;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CMainWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    switch (msg) {
    case WM_CLASSROOM_COMMAND:
        handled = OnCommand(wParam, lParam) ? TRUE : FALSE;
        return 0;
    // Live content and annotations of the control panel, pen tool and content windows.
    case WM_CLASSROOM_SHARE_ITEM: {
        std::unique_ptr<ShareItemRecord> item = Take<ShareItemRecord>(lParam);
        OnShareItem(wParam == 1, item.get());
        item.reset();
        UpdatePaintPermissions();
        return 0;
    }
    case WM_CLASSROOM_PEN_CHANGED:
        if (std::unique_ptr<PenRecord> pen = Take<PenRecord>(lParam))
            SendPen(*pen);
        return 0;
    case WM_CLASSROOM_PAINT_CHANGED:
        if (std::unique_ptr<PaintChangeRecord> change = Take<PaintChangeRecord>(lParam))
            SendPaintChange(*change);
        return 0;
    case WM_CLASSROOM_CLEAR_PAGE:
        if (wParam == 1)
            ClearCurrentPage();
        return 0;
    case WM_CLASSROOM_PROMPT:
        // Codes outside 1 to 3 are ignored, but the message is still ours.
        if (wParam >= 1 && wParam <= 3)
            OnPrompt(wParam, lParam);
        return 0;
    case WM_CLASSROOM_EMOTION_SELECTED: InsertEmotion(); return 0;
    case WM_CLASSROOM_SETTINGS_CHANGED: OnSettingsChanged(wParam); return 0;
    case WM_CLASSROOM_MIC_STATE: OnMicState(wParam, lParam); return 0;
    case WM_CLASSROOM_SPEAK_COMMAND: OnSpeakCommand(wParam, lParam); return 0;
    case WM_CLASSROOM_SET_VOLUME:
        handled = OnSetVolume(wParam, lParam) ? TRUE : FALSE;
        return 0;
    case WM_CLASSROOM_OPTION_MENU:
        if (wParam == 1) {
            OpenSettingWindow();
            return 0;
        }
        if (wParam == 3) {
            Close();
            return 0;
        }
        if (OnHistoryOptionMenu(wParam))
            return 0;
        handled = FALSE;
        return 0;
    case WM_CLASSROOM_VIDEO_SIZE: OnVideoSize(lParam); return 0;
    case WM_CLASSROOM_SETTINGS_MODAL: m_settingsModal = lParam == 1; return 0;

    // Server events.
    case WM_CLASSROOM_CONNECT_RESULT: OnConnectResult(wParam, lParam); return 0;
    case WM_CLASSROOM_JOIN_ROOM_RESULT: OnJoinRoomResult(wParam, lParam); return 0;
    case WM_CLASSROOM_UPDATE_APP: OnUpdateApp(Take<UpdateNoticeRecord>(lParam)); return 0;
    case WM_CLASSROOM_ROOM_USERS: OnRoomUsers(wParam, lParam); return 0;
    case WM_USER_PRESENCE: OnPresence(wParam, Take<PresenceRecord>(lParam)); return 0;
    case WM_CLASSROOM_OFFLINE: OnOffline(); return 0;
    case WM_CLASSROOM_KICKED_OFF: OnRemoved(32, L"You are Kicked off, the program will be terminated!"); return 0;
    case WM_CLASSROOM_LOGIN_ELSEWHERE:
        OnRemoved(42, L"Your account has been logged in, please ensure account security");
        return 0;
    case WM_CLASSROOM_COUNTDOWN: {
        std::unique_ptr<uint32_t> seconds = Take<uint32_t>(lParam);
        // The presenter's share frame counts down too.
        CSessionContext* context = Context();
        if (seconds && context && IsTeacherRole(context->GetRole()) && m_living.IsScreenShareOn() &&
            m_shareScreenWnd && IsWindow(m_shareScreenWnd)) {
            auto copy = std::make_unique<uint32_t>(*seconds);
            if (PostMessageW(m_shareScreenWnd, WM_CLASSROOM_COUNTDOWN, wParam, reinterpret_cast<LPARAM>(copy.get())))
                copy.release();
        }
        OnCountdownStart(std::move(seconds));
        return 0;
    }
    case WM_CLASSROOM_CLASS_STATE: OnClassState(Take<ClassStateRecord>(lParam)); return 0;
    case WM_CLASSROOM_MUTE: OnMute(Take<MuteRecord>(lParam)); return 0;
    case WM_CLASSROOM_SERVER_REFRESH:
        if (wParam == 0)
            CLogFile::GetInstance().Write(L"refresh protocol error, type=%d", static_cast<int>(lParam));
        else if (lParam == 2 && m_avSession) {
            AvSessionJoin();
            CSessionContext* context = Context();
            if (context && IsTeacherRole(context->GetRole()) && context->m_room.m_state != RoomInfoRecord::kStateBegun)
                AvSessionSetSendState(5);
        }
        return 0;
    // Roles, annotations, live content and documents; further down the chat,
    // which joins later, and the events never shown: their records are freed.
    case WM_CLASSROOM_ROLE_CHANGED: OnRoleChanged(Take<RoleChangeRecord>(lParam)); return 0;
    case WM_CLASSROOM_PAINT_LIST: OnPaintList(Take<PaintEntryList>(lParam)); return 0;
    case WM_CLASSROOM_PAINT_PEN: OnPaintPen(Take<PaintEntryRecord>(lParam).get()); return 0;
    case WM_CLASSROOM_PAINT_ADD:
    case WM_CLASSROOM_PAINT_CHANGE: OnPaintChange(Take<PaintEntryRecord>(lParam).get()); return 0;
    case WM_CLASSROOM_LIVE_DOC:
        OnLiveDocument(Take<LiveDocRecord>(lParam).get());
        UpdatePaintPermissions();
        return 0;
    case WM_CLASSROOM_LIVE_WB:
        OnLiveWhiteboard(Take<LiveWBRecord>(lParam).get());
        UpdatePaintPermissions();
        return 0;
    case WM_CLASSROOM_LIVE_CAMERA: OnLiveCamera(Take<LiveCameraRecord>(lParam).get()); return 0;
    case WM_CLASSROOM_LIVE_SCREEN_SHARE: OnLiveScreenShare(lParam != 0); return 0;
    case WM_CLASSROOM_SWAP_SCREEN:
        SwapScreens(false);
        UpdatePenToolVisibility();
        return 0;
    case WM_CLASSROOM_LIVING_STATE:
        OnLivingState(Take<LivingStateRecord>(lParam).get());
        UpdatePaintPermissions();
        return 0;
    // The status record travels as a token that the download's session claims.
    case WM_CLASSROOM_DOWNLOAD_STATUS:
        if (wParam == 0)
            OnDownloadStatus(lParam);
        return 0;
    case WM_CLASSROOM_DOC_CONVERTED:
        if (lParam)
            OnDocConverted(Take<DocFileRecord>(lParam));
        return 0;
    case WM_CLASSROOM_DOC_LIST:
        if (wParam == 0)
            OnDocList(Take<DocFileList>(lParam));
        else
            Take<DocFileList>(lParam);
        return 0;
    case WM_CLASSROOM_CHAT_MESSAGE: OnChatMessage(Take<ChatMessageRecord>(lParam).release()); return 0;
    case WM_CLASSROOM_QUESTION:
    case WM_CLASSROOM_ANSWER_STAT:
    case WM_CLASSROOM_RESERVED:
        FreeProtocolMessageRecord(msg, wParam, lParam);
        return 0;
    default:
        // Not ours (among them +104, +113, +115, +117, +131, +144): the payload is left alone.
        handled = FALSE;
        return 0;
    }
}

bool CMainWnd::OnCommand(WPARAM code, LPARAM lParam)
{
    switch (code) {
    case UI_SWAP_SCREEN:
        SwapScreens();
        UpdatePenToolVisibility();
        return true;
    case UI_CLOSE_VIDEO: OnCloseVideo(); return true;
    case UI_WBTAB_CHANGED: OnWhiteboardTabChanged(lParam); return true;
    case UI_CTRLPANEL_TOGGLE:
        ToggleControlPanel();
        PlacePenTool();
        return true;
    case UI_PAINT_LOCK: RelayPaintLock(lParam != 0); return true;
    case UI_SCREENSHARE_END:
        if (CControlPanelWnd* panel = GetControlPanel(); panel && IsPresenter())
            panel->SetScreenShareCheck(lParam != 0);
        return true;
    case UI_DOCINFO_CHANGED: OnDocInfoChanged(Take<DocPagesRecord>(lParam)); return true;
    case UI_DOC_UPLOADED:
        if (auto id = Take<uint64_t>(lParam))
            OnDocUploaded(*id);
        return true;
    case UI_EMOTION_CLOSED:
    case UI_MIC_CHECK:
    case UI_SOUND_CHECK: {
        const wchar_t* name = code == UI_EMOTION_CLOSED ? L"FaceCheck" : (code == UI_MIC_CHECK ? L"MicCheck" : L"SoundCheck");
        if (auto* check = dynamic_cast<DuiLib::COptionUI*>(Find(name)))
            check->Selected(lParam != 0, false);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Timers

bool CMainWnd::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerMute:
        // The mute has run out: it ends here too, should the server's lift not come.
        KillTimer(m_hWnd, kTimerMute);
        m_muted = false;
        RefreshChatInput();
        return true;
    case kTimerReconnect:
        KillTimer(m_hWnd, kTimerReconnect);
        if (CSessionContext* context = Context())
            m_link->ConnectServer(context->GetGatewayIp(), GetFileVersionString(), context->m_gatewayPort);
        return true;
    case kTimerChatRepaint:
        m_chatBox.Repaint();
        return true;
    case kTimerClassClock: {
        ++m_classClock;
        if (auto* label = Find(L"TimeLabel"))
            label->SetText(FormatWide(L"%02u:%02u:%02u", m_classClock / 3600, m_classClock / 60 % 60, m_classClock % 60));
        return true;
    }
    case kTimerCountdown: OnCountdownTick(); return true;
    case kTimerScreenWindow:
        KillTimer(m_hWnd, kTimerScreenWindow);
        if (m_avSession)
            m_avSession->SetScreenWindow(m_videoLive);
        return true;
    case kTimerDownloadRetry: OnDownloadRetryTimer(); return true;
    case kTimerDownloadQueue:
        KillTimer(m_hWnd, kTimerDownloadQueue);
        StartQueuedDownloads();
        return true;
    case kTimerMeters:
        // Levels 0-9 shown as 0-100.
        if (m_micMeter)
            m_micMeter->SetActValue(m_avSession ? m_avSession->GetMicLevel() : 0);
        if (m_soundMeter)
            m_soundMeter->SetActValue(PlaybackLevel());
        return true;
    default:
        return false;
    }
}

void CMainWnd::OnCountdownStart(std::unique_ptr<uint32_t> seconds)
{
    if (!seconds)
        return;
    KillTimer(m_hWnd, kTimerCountdown);
    m_countdown = *seconds;
    SetTimer(m_hWnd, kTimerCountdown, 1000, nullptr);
}

void CMainWnd::OnCountdownTick()
{
    DuiLib::CControlUI* label = Find(L"TimeCountDownLabel");
    if (label)
        label->SetVisible(true);
    if (m_countdown > 0) {
        --m_countdown;
        const uint32_t h = m_countdown / 3600, m = m_countdown / 60 % 60, s = m_countdown % 60;
        std::wstring clock = h > 0 ? FormatWide(L"%02u:%02u:%02u", h, m, s) : FormatWide(L"%02u:%02u", m, s);
        if (label) {
            label->SetAttribute(L"bkcolor", m_countdown % 2 ? L"#FF333D49" : L"#FFFF3344");
            CSessionContext* context = Context();
            label->SetText(context && context->GetLanguage()
                               ? FormatWide(L"%ls -- %ls", context->GetLanguage()->GetText(43).c_str(), clock.c_str())
                               : L"ClassLeftTime -- " + clock);
        }
        return;
    }
    m_countdownFinished = true;
    KillTimer(m_hWnd, kTimerCountdown);
    std::wstring over = Text(46, L"Class Over");
    if (label) {
        label->SetAttribute(L"bkcolor", L"#FFFF3344");
        label->SetText(FormatWide(L"%ls -- 00:00", over.c_str()));
    }
    ShowSystemText(over);
    EndClassSession();
}

// ---------------------------------------------------------------------------
// Login, join and reconnection

bool CMainWnd::StartLogin()
{
    CSessionContext* context = Context();
    if (!context)
        return false;
    auto* login = new CLoginWnd(m_hWnd); // deletes itself when its window is gone
    if (login->Create(m_hWnd, L"LoginWnd", 0x10CF0000, 0x40000)) {
        login->CenterWindow();
        login->ShowWindow(true);
    } else {
        delete login;
        login = nullptr;
    }
    ShowWindow(false);

    int parsed = context->ParseLaunchUrl();
    CLogFile::GetInstance().Write(L"Infor : launch url result %d, room %u, user %u, role %d", parsed,
                                  context->m_room.m_roomId, context->m_self.m_userId, context->m_self.m_role);
    if (parsed == 0) {
        m_link->ConnectServer(context->GetGatewayIp(), GetFileVersionString(), context->m_gatewayPort);
        return true;
    }
    if (login)
        login->SetStatusText(Text(parsed == 1 ? 10 : 12, parsed == 1 ? L"Launch parameters are missing."
                                                                     : L"Launch parameters are invalid."),
                             false);
    return context->GetLanguage() != nullptr;
}

bool CMainWnd::SendLoginStatus(const std::wstring& text, bool keepDots)
{
    HWND login = FindWindowW(CLoginWnd::kClassName, nullptr);
    if (!login)
        return false;
    auto owned = std::make_unique<std::wstring>(text);
    if (PostMessageW(login, WM_CLASSROOM_LOGIN_STATUS, keepDots ? 1 : 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
    return true;
}

void CMainWnd::OnConnectResult(WPARAM wParam, LPARAM lParam)
{
    if (wParam != 0)
        return;
    const int code = static_cast<int>(lParam);
    if (!m_joined) {
        std::wstring text = code == -8 ? Text(13, L"The gateway cannot be reached.") : FormatWide(L"Server Error Code = %d", code);
        if (!SendLoginStatus(text, false))
            CLogFile::GetInstance().Write(L"Error : Not Login, but can not find login window");
        return;
    }
    if (m_sessionEnded)
        return;
    CSessionContext* context = Context();
    std::wstring text = context && context->GetLanguage()
                            ? FormatWide(L"%ls(Error : %d)", context->GetLanguage()->GetText(14).c_str(), code)
                            : FormatWide(L"Connect Server Error : %d, ReConnecting...", code);
    ShowSystemText(text);
    RelaySystemText(text);
    SetTimer(m_hWnd, kTimerReconnect, kReconnectMs, nullptr);
}

void CMainWnd::OnJoinRoomResult(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 0) {
        const int code = static_cast<int>(lParam);
        if (m_joined) {
            CLogFile::GetInstance().Write(L"Error : Join Room Failed. Code = %d", code);
            return;
        }
        std::wstring text;
        if (code == -1993)
            text = Text(15, L"The room does not exist.");
        else if (code == -1990)
            text = Text(16, L"The room is full.");
        else {
            CSessionContext* context = Context();
            text = context && context->GetLanguage()
                       ? FormatWide(L"%ls(Error : %d)", context->GetLanguage()->GetText(17).c_str(), code)
                       : FormatWide(L"Error : Login Room Failed, code = %d", code);
        }
        if (!SendLoginStatus(text, false))
            CLogFile::GetInstance().Write(
                L"Error : Login Room Failed, but can not find login window to set the error msg. (%ls)", text.c_str());
        return;
    }
    if (wParam != 1) {
        CLogFile::GetInstance().Write(L"Error : On Join Room Result, wParam = %d", static_cast<int>(wParam));
        return;
    }
    std::unique_ptr<JoinRoomReply> reply = Take<JoinRoomReply>(lParam);
    CSessionContext* context = Context();
    if (!reply || !context)
        return;
    const auto state = static_cast<int8_t>(reply->m_room.m_classState);
    if (state >= 0 && state <= 4)
        context->m_room.m_state = static_cast<uint32_t>(state);
    CLogFile::GetInstance().Write(L"Infor : on join Room Notation ID is : %lu",
                                  static_cast<unsigned long>(reply->m_notationId));
    if (state == 2)
        SetTimer(m_hWnd, kTimerClassClock, 1000, nullptr);
    SetSwitchNetworkVisible();
    const LivingState previous = TakeJoinLivingState(reply->m_livingState);
    m_offline = false;

    if (!m_joined) {
        if (HWND login = FindWindowW(CLoginWnd::kClassName, nullptr))
            SendMessageW(login, WM_CLOSE, 0, 0);
        else
            CLogFile::GetInstance().Write(L"Error : Login sucessed, but can not find login window to close it");
        OnFirstJoin();
        // Whose window this is, for the task bar and for two clients on one desktop.
        SetWindowTextW(m_hWnd, GetWindowTextW(m_hWnd) + L" - " + context->GetNickName());
        CenterWindow();
        ShowWindow(true);
        ApplyRoleLayout(context->GetRole(), context->m_room.m_state);
        m_joined = true;
        SetTimer(m_hWnd, kTimerMeters, kMeterPeriodMs, nullptr);
        if (auto* option = Find(L"OptionBtn"))
            option->SetToolTip(context->GetNickName());
    } else {
        std::wstring text = Text(37, L"Reconnection server successfully!");
        ShowSystemText(text);
        RelaySystemText(text);
        if (auto* apply = Find(L"ApplyMicBtn")) {
            apply->SetText(Text(70, L"Apply MIc"));
            apply->SetEnabled(true);
        }
        TakeDownContent(m_mainScreenKind);
        TakeDownContent(m_viceScreenKind);
        context->m_self.m_role = context->m_roleAtSessionStart;
        if (IsTeacherRole(context->GetRole())) {
            SetVisible(L"ClassBeginBtn", context->m_room.m_state != RoomInfoRecord::kStateBegun);
            SetVisible(L"ClassOverBtn", context->m_room.m_state == RoomInfoRecord::kStateBegun);
        }
        FollowStreamServer();
    }
    ApplyRoomMode(reply->m_room.m_mode);
    RestoreLiveContent(previous);
    const uint32_t roomId = context->m_room.m_roomId;
    m_link->SendCommand(kCmdDocList, nullptr, 0, roomId);
    m_link->SendCommand(kCmdPaintList, nullptr, 0, roomId);
    m_link->SendCommand(kCmdRoomUsers, nullptr, 0, roomId);
}

void CMainWnd::OnFirstJoin()
{
    CSessionContext* context = Context();
    context->m_roleAtSessionStart = context->GetRole();
    IDBMgr* store = CSqliteMgr::GetInstance();
    const bool opened = store->InitDB(context->m_self.m_userId);
    if (opened) {
        store->InsertRoomInfo(context->m_room);
        AvSettingsRecord settings;
        store->GetOptionInfo(settings);
        CSettingWnd::ClampToOfferedRanges(settings);
        context->m_avSettings = settings;
    }
    RestoreChatFont();
    UsePenStore();
    if (IsTeacherRole(context->GetRole()))
        PostStoredPen();
    AvSessionJoin();
    if (IsTeacherRole(context->GetRole()) && context->m_room.m_state != RoomInfoRecord::kStateBegun)
        AvSessionSetSendState(5);
    if (auto* label = Find(L"ClassNameLabel"))
        label->SetText(FormatWide(L"%lu", static_cast<unsigned long>(context->m_room.m_roomId)));
    // The log sits in the same folder, so the chat is the one place to say
    // it; the first join comes once, and so does the line.
    if (!opened || !CSqliteMgr::GetInstance()->IsWritable())
        ShowSystemText(Text(kHistoryUnsavedTextId, kHistoryUnsavedText));
}

std::wstring CMainWnd::BuildUpdateCommandLine(const std::wstring& url, const std::wstring& clientPath,
                                              const std::wstring& launchUrl)
{
    // The updater splits at the first two ";": the URL and the path must hold
    // none; the launch URL, last, may.
    if (clientPath.find(L';') != std::wstring::npos)
        return std::wstring();
    std::wstring encoded;
    for (wchar_t c : url)
        encoded += c == L';' ? std::wstring(L"%3B") : std::wstring(1, c);
    return L" " + encoded + L";" + clientPath + L";" + launchUrl;
}

bool CMainWnd::StartUpdater(const std::wstring& commandLine)
{
    if (commandLine.empty())
        return false;
    std::wstring program = m_updaterPath.empty() ? GetExeFolder() + L"update" : m_updaterPath;
    return platform::StartProcess(WideToUtf8String(program), WideToUtf8String(commandLine)) >= 0;
}

void CMainWnd::OnUpdateApp(std::unique_ptr<UpdateNoticeRecord> notice)
{
    CSessionContext* context = Context();
    if (!notice || !context)
        return;
    std::wstring line = BuildUpdateCommandLine(notice->m_url, GetExeFolder() + L"KiravoM", context->GetCommandLine());
    HWND login = FindWindowW(CLoginWnd::kClassName, nullptr);
    if (StartUpdater(line)) {
        if (login)
            PostMessageW(login, WM_CLOSE, 0, 0);
        else
            CLogFile::GetInstance().Write(L"Error : Update APP, but cannot find login window to close it");
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return;
    }
    if (login) {
        SendLoginStatus(Text(18, L"Star Update Process Failed!"), false);
        return;
    }
    CLogFile::GetInstance().Write(
        L"Error : Star Update Process Failed! But cann't find login window to show error message! App Close.");
    CLogFile::GetInstance().Write(L"Error : Update APP, but cannot find login window to close it");
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CMainWnd::OnOffline()
{
    if (m_sessionEnded)
        return;
    CSessionContext* context = Context();
    if (m_roster) {
        std::list<uint32_t> speakers;
        for (uint32_t id : m_roster->GetSpeakerIds(speakers))
            CloseConversation(id);
        m_roster->ReplaceAll({}); // also resets its speaker and applicant counts
        UpdateStudentCount();
        RefreshMicQueue();
    }
    if (context && IsSpeakingRole(context->GetRole())) {
        if (auto* apply = Find(L"ApplyMicBtn")) {
            apply->SetText(Text(70, L"Apply MIc"));
            apply->SetEnabled(false);
        }
        SetBulletin(L"", 78);
        ApplySpeakerLayout(kRoleAudience);
        context->m_self.m_role = kRoleAudience;
    }
    m_offline = true;
    std::wstring text = Text(21, L"You are offline, Reconnecting...");
    ShowSystemText(text);
    RelaySystemText(text);
    RefreshChatInput();
    SetTimer(m_hWnd, kTimerReconnect, kReconnectMs, nullptr);
}

// ---------------------------------------------------------------------------
// Roster and presence

void CMainWnd::ShowTeacherName(const std::wstring& nickName)
{
    auto* label = Find(L"TeacherName");
    if (!label)
        return;
    CSessionContext* context = Context();
    label->SetText(context && context->GetLanguage()
                       ? FormatWide(L"%ls : %ls", context->GetLanguage()->GetText(48).c_str(), nickName.c_str())
                       : FormatWide(L"Lector : %ls", nickName.c_str()));
}

void CMainWnd::OnRoomUsers(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 0) {
        CLogFile::GetInstance().Write(L"Error : Query Room Users Failed, Code = %d", static_cast<int>(lParam));
        return;
    }
    std::unique_ptr<ParticipantList> list = Take<ParticipantList>(lParam);
    if (!list || !m_roster)
        return;
    std::vector<ParticipantRecord*> records;
    records.reserve(list->size());
    for (auto& r : *list)
        records.push_back(r.get());
    m_roster->ReplaceAll(records);
    UpdateStudentCount();
    OpenSpeakerConversations();
    ParticipantRecord teacher;
    if (m_roster->FindTeacher(teacher))
        ShowTeacherName(teacher.m_nickName);
}

void CMainWnd::OnPresence(WPARAM wParam, std::unique_ptr<PresenceRecord> record)
{
    if (!record || !m_roster)
        return;
    const ParticipantRecord& user = record->m_user;
    std::wstring announcement;
    if (wParam == kPresenceOnline) {
        ParticipantRecord old;
        bool taken = false;
        if (m_roster->FindParticipant(user.m_userId, old)) {
            taken = m_roster->UpdateParticipant(user);
            if (taken && IsSpeakingRole(old.m_role)) {
                CloseConversation(user.m_userId);
                SetBulletin(old.m_nickName, 61);
            }
        } else {
            taken = m_roster->AddParticipant(user);
        }
        if (taken) {
            CSessionContext* context = Context();
            announcement = context && context->GetLanguage()
                               ? user.m_nickName + context->GetLanguage()->GetText(19)
                               : FormatWide(L"%ls Online", user.m_nickName.c_str());
            if (IsTeacherRole(user.m_role))
                ShowTeacherName(user.m_nickName);
        }
        RefreshMicQueue();
    } else if (wParam == kPresenceOffline) {
        ParticipantRecord row;
        if (!m_roster->FindParticipant(user.m_userId, row))
            return;
        CSessionContext* context = Context();
        announcement = context && context->GetLanguage() ? row.m_nickName + context->GetLanguage()->GetText(20)
                                                         : FormatWide(L"%ls Offline", row.m_nickName.c_str());
        if (row.m_role == kRoleInvited || IsSpeakingRole(row.m_role))
            CloseConversation(row.m_userId);
        if (IsSpeakingRole(row.m_role))
            SetBulletin(row.m_nickName, 61);
        m_roster->RemoveParticipant(row);
        RefreshMicQueue();
    } else {
        CLogFile::GetInstance().Write(L"Error : WM_USER_PRESENCE, get wrong wparam(%d)", static_cast<int>(wParam));
        return;
    }
    if (!announcement.empty()) {
        ShowSystemText(announcement);
        RelaySystemText(announcement);
    }
    UpdateStudentCount();
}

void CMainWnd::SearchStudents()
{
    DuiLib::CControlUI* input = Find(L"SearchStudentInput");
    auto* results = dynamic_cast<CStudentList*>(Find(L"SearchedStudentList"));
    auto* listTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"StudentListTab"));
    if (!input || input->GetText().empty() || !m_roster)
        return;
    if (auto* searchTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchStudentTab")))
        searchTab->SelectItem(1);
    std::vector<ParticipantRecord> matches;
    m_roster->SearchByName(input->GetText(), matches);
    if (results) {
        results->ReplaceAll({});
        for (const ParticipantRecord& r : matches)
            results->AddParticipant(r);
    }
    if (listTab)
        listTab->SelectItem(matches.empty() ? 2 : 1);
}

void CMainWnd::StopStudentSearch()
{
    if (auto* searchTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchStudentTab")))
        searchTab->SelectItem(0);
    DuiLib::CControlUI* input = Find(L"SearchStudentInput");
    if (input && !input->GetText().empty())
        input->SetText(L"");
    auto* listTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"StudentListTab"));
    if (listTab && listTab->GetCurSel() == 1) {
        if (auto* results = dynamic_cast<CStudentList*>(Find(L"SearchedStudentList")))
            results->ReplaceAll({});
    }
    if (listTab)
        listTab->SelectItem(0);
}

void CMainWnd::OnTextChanged(DuiLib::TNotifyUI& msg)
{
    if (msg.pSender->GetName() != L"SearchStudentInput" || !msg.pSender->GetText().empty())
        return;
    auto* searchTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchStudentTab"));
    if (searchTab && searchTab->GetCurSel() != 0)
        StopStudentSearch();
}

bool CMainWnd::ConversationSlotsFull() const
{
    if (!m_roster)
        return false;
    std::list<uint32_t> speakers;
    const int taken = static_cast<int>(m_roster->GetSpeakerIds(speakers).size()) + m_roster->GetInvitedCount();
    return taken >= m_conversationSlots;
}

void CMainWnd::OnStudentMenuCommand(DuiLib::TNotifyUI& msg)
{
    auto* row = dynamic_cast<CStudentListElement*>(msg.pSender);
    const ParticipantRecord* user = row ? row->GetParticipant() : nullptr;
    CSessionContext* context = Context();
    if (!user || !context)
        return;
    if (msg.sType == L"ThrowOut") {
        m_link->SendKickOff(user->m_userId);
    } else if (msg.sType == L"InviteSpeak") {
        if (!(context->m_room.m_mode & RoomInfoRecord::kModeMicApply)) {
            PostMessageW(m_hWnd, WM_CLASSROOM_PROMPT, 3, 0);
            return;
        }
        if (ConversationSlotsFull())
            PostMessageW(m_hWnd, WM_CLASSROOM_PROMPT, 2, 0);
        else
            m_link->SendChangeRole(user->m_userId, kRoleInvited);
    } else if (msg.sType == L"CancelSpeak") {
        m_link->SendChangeRole(user->m_userId, kRoleAudience);
    }
    // "SetAssistant", "UnsetAssistant", "ChangeTeacher", "ForbidSpeaking": accepted, nothing to do.
}

void CMainWnd::OnPrompt(WPARAM code, LPARAM lParam)
{
    if (code == 1) {
        OnDownloadFailedPrompt(Take<uint64_t>(lParam));
        return;
    }
    if (code == 2)
        ShowMessageBox(m_hWnd, Text(83, L"There are 3 speakers now, you Cannot invite more people to conversation!"),
                       Text(39, L"Prompt"), 0);
    else
        ShowMessageBox(m_hWnd, Text(84, L"You have already fobidden others to speak!! Please allow speaking first."),
                       Text(39, L"Prompt"), 0);
}

// ---------------------------------------------------------------------------
// Class state and the end of the session

void CMainWnd::SetSwitchNetworkVisible()
{
    CSessionContext* context = Context();
    SetVisible(L"SwitchNetworkBtn", context && context->m_room.m_state == RoomInfoRecord::kStateBegun);
}

void CMainWnd::OnClassButton(const std::wstring& name)
{
    CSessionContext* context = Context();
    if (!context)
        return;
    const bool begin = name == L"ClassBeginBtn";
    AvSessionSetSendState(begin ? 10 : 5);
    DuiLib::CControlUI* button = Find(name.c_str());
    if (!button)
        return;
    button->SetVisible(false);
    SetVisible(begin ? L"ClassOverBtn" : L"ClassBeginBtn", true);
    context->m_room.m_state = begin ? RoomInfoRecord::kStateBegun : RoomInfoRecord::kStateOver;
    // The state is the room's now, so its echo adds no line: the teacher's is here.
    ShowSystemText(begin ? Text(45, L"Class Is Begain!") : Text(44, L"Class Is Over!"));
    SendRoomState();
    if (begin) {
        SetTimer(m_hWnd, kTimerClassClock, 1000, nullptr);
        m_link->SendCommand(kCmdLivingState, m_living.Bytes(), LivingState::kSize, context->m_room.m_roomId);
        const LivingState& h = m_living;
        CLogFile::GetInstance().Write(
            L"Infor : class begin---wb(live--%d,page--%d,pos--%d); doc(live--%d,page--%d,pos--%d,fileid=%I64u); "
            L"camera(live--%d,index=%d,pos--%d)",
            h.m_wbLive >> 6, h.m_wbPage, h.m_wbLive & 0x3F, h.m_docLive >> 6, h.m_docPage, h.m_docLive & 0x3F,
            static_cast<uint64_t>(h.m_docId), h.m_cameraLive >> 6, h.m_camera, h.m_cameraLive & 0x3F);
    } else {
        KillTimer(m_hWnd, kTimerClassClock);
    }
    SetSwitchNetworkVisible();
}

void CMainWnd::OnClassState(std::unique_ptr<ClassStateRecord> record)
{
    CSessionContext* context = Context();
    if (!record || !context || record->m_roomId != context->m_room.m_roomId)
        return;
    if (record->m_state != context->m_room.m_state) {
        if (record->m_state == RoomInfoRecord::kStateOver) {
            std::wstring text = Text(44, L"Class Is Over!");
            ShowSystemText(text);
            RelaySystemText(text);
        } else if (record->m_state == RoomInfoRecord::kStateBegun) {
            ShowSystemText(Text(45, L"Class Is Begain!"));
            SetTimer(m_hWnd, kTimerClassClock, 1000, nullptr);
            // Annotations show to everyone once the class runs.
            for (HWND board : {m_whiteboardLive, m_docLive}) {
                if (board && IsWindow(board))
                    SendMessageW(board, WM_CLASSROOM_COMMAND, UI_PAINT_REFRESH, 0);
            }
        }
        if (record->m_state <= 4)
            context->m_room.m_state = record->m_state;
        RefreshMicTip();
        if (record->m_state != RoomInfoRecord::kStateBegun)
            KillTimer(m_hWnd, kTimerClassClock);
        SetVisible(L"SwitchNetworkBtn", record->m_state == RoomInfoRecord::kStateBegun);
    }
    ApplyRoomMode(record->m_mode);
}

void CMainWnd::ApplyRoomMode(uint32_t mode)
{
    CSessionContext* context = Context();
    if (!context)
        return;
    const uint32_t previous = context->m_room.m_mode;
    // The first flags to arrive are shown whole, whatever the session held before.
    if (m_roomModeShown && mode == previous) {
        RefreshChatInput(); // the join after a reconnection comes this way too
        return;
    }
    // Controls follow every changed flag (all of them the first time); lines
    // and role changes only follow a change after that.
    const uint32_t reallyChanged = m_roomModeShown ? (mode ^ previous) : 0;
    const uint32_t changed = m_roomModeShown ? reallyChanged : (RoomInfoRecord::kModeMicApply | RoomInfoRecord::kModeDiscuss);
    m_roomModeShown = true;
    context->m_room.m_mode = mode;
    const bool micApply = (mode & RoomInfoRecord::kModeMicApply) != 0;
    const bool discuss = (mode & RoomInfoRecord::kModeDiscuss) != 0;
    const uint8_t role = context->GetRole();
    if (IsTeacherRole(role)) {
        // Without notifications: the server's flags are not sent back.
        if (changed & RoomInfoRecord::kModeMicApply) {
            if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(Find(L"ModelChoose")))
                combo->SelectItem(micApply ? 0 : 1, false, false);
        }
        if (changed & RoomInfoRecord::kModeDiscuss) {
            if (auto* check = dynamic_cast<DuiLib::COptionUI*>(Find(L"AllowDiscuss")))
                check->Selected(discuss, false);
        }
    } else if (IsAttendeeRole(role)) {
        if (changed & RoomInfoRecord::kModeMicApply) {
            if (!micApply) {
                if (auto* count = Find(L"MicNumLabel"))
                    count->SetText(L"0");
                // Everyone on the way to the microphone goes back to the audience.
                if ((reallyChanged & RoomInfoRecord::kModeMicApply) &&
                    (role == kRoleApplied || role == kRoleInvited || IsSpeakingRole(role)))
                    m_link->SendChangeRole(context->m_self.m_userId, kRoleAudience);
            }
            if (auto* apply = Find(L"ApplyMicBtn")) {
                apply->SetText(Text(70, L"Apply MIc"));
                apply->SetEnabled(micApply);
            }
        }
        if ((reallyChanged & RoomInfoRecord::kModeDiscuss) && context->GetLanguage())
            ShowSystemText(Text(discuss ? 72 : 71, L""));
        RefreshMicTip();
    }
    RefreshChatInput();
}

void CMainWnd::RefreshMicTip()
{
    CSessionContext* context = Context();
    DuiLib::CControlUI* tip = Find(L"MicAllowTip");
    if (!context || !tip || !IsAttendeeRole(context->GetRole()))
        return;
    const uint8_t role = context->GetRole();
    const bool micApply = (context->m_room.m_mode & RoomInfoRecord::kModeMicApply) != 0;
    const bool over = m_sessionEnded || context->m_room.m_state == RoomInfoRecord::kStateOver;
    // After the class there is nothing to apply for.
    SetEnabled(L"ApplyMicBtn", micApply && !over);
    if (over)
        tip->SetText(Text(160, L"The class has ended"));
    else if (!micApply)
        tip->SetText(Text(69, L"Mic Tip"));
    else if (IsSpeakingRole(role))
        tip->SetText(Text(161, L"You are speaking"));
    else if (role == kRoleApplied)
        tip->SetText(Text(162, L"You have applied to speak"));
    else if (role == kRoleInvited)
        tip->SetText(Text(140, L"The teacher invites you to speak"));
    else
        tip->SetText(Text(68, L"Mic Tip"));
}

void CMainWnd::ApplyRoleLayout(uint8_t role, uint32_t classState)
{
    if (IsAttendeeRole(role)) {
        SetVisible(L"ClassBeginBtn", false);
        SetVisible(L"ClassOverBtn", false);
        if (auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"Switch_T_S_MicPart")))
            tab->SelectItem(1);
        SetVisible(L"AllowDiscuss", false);
        SetVisible(L"StuQuestionBtn", true);
        ShowPanelWindows(false);
    } else if (IsTeacherRole(role)) {
        ShowPanelWindows(true);
        SetVisible(L"ClassBeginBtn", classState != RoomInfoRecord::kStateBegun);
        SetVisible(L"ClassOverBtn", classState == RoomInfoRecord::kStateBegun);
        if (auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"Switch_T_S_MicPart")))
            tab->SelectItem(0);
        SetVisible(L"AllowDiscuss", true);
        SetVisible(L"StuQuestionBtn", false);
    } else {
        return;
    }
    // Presenters draw, show the board tabs and turn pages; attendees start locked.
    const LPARAM presenter = IsTeacherRole(role) ? 1 : 0;
    if (m_whiteboardLive && IsWindow(m_whiteboardLive)) {
        PostMessageW(m_whiteboardLive, WM_CLASSROOM_COMMAND, UI_WB_TABAREA, presenter);
        PostMessageW(m_whiteboardLive, WM_CLASSROOM_COMMAND, UI_PAINT_LOCK, presenter);
    }
    if (m_docLive && IsWindow(m_docLive))
        PostMessageW(m_docLive, WM_CLASSROOM_COMMAND, UI_DOC_OPERABLE, presenter);
}

void CMainWnd::OnMute(std::unique_ptr<MuteRecord> record)
{
    CSessionContext* context = Context();
    if (!record || !context || record->m_userId != context->m_self.m_userId ||
        record->m_roomId != context->m_room.m_roomId)
        return;
    if (record->m_seconds > 0) {
        ShowSystemText(FormatWide(L"您已经被管理员禁言%d秒", static_cast<int>(record->m_seconds)));
        m_muted = true;
        RefreshChatInput();
        SetTimer(m_hWnd, kTimerMute, static_cast<UINT>(record->m_seconds) * 1000u, nullptr);
    } else if (record->m_seconds < 0 && m_muted) {
        KillTimer(m_hWnd, kTimerMute);
        ShowSystemText(L"禁言已经被解除，您可以自由发言");
        m_muted = false;
        RefreshChatInput();
    }
}

void CMainWnd::OnRemoved(int textId, const wchar_t* fallback)
{
    EndClassSession();
    ShowMessageBox(m_hWnd, Text(textId, fallback), Text(31, L"Warning"), 0x70);
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CMainWnd::EndClassSession()
{
    m_sessionEnded = true;
    CSessionContext* context = Context();
    const bool teacher = context && IsTeacherRole(context->GetRole());
    if (teacher) {
        SetVisible(L"ClassOverBtn", false);
        SetVisible(L"ClassBeginBtn", true);
        SetEnabled(L"ClassBeginBtn", false);
    }
    m_link->Stop();
    KillTimer(m_hWnd, kTimerReconnect);
    if (m_roster) {
        m_roster->ReplaceAll({}); // also resets its speaker and applicant counts
        UpdateStudentCount();
    }
    RefreshChatInput();
    AvSessionSetSendState(5);
    if (teacher)
        ShowPanelWindows(false);
    RefreshMicTip();
    // Taken down by kind, main screen first: taking one down may change the other.
    TakeDownContent(m_mainScreenKind);
    TakeDownContent(m_viceScreenKind);
    if (m_countdownFinished) {
        if (auto* cover = Find(L"ClassOverLayout")) {
            PlaceClassOverLayout();
            cover->SetVisible(true);
        }
    }
}

void CMainWnd::OnCenterAreaMoved()
{
    DuiLib::CControlUI* cover = Find(L"ClassOverLayout");
    if (cover && cover->IsVisible())
        PlaceClassOverLayout();
}

void CMainWnd::PlaceClassOverLayout()
{
    DuiLib::CControlUI* cover = Find(L"ClassOverLayout");
    DuiLib::CControlUI* center = Find(L"CenterArea");
    if (!cover || !center)
        return;
    // A floating control is put back to its fixed place by every layout of
    // its parent: the fixed place is what keeps it over the centre.
    const RECT area = center->GetPos();
    RECT origin{};
    if (DuiLib::CControlUI* parent = cover->GetParent())
        origin = parent->GetPos();
    // Each setter asks for a new layout, which moves the centre again: only
    // a change is set.
    const SIZE xy{area.left - origin.left, area.top - origin.top};
    const SIZE fixed = cover->GetFixedXY();
    if (fixed.cx != xy.cx || fixed.cy != xy.cy)
        cover->SetFixedXY(xy);
    if (cover->GetFixedWidth() != area.right - area.left)
        cover->SetFixedWidth(area.right - area.left);
    if (cover->GetFixedHeight() != area.bottom - area.top)
        cover->SetFixedHeight(area.bottom - area.top);
    cover->SetPos(area);
}

// ---------------------------------------------------------------------------
// The chat input

bool CMainWnd::ChatInputAllowed() const
{
    CSessionContext* context = Context();
    if (!context || m_sessionEnded || m_offline || m_muted)
        return false;
    return IsTeacherRole(context->GetRole()) || (context->m_room.m_mode & RoomInfoRecord::kModeDiscuss) != 0;
}

void CMainWnd::RefreshChatInput()
{
    const bool allowed = ChatInputAllowed();
    m_chatBox.SetInputEnabled(allowed);
    SetEnabled(L"SendTextBtn", allowed);
}

// ---------------------------------------------------------------------------
// Roles and the microphone queue

void CMainWnd::SetBulletin(const std::wstring& nickName, int textId)
{
    if (auto* bulletin = dynamic_cast<CMidEllipsisLabelUI*>(Find(L"BulletinLabel"))) {
        bulletin->SetPrefix(nickName);
        bulletin->SetText(Text(textId, L""));
    }
}

void CMainWnd::OnRoleChanged(std::unique_ptr<RoleChangeRecord> record)
{
    CSessionContext* context = Context();
    if (!record || !context)
        return;
    const uint32_t userId = record->m_userId;
    const uint8_t role = record->m_role;
    const uint8_t ownRole = context->GetRole();
    const bool self = userId == context->m_self.m_userId;
    const bool micApply = (context->m_room.m_mode & RoomInfoRecord::kModeMicApply) != 0;
    uint8_t previous = 0;
    ParticipantRecord user;
    if (m_roster) {
        m_roster->SetParticipantRole(userId, role, previous);
        // A user the roster does not list has no conversation to touch.
        if (m_roster->FindParticipant(userId, user)) {
            // The teacher reads who asks for the microphone, not only a count.
            if (role == kRoleApplied && previous != kRoleApplied && !self && IsTeacherRole(ownRole))
                ShowSystemText(user.m_nickName + Text(kTextAppliesToSpeak, L"(applies to speak)"));
            if ((previous == kRoleApplied || previous == kRoleInvited || IsSpeakingRole(previous)) &&
                IsAudienceRole(role)) {
                // Back to the audience: the conversation ends.
                CloseConversation(userId);
                if (IsAttendeeRole(ownRole) && self && micApply) {
                    if (auto* apply = Find(L"ApplyMicBtn"))
                        apply->SetText(Text(70, L"Apply MIc"));
                }
                if (IsSpeakingRole(previous))
                    SetBulletin(user.m_nickName, 61);
                else if (previous == kRoleInvited && IsTeacherRole(ownRole))
                    SetBulletin(user.m_nickName, 74);
            } else if (role == kRoleInvited && IsAttendeeRole(ownRole) && self &&
                       (ownRole == kRoleApplied || IsAudienceRole(ownRole))) {
                // The own invitation: it takes the teacher's slot.
                ShowConversationPage();
                int slot = -1;
                CWinContainerUI* container = FindConversationSlot(true, slot);
                OpenConversation(container, slot, kRoleInvited, kRoleInvited, userId);
                if (IsAudienceRole(ownRole)) {
                    if (auto* apply = Find(L"ApplyMicBtn"))
                        apply->SetText(Text(74, L"Cancel Apply"));
                }
            } else if (role == kRoleVoiceSpeaker || role == kRoleVideoSpeaker) {
                if (HasConversation(userId)) {
                    SetConversationRole(userId, role);
                    PostStoredPen();
                } else {
                    ShowConversationPage();
                    int slot = -1;
                    CWinContainerUI* container = FindConversationSlot(false, slot);
                    OpenConversation(container, slot, context->GetRole(), role, userId);
                }
                SetBulletin(user.m_nickName, 73);
            }
        }
        RefreshMicQueue();
    }
    if (self) {
        context->m_self.m_role = role;
        ApplySpeakerLayout(role);
        UpdatePaintPermissions();
        RefreshMicTip();
    }
}

void CMainWnd::RefreshMicQueue()
{
    CSessionContext* context = Context();
    if (!context || !m_roster || !(context->m_room.m_mode & RoomInfoRecord::kModeMicApply))
        return;
    std::list<uint32_t> speakers;
    const int n = static_cast<int>(m_roster->GetSpeakerIds(speakers).size()) + m_roster->GetApplyingCount() +
                  m_roster->GetInvitedCount();
    if (IsTeacherRole(context->GetRole())) {
        auto* button = dynamic_cast<CTextFlashBtnUI*>(Find(L"MicListBtn"));
        if (!button)
            return;
        const int shown = static_cast<int>(wcstol(button->GetText().c_str(), nullptr, 10));
        button->SetText(FormatWide(L"%d", n > 0 ? n : 0));
        if (n <= 0) {
            EnableMicListButton(false);
        } else {
            EnableMicListButton(true);
            if (n > shown)
                button->StartFlash();
            else
                button->StopFlash();
        }
        HWND queueWnd = FindWindowW(kMicSeqWndClass, nullptr);
        if (queueWnd && IsWindowVisible(queueWnd)) {
            auto queue = std::make_unique<std::vector<ParticipantRecord>>();
            m_roster->CollectMicQueue(*queue);
            if (PostMessageW(queueWnd, WM_CLASSROOM_MIC_QUEUE, 0, reinterpret_cast<LPARAM>(queue.get())))
                queue.release();
        }
    } else if (IsAttendeeRole(context->GetRole())) {
        if (auto* count = Find(L"MicNumLabel"))
            count->SetText(FormatWide(L"%d", n));
    }
}

void CMainWnd::EnableMicListButton(bool enable)
{
    DuiLib::CControlUI* button = Find(L"MicListBtn");
    if (!button || button->IsEnabled() == enable)
        return;
    if (enable && button->GetText() == L"0")
        return;
    if (!enable)
        button->SetText(L"0");
    button->SetEnabled(enable);
    // Enabled means somebody waits in the queue.
    const QueueButtonLook& look = enable ? kQueueWaiting : kQueueEmpty;
    button->SetBkColor(look.bk);
    button->SetBorderColor(look.border);
    if (auto* label = dynamic_cast<DuiLib::CLabelUI*>(button)) {
        label->SetTextColor(look.text);
        label->SetFont(look.font);
    }
}

void CMainWnd::ShowMicQueue()
{
    if (!m_roster) {
        CLogFile::GetInstance().Write(L"Error : Click Mic List, But Room list is Null!");
        return;
    }
    std::vector<ParticipantRecord> queue;
    m_roster->CollectMicQueue(queue);
    if (queue.empty()) {
        EnableMicListButton(false);
        return;
    }
    if (!Find(L"TeacherModel")) {
        CLogFile::GetInstance().Write(L"Error : Click Mic List, But Find TeacherModel Control Failed!");
        return;
    }
    OpenMicQueueWindow(queue);
}

void CMainWnd::OnTeacherModelMoved()
{
    HWND queueWnd = FindWindowW(kMicSeqWndClass, nullptr);
    if (!queueWnd || !IsWindowVisible(queueWnd) || !Find(L"TeacherModel"))
        return;
    PlaceMicQueueWindow(queueWnd);
}

void CMainWnd::ToggleMicApplication()
{
    CSessionContext* context = Context();
    DuiLib::CControlUI* apply = Find(L"ApplyMicBtn");
    // A teacher never applies; the button is on the students' page only.
    if (!context || !apply || IsTeacherRole(context->GetRole()))
        return;
    // The button's text is the state: the server's answer may not have
    // changed the own role yet when the user clicks again.
    const std::wstring shown = apply->GetText();
    if (wcscasecmp(shown.c_str(), Text(74, L"Cancel Apply").c_str()) == 0) {
        WithdrawMicApplication();
        return;
    }
    if (wcscasecmp(shown.c_str(), Text(70, L"Apply MIc").c_str()) != 0)
        return;
    const int devices = m_avSession ? m_avSession->CheckAudioDevices() : 1;
    if (devices != 1) {
        const int text = devices == -1 ? 75 : (devices == -2 ? 76 : 77);
        const wchar_t* fallback = devices == -1 ? L"No microphone detected."
                                                : (devices == -2 ? L"No speaker detected." : L"No audio device detected.");
        ShowMessageBox(m_hWnd, Text(text, fallback), Text(39, L"Prompt"), 0);
        return;
    }
    m_link->SendChangeRole(context->m_self.m_userId, kRoleApplied);
    apply->SetText(Text(74, L"Cancel Apply"));
}

void CMainWnd::WithdrawMicApplication()
{
    CSessionContext* context = Context();
    if (!context)
        return;
    m_link->SendChangeRole(context->m_self.m_userId, kRoleAudience);
    if (DuiLib::CControlUI* apply = Find(L"ApplyMicBtn"))
        apply->SetText(Text(70, L"Apply MIc"));
}

void CMainWnd::OnMicState(WPARAM command, LPARAM userId)
{
    const auto user = static_cast<uint32_t>(userId);
    if (command == 2) {
        m_link->SendChangeRole(user, kRoleAudience);
    } else if (command == 1) {
        if (ConversationSlotsFull())
            ShowMessageBox(m_hWnd, Text(83, L"There are 3 speakers now, you Cannot invite more people to conversation!"),
                           Text(39, L"Prompt"), 0);
        else
            m_link->SendChangeRole(user, kRoleInvited);
    }
}

// ---------------------------------------------------------------------------
// Conversation slots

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

// ---------------------------------------------------------------------------
// The audio/video session

void CMainWnd::AvSessionJoin()
{
    CSessionContext* context = Context();
    if (!context)
        return;
    if (!m_avSession)
        m_avSession = std::make_unique<AvSession>(*m_sonvia);
    m_avSession->SetStreamServer(context->GetStreamServerNode());
    m_avSession->JoinForRole(m_videoLive);
}

void CMainWnd::AvSessionSetSendState(int state)
{
    if (m_avSession)
        m_avSession->SetSendState(state);
}

void CMainWnd::AvSessionClose()
{
    if (!m_avSession)
        return;
    m_avSession->Close();
    CLogFile::GetInstance().Write(L"avSession: Sonvia Close OK");
    m_avSession.reset();
}

bool CMainWnd::OnSetVolume(WPARAM which, LPARAM volume)
{
    if (which != 1 && which != 2)
        return false;
    const int value = static_cast<int>(std::clamp<LPARAM>(volume, 0, 100));
    if (which == 1) {
        m_speakerVolume = value;
        if (m_avSession)
            m_avSession->SetSpeakerVolume(value);
    } else {
        m_microphoneVolume = value;
        if (m_avSession)
            m_avSession->SetMicVolume(value);
    }
    return true;
}

void CMainWnd::OnVolumeSlider(DuiLib::TNotifyUI& msg)
{
    auto* slider = dynamic_cast<CActSliderUI*>(msg.pSender);
    if (!slider)
        return;
    const std::wstring name = slider->GetName();
    if (name == L"MicActSlider")
        OnSetVolume(2, slider->GetValue());
    else if (name == L"SoundActSlider")
        OnSetVolume(1, slider->GetValue());
}

void CMainWnd::OnSettingsChanged(WPARAM which)
{
    CSessionContext* context = Context();
    if (!m_avSession || !context)
        return;
    switch (which) {
    case 1: m_avSession->OpenCamera(); break;
    case 2: m_avSession->ChangeMic(context->m_avSettings.m_micIndex); break;
    case 3: m_avSession->ChangeSpeaker(context->m_avSettings.m_speakerIndex); break;
    case 4: m_avSession->ApplyAudioProcess(); break;
    default: break;
    }
}

void CMainWnd::OnVideoSize(LPARAM size)
{
    // The size comes by value: width in the low 16 bits, height in the next 16.
    const int width = static_cast<int>(size & 0xFFFF);
    const int height = static_cast<int>((size >> 16) & 0xFFFF);
    if (width == 0 || height == 0) {
        CLogFile::GetInstance().Write(L"Error : Video Wnd Size Changed, But the size param is Null.");
        return;
    }
    CLogFile::GetInstance().Write(L"Infor : Video Wnd Size Change---width=%d, height=%d", width, height);
    if (CSessionContext* context = Context()) {
        context->m_smallVideoWidth = width;
        context->m_smallVideoHeight = height;
    }
    SetVideoSize(width, height);
    if (m_avSession) {
        SetTimer(m_hWnd, kTimerScreenWindow, kScreenWindowMs, nullptr);
        m_avSession->SetScreenWindow(m_videoLive);
    }
}

void CMainWnd::FollowStreamServer()
{
    // A restarted or moved server hands out another stream node at the new
    // login; the session would otherwise go on talking to the old one.
    CSessionContext* context = Context();
    if (!context || !m_avSession || !m_avSession->m_handle)
        return;
    const ServerNodeRecord node = context->GetStreamServerNode();
    if (node.m_ip == m_avSession->m_serverIp && node.m_port == m_avSession->m_serverPort &&
        node.m_id == m_avSession->m_serverId)
        return;
    const long result = m_avSession->ChangeStreamServer(node);
    CLogFile::GetInstance().Write(L"Infor : Reconnect Media -- ip=%d,port = %d, serverid = %d, ret = %d",
                                  static_cast<int>(node.m_ip), node.m_port, node.m_id, static_cast<int>(result));
    if (result > 0)
        return;
    // Not joined on the old node either: a join on the new one.
    AvSessionJoin();
    if (IsTeacherRole(context->GetRole()) && context->m_room.m_state != RoomInfoRecord::kStateBegun)
        AvSessionSetSendState(5);
}

int CMainWnd::PlaybackLevel()
{
    // Sonvia measures each user as played, not the mix: the meter shows the
    // loudest of those who send, the presenter and the speakers.
    CSessionContext* context = Context();
    if (!m_avSession || !m_roster || !context)
        return 0;
    std::list<uint32_t> senders;
    m_roster->GetSpeakerIds(senders);
    ParticipantRecord teacher;
    if (m_roster->FindTeacher(teacher))
        senders.push_back(teacher.m_userId);
    int level = 0;
    for (uint32_t userId : senders)
        if (userId != context->m_self.m_userId)
            level = std::max(level, m_avSession->GetSpeakerVolume(userId));
    return level;
}

void CMainWnd::SwitchStreamServer()
{
    CSessionContext* context = Context();
    if (!context || context->m_room.m_state != RoomInfoRecord::kStateBegun || !m_avSession || !m_avSession->m_handle)
        return;
    ServerNodeRecord other;
    if (!m_link->GetOtherStreamServer(other) || other.m_id == context->GetStreamServerNode().m_id)
        return;
    const long result = m_avSession->ChangeStreamServer(other);
    if (result > 0) {
        // The configured node, when set, is what the session context answers; it moves too.
        if (context->m_configuredStreamNode.m_ip != 0 && context->m_configuredStreamNode.m_port != 0)
            context->m_configuredStreamNode = other;
        context->m_streamNode = other;
    }
    CLogFile::GetInstance().Write(L"Infor : Switch Media -- ip=%d,port = %d, serverid = %d, ret = %d\r\n",
                                  static_cast<int>(other.m_ip), other.m_port, other.m_id, static_cast<int>(result));
}
