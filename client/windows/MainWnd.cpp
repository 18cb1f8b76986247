// CMainWnd: creation of the classroom main window, routing of its
// notifications and clicks, dispatch of its messages, its timers and closing.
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
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>

namespace {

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

} // namespace

// A null link or API pointer selects the default one. The link is owned, but m_sonvia is a plain
// pointer, so a table passed in must outlive the window.
CMainWnd::CMainWnd(std::unique_ptr<IClassroomLink> link, const SonviaApi* sonvia)
    : m_link(link ? std::move(link) : std::make_unique<CProtocolLink>()),
      m_sonvia(sonvia ? sonvia : &LibrarySonviaApi())
{
    // Records of the windows' own messages still queued for a window that goes are freed, not lost.
    RegisterWindowMessageRelease();
}

// The order of the steps counts: the link stops first, downloads end before the chat and document
// stores close, and the session context goes last because the room id is still read from it.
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
    // Waiting downloads are dropped first so that they are not taken up during the shutdown.
    // StopAllDownloads has to follow the starter's end, or it would miss a download that a last
    // start had just added.
    m_roomDocuments.ClearWaiting();
    m_downloadStarter.reset(); // starts under way end first: they add to the list
    m_roomDocuments.StopAllDownloads();
    m_roomDocuments.ClearDocuments();
    // The conversation windows went with the main window's children.
    m_conversations.Clear();
    // The chat's font is kept, and its queued lines written, while the store is there.
    SaveChatFont();
    m_chatBox.StopStoring();
    m_docStore.reset(); // its queued writes land before the status rows go
    CSessionContext* context = Context();
    // The status rows are deleted only for a room that was really joined, and before
    // DestroyInstance, since the room id lives in the context.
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
    // The whole shutdown in the destructor runs from this delete, so the object must come from new
    // and nothing may follow.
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
    // Each of these casts gives null when the skin lacks the control or has another class under
    // that name, so later users have to test the pointer.
    m_roster = dynamic_cast<CStudentList*>(Find(L"StudentList"));
    // The context only borrows the roster control; the control belongs to this window's skin.
    if (CSessionContext* context = Context())
        context->m_roster = m_roster;
    // The chat box gets its window handle here, ahead of InitChatBox further down.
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
    // The skin decides how many conversations can be open: only children of class "WinContainerUI"
    // count as slots. A list of seven children, five of them of that class, gives 5; a missing
    // list gives 0, because the loop tests the pointer first.
    auto* list = dynamic_cast<DuiLib::CContainerUI*>(Find(L"conversationslist"));
    int slots = 0;
    for (int i = 0; list && i < list->GetCount(); ++i)
        slots += wcscmp(list->GetItemAt(i)->GetClass(), L"WinContainerUI") == 0 ? 1 : 0;
    m_conversations.SetCount(slots);
}

CSessionContext* CMainWnd::Context()
{
    return CSessionContext::GetInstance();
}

// The fallback is used only when there is no session context or no language table. For an id the
// table does not know, the result is whatever GetText returns, not the fallback.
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

DuiLib::CControlUI* CMainWnd::CreateControl(LPCTSTR className)
{
    return CreateClientControl(className);
}

// ---------------------------------------------------------------------------
// Notifications and clicks

void CMainWnd::Notify(DuiLib::TNotifyUI& msg)
{
    // Without a sender there is no name or class to route by, so the base class gets the message
    // at once.
    if (!msg.pSender) {
        WindowImplBase::Notify(msg);
        return;
    }
    const std::wstring name = msg.pSender->GetName();
    // The chat sees a notification before all the routes below; what it claims goes no further,
    // clicks included.
    if (OnChatNotify(msg))
        return;
    if (msg.sType == L"click") {
        // Clicks on names not listed in OnClickByName fall through to the base class, which knows
        // the standard window buttons.
        if (!OnClickByName(name))
            WindowImplBase::OnClick(msg);
        return;
    }
    if (msg.sType == L"selectchanged") {
        // The result is ignored on purpose of the route: a selectchanged message ends here whether
        // or not its sender was recognised. The same holds for itemselect below.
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
    // This route goes by the sender's class and not by the message type, so it has to stay below
    // the typed ones: a click on a student element has already returned above.
    if (wcscmp(msg.pSender->GetClass(), L"CKRStudentListElement") == 0) {
        OnStudentMenuCommand(msg);
        return;
    }
    WindowImplBase::Notify(msg);
}

// The result tells Notify whether the name was known, not whether anything happened: "LeftCtrlBtn"
// returns true even when the skin has no "LeftPart".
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
    // Nothing is done when the part is already in the wanted state, so callers such as
    // ShowConversationPage may ask for it freely.
    if (!left || left->IsVisible() == show)
        return;
    left->SetVisible(show);
    // The chevron points the way the next click moves the part: left while it is shown, right once
    // it is collapsed.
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
    // The images are the mirror of those in ShowLeftPart, since this part folds away to the right.
    if (DuiLib::CControlUI* button = Find(L"RightCtrlBtn"))
        button->ApplyAttributeList(show ? kChevronRightImages : kChevronLeftImages);
    // The presenter's cover follows the vice screen in and out.
    if (!IsPresenter() || !m_viceCover || !IsWindow(m_viceCover))
        return;
    // The vice screen is looked at only after "RightPart" has been switched, so that the cover
    // matches the new state and not the old one.
    DuiLib::CControlUI* vice = Find(L"ViceScreenArea");
    ::ShowWindow(m_viceCover, vice && vice->IsVisible() ? SW_SHOW : SW_HIDE);
    // A cover just hidden needs no position; one that is shown is placed again, as the toggle may
    // have moved the area beneath it.
    if (IsWindowVisible(m_viceCover))
        PlaceViceCover();
}

void CMainWnd::ShowConversationPage()
{
    ShowLeftPart(true);
    // Selecting the option is enough: its selectchanged notification comes back through
    // OnSelectChanged, which turns "LeftTab" to page 1.
    if (auto* option = dynamic_cast<DuiLib::COptionUI*>(Find(L"ConversationOp")))
        option->Selected(true);
}

bool CMainWnd::OnSelectChanged(DuiLib::TNotifyUI& msg)
{
    const std::wstring name = msg.pSender->GetName();
    if (name == L"PersonnelOp" || name == L"ConversationOp") {
        auto* option = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
        auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"LeftTab"));
        // Both the option being left and the one being chosen may report a change, so only the
        // selected one turns the page; otherwise the page could flip back. "PersonnelOp" is page 0
        // and "ConversationOp" page 1.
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
    // Just the discussion bit is set or cleared, so the microphone setting kept in the same m_mode
    // survives. The record is changed before SendRoomState, which reads it from the context.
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
    // Entry 0 is the mode in which the microphone is applied for: it enables the queue button and
    // sets the mode bit. Any other index, including -1 for no selection, disables the one and
    // clears the other.
    EnableMicListButton(combo->GetCurSel() == 0);
    if (combo->GetCurSel() == 0)
        context->m_room.m_mode |= RoomInfoRecord::kModeMicApply;
    else
        context->m_room.m_mode &= ~RoomInfoRecord::kModeMicApply;
    SendRoomState();
    return true;
}

// The whole room record is sent, not a single change, so callers must update m_room before the
// call. Without a session context nothing is sent.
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
        // m_sessionEnded lifts this block, so a session that is already over can close the window
        // even with the property pages open.
        ShowMessageBox(m_hWnd, Text(51, L"Please close the camera settings first."), Text(39, L"Notice"), 0);
        // Marking the message as handled and leaving out the base call is what keeps the window
        // open.
        handled = TRUE;
        return 0;
    }
    // The conversation windows use the session until they close.
    CloseAllConversations();
    // The destructor calls this again, so it has to bear a second call on a session already
    // closed.
    AvSessionClose();
    return WindowImplBase::OnClose(msg, wParam, lParam, handled);
}

// ---------------------------------------------------------------------------
// Dispatch

LRESULT CMainWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // OnTimer claims only the ids it knows. Other timers must go on to the base class, because the
    // controls of the skin use WM_TIMER too.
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
    // Messages count as handled unless a case says otherwise; a rejected command or volume change,
    // an unknown option menu code and the default case set it back to FALSE. TakePosted moves a
    // posted record into a unique_ptr, so a record must be taken exactly once.
    handled = TRUE;
    switch (msg) {
    case WM_CLASSROOM_COMMAND:
        handled = OnCommand(wParam, lParam) ? TRUE : FALSE;
        return 0;
    // Live content and annotations of the control panel, pen tool and content windows.
    case WM_CLASSROOM_SHARE_ITEM: {
        std::unique_ptr<ShareItemRecord> item = TakePosted<ShareItemRecord>(lParam);
        // wParam 1 is passed on as true. The handler only borrows the item, which is freed right
        // after, before the paint permissions are worked out from the new state.
        OnShareItem(wParam == 1, item.get());
        item.reset();
        UpdatePaintPermissions();
        return 0;
    }
    case WM_CLASSROOM_PEN_CHANGED:
        // The record lives until the end of the if statement, so SendPen can use it by reference;
        // a null payload sends nothing.
        if (std::unique_ptr<PenRecord> pen = TakePosted<PenRecord>(lParam))
            SendPen(*pen);
        return 0;
    case WM_CLASSROOM_PAINT_CHANGED:
        if (std::unique_ptr<PaintChangeRecord> change = TakePosted<PaintChangeRecord>(lParam))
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
        // Codes other than 1 and 3 are offered to the history menu first, and only what it refuses
        // is reported as not handled.
        if (OnHistoryOptionMenu(wParam))
            return 0;
        handled = FALSE;
        return 0;
    case WM_CLASSROOM_VIDEO_SIZE: OnVideoSize(lParam); return 0;
    // OnClose reads this flag: while it is set and the session has not ended, the window refuses
    // to close.
    case WM_CLASSROOM_SETTINGS_MODAL: m_settingsModal = lParam == 1; return 0;

    // Server events.
    case WM_CLASSROOM_CONNECT_RESULT: OnConnectResult(wParam, lParam); return 0;
    case WM_CLASSROOM_JOIN_ROOM_RESULT: OnJoinRoomResult(wParam, lParam); return 0;
    case WM_CLASSROOM_UPDATE_APP: OnUpdateApp(TakePosted<UpdateNoticeRecord>(lParam)); return 0;
    case WM_CLASSROOM_ROOM_USERS: OnRoomUsers(wParam, lParam); return 0;
    case WM_USER_PRESENCE: OnPresence(wParam, TakePosted<PresenceRecord>(lParam)); return 0;
    case WM_CLASSROOM_OFFLINE: OnOffline(); return 0;
    case WM_CLASSROOM_KICKED_OFF: OnRemoved(32, L"You are Kicked off, the program will be terminated!"); return 0;
    case WM_CLASSROOM_LOGIN_ELSEWHERE:
        OnRemoved(42, L"Your account has been logged in, please ensure account security");
        return 0;
    case WM_CLASSROOM_COUNTDOWN: {
        std::unique_ptr<uint32_t> seconds = TakePosted<uint32_t>(lParam);
        // The presenter's share frame counts down too.
        CSessionContext* context = Context();
        if (seconds && context && IsTeacherRole(context->GetRole()) && m_living.IsScreenShareOn() &&
            m_shareScreenWnd && IsWindow(m_shareScreenWnd)) {
            // The share frame needs a record of its own, because the original is moved into
            // OnCountdownStart below and each receiver frees what it takes.
            auto copy = std::make_unique<uint32_t>(*seconds);
            if (PostMessageW(m_shareScreenWnd, WM_CLASSROOM_COUNTDOWN, wParam, reinterpret_cast<LPARAM>(copy.get())))
                copy.release();
        }
        OnCountdownStart(std::move(seconds));
        return 0;
    }
    case WM_CLASSROOM_CLASS_STATE: OnClassState(TakePosted<ClassStateRecord>(lParam)); return 0;
    case WM_CLASSROOM_MUTE: OnMute(TakePosted<MuteRecord>(lParam)); return 0;
    case WM_CLASSROOM_SERVER_REFRESH:
        // With wParam 0 this reports an error and lParam is only logged. Otherwise just type 2
        // matters, and only when there is an audio and video session to join again.
        if (wParam == 0)
            CLogFile::GetInstance().Write(L"refresh protocol error, type=%d", static_cast<int>(lParam));
        else if (lParam == 2 && m_avSession) {
            AvSessionJoin();
            CSessionContext* context = Context();
            // The session is joined first; the send state is then set for a teacher whose class is
            // not in the begun state.
            if (context && IsTeacherRole(context->GetRole()) && context->m_room.m_state != RoomInfoRecord::kStateBegun)
                AvSessionSetSendState(5);
        }
        return 0;
    // Roles, annotations, live content and documents; further down the chat,
    // which joins later, and the events never shown: their records are freed.
    case WM_CLASSROOM_ROLE_CHANGED: OnRoleChanged(TakePosted<RoleChangeRecord>(lParam)); return 0;
    case WM_CLASSROOM_PAINT_LIST: OnPaintList(TakePosted<PaintEntryList>(lParam)); return 0;
    // The temporary pointer lasts until the call returns, so OnPaintPen and the other handlers
    // given .get() must not keep the address.
    case WM_CLASSROOM_PAINT_PEN: OnPaintPen(TakePosted<PaintEntryRecord>(lParam).get()); return 0;
    case WM_CLASSROOM_PAINT_ADD:
    case WM_CLASSROOM_PAINT_CHANGE: OnPaintChange(TakePosted<PaintEntryRecord>(lParam).get()); return 0;
    case WM_CLASSROOM_LIVE_DOC:
        OnLiveDocument(TakePosted<LiveDocRecord>(lParam).get());
        // Permissions are worked out after the new document is in place, as for whiteboards, share
        // items and the living state; the other order would go by the content just replaced.
        UpdatePaintPermissions();
        return 0;
    case WM_CLASSROOM_LIVE_WB:
        OnLiveWhiteboard(TakePosted<LiveWBRecord>(lParam).get());
        UpdatePaintPermissions();
        return 0;
    case WM_CLASSROOM_LIVE_CAMERA: OnLiveCamera(TakePosted<LiveCameraRecord>(lParam).get()); return 0;
    case WM_CLASSROOM_LIVE_SCREEN_SHARE: OnLiveScreenShare(lParam != 0); return 0;
    case WM_CLASSROOM_SWAP_SCREEN:
        // The server's swap passes false, while the UI_SWAP_SCREEN command in OnCommand uses the
        // default argument; the two calls are not interchangeable.
        SwapScreens(false);
        UpdatePenToolVisibility();
        return 0;
    case WM_CLASSROOM_LIVING_STATE:
        OnLivingState(TakePosted<LivingStateRecord>(lParam).get());
        UpdatePaintPermissions();
        return 0;
    // The status record travels as a token that the download's session claims.
    case WM_CLASSROOM_DOWNLOAD_STATUS:
        if (wParam == 0)
            OnDownloadStatus(lParam);
        return 0;
    case WM_CLASSROOM_DOC_CONVERTED:
        if (lParam)
            OnDocConverted(TakePosted<DocFileRecord>(lParam));
        return 0;
    case WM_CLASSROOM_DOC_LIST:
        // A failed list is still taken, and the discarded unique_ptr frees it at once; without
        // that the record would leak.
        if (wParam == 0)
            OnDocList(TakePosted<DocFileList>(lParam));
        else
            TakePosted<DocFileList>(lParam);
        return 0;
    // Ownership leaves the unique_ptr with release(), so from here on OnChatMessage answers for
    // freeing the record.
    case WM_CLASSROOM_CHAT_MESSAGE: OnChatMessage(TakePosted<ChatMessageRecord>(lParam).release()); return 0;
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

// True means that the code is known, even if there was nothing to do; false makes
// HandleCustomMessage report the message as not handled.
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
        // Only a presenter with an open control panel has this check mark to update; for others
        // the command is accepted without effect.
        if (CControlPanelWnd* panel = GetControlPanel(); panel && IsPresenter())
            panel->SetScreenShareCheck(lParam != 0);
        return true;
    case UI_DOCINFO_CHANGED: OnDocInfoChanged(TakePosted<DocPagesRecord>(lParam)); return true;
    case UI_DOC_UPLOADED:
        // A null payload is skipped, so OnDocUploaded only ever gets a real id from here.
        if (auto id = TakePosted<uint64_t>(lParam))
            OnDocUploaded(*id);
        return true;
    case UI_EMOTION_CLOSED:
    case UI_MIC_CHECK:
    case UI_SOUND_CHECK: {
        // Three pop-ups share this path, each with its own option to keep in step. The second
        // argument of Selected holds back the change event, so the update is not mistaken for a
        // user's click.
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
    // Windows timers repeat until they are killed, so the cases meant to run once stop their own
    // timer before doing their work.
    switch (id) {
    case kTimerMute:
        // The mute has run out: it ends here too, should the server's lift not come.
        KillTimer(m_hWnd, kTimerMute);
        m_muted = false;
        RefreshChatInput();
        return true;
    case kTimerReconnect:
        // One shot makes one attempt: the timer is stopped before connecting, and a further try
        // needs the timer to be set again.
        KillTimer(m_hWnd, kTimerReconnect);
        if (CSessionContext* context = Context())
            m_link->ConnectServer(context->GetGatewayIp(), GetFileVersionString(), context->m_gatewayPort);
        return true;
    case kTimerChatRepaint:
        m_chatBox.Repaint();
        return true;
    case kTimerClassClock: {
        // Each tick counts as one second, even if the label is missing. A count of 3725 is shown
        // as 01:02:05: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5.
        ++m_classClock;
        if (auto* label = Find(L"TimeLabel"))
            label->SetText(FormatWide(L"%02u:%02u:%02u", m_classClock / 3600, m_classClock / 60 % 60, m_classClock % 60));
        return true;
    }
    case kTimerCountdown: OnCountdownTick(); return true;
    case kTimerScreenWindow:
        KillTimer(m_hWnd, kTimerScreenWindow);
        // The session can have been closed between setting the timer and this tick, so it is
        // tested here.
        if (m_avSession)
            m_avSession->SetScreenWindow(m_videoLive);
        return true;
    case kTimerDownloadRetry: OnDownloadRetryTimer(); return true;
    case kTimerDownloadQueue:
        KillTimer(m_hWnd, kTimerDownloadQueue);
        // The timer is stopped first, so a timer that StartQueuedDownloads may set under the same
        // id is not killed afterwards.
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
    // An empty record leaves a countdown already under way untouched.
    if (!seconds)
        return;
    // Stopping the old timer and setting it anew gives the new value a full first second, so 60
    // first shows as 00:59 one second later.
    KillTimer(m_hWnd, kTimerCountdown);
    m_countdown = *seconds;
    SetTimer(m_hWnd, kTimerCountdown, 1000, nullptr);
}

// The count is lowered before it is shown, and the class ends on the tick that finds it at zero.
// Starting from 3, the ticks show 00:02, 00:01 and 00:00, and the fourth ends the class; a start
// value of 0 ends it on the first tick.
void CMainWnd::OnCountdownTick()
{
    DuiLib::CControlUI* label = Find(L"TimeCountDownLabel");
    if (label)
        label->SetVisible(true);
    if (m_countdown > 0) {
        --m_countdown;
        // Hours appear only when there are any: 3661 seconds left give 01:01:01, but 3599 give
        // 59:59.
        const uint32_t h = m_countdown / 3600, m = m_countdown / 60 % 60, s = m_countdown % 60;
        std::wstring clock = h > 0 ? FormatWide(L"%02u:%02u:%02u", h, m, s) : FormatWide(L"%02u:%02u", m, s);
        if (label) {
            // The background changes with every second: dark for odd counts, red for even ones, so
            // 00:00 is red like the final text.
            label->SetAttribute(L"bkcolor", m_countdown % 2 ? L"#FF333D49" : L"#FFFF3344");
            CSessionContext* context = Context();
            label->SetText(context && context->GetLanguage()
                               ? FormatWide(L"%ls -- %ls", context->GetLanguage()->GetText(43).c_str(), clock.c_str())
                               : L"ClassLeftTime -- " + clock);
        }
        return;
    }
    // The flag is set and the timer stopped before EndClassSession, so code run from there already
    // sees the countdown as finished and no later tick can end the class twice.
    m_countdownFinished = true;
    KillTimer(m_hWnd, kTimerCountdown);
    std::wstring over = Text(46, L"Class Over");
    if (label) {
        label->SetAttribute(L"bkcolor", L"#FFFF3344");
        label->SetText(FormatWide(L"%ls -- 00:00", over.c_str()));
    }
    // This part does not depend on the label: the notice is shown and the class ends even when the
    // skin has no "TimeCountDownLabel".
    ShowSystemText(over);
    EndClassSession();
}
