// CMainWnd: dispatch of the classroom's messages, timers, login, join and
// reconnection, roster and presence, class state and the end of the session.
#include "client/windows/MainWnd.h"

#include "client/controls/ActSliderUI.h"
#include "client/controls/ControlFactory.h"
#include "client/controls/KRMessageBox.h"
#include "client/controls/MidEllipsisLabelUI.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/core/AppFolders.h"
#include "client/core/DocRecords.h"
#include "client/core/DrawRecords.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/LoginWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/Process.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <cstdarg>
#include <cwchar>
#include <list>
#include <vector>

namespace {

constexpr UINT kMeterPeriodMs = 200;
constexpr UINT kReconnectMs = 5000;
constexpr uint16_t kCmdLivingState = 828;
constexpr uint16_t kCmdDocList = 826;
constexpr uint16_t kCmdPaintList = 819;
constexpr uint16_t kCmdRoomUsers = 804;
constexpr uint16_t kPresenceOnline = 805;
constexpr uint16_t kPresenceOffline = 806;

// A record posted to this window becomes ours again here, so every return frees it.
template <typename T>
std::unique_ptr<T> Take(LPARAM lParam)
{
    return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}

std::wstring Format(const wchar_t* format, ...)
{
    wchar_t buffer[512];
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

} // namespace

CMainWnd::CMainWnd(std::unique_ptr<IClassroomLink> link)
    : m_link(link ? std::move(link) : std::make_unique<CProtocolLink>())
{
}

CMainWnd::~CMainWnd()
{
    // The end of the main window is the end of the session and of the loop.
    m_link->Stop();
    AvSessionClose();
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
    m_inputEdit = dynamic_cast<DuiLib::CRichEditUI*>(Find(L"InputEdit"));
    m_outputEdit = dynamic_cast<DuiLib::CRichEditUI*>(Find(L"OutputEdit"));
    if (m_outputEdit)
        m_outputEdit->SetReadOnly(true);
    // The apply button's idle text; the microphone queue changes it later.
    if (auto* apply = Find(L"ApplyMicBtn"))
        apply->SetText(Text(70, L"Apply MIc"));
    UpdateStudentCount();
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
    label->SetText(language ? Format(L"%d %ls", rows, language->GetText(3).c_str()) : Format(L"%d", rows));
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
    return false;
}

bool CMainWnd::OnSelectChanged(DuiLib::TNotifyUI& msg)
{
    if (msg.pSender->GetName() != L"AllowDiscuss")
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
    AvSessionClose();
    return WindowImplBase::OnClose(msg, wParam, lParam, handled);
}

// ---------------------------------------------------------------------------
// Dispatch

LRESULT CMainWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && OnTimer(static_cast<UINT_PTR>(wParam)))
        return 0;
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CMainWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    switch (msg) {
    case WM_CLASSROOM_COMMAND:
        handled = OnCommand(wParam, lParam) ? TRUE : FALSE;
        return 0;
    // Requests of the content windows, which join later: their records are freed.
    case WM_CLASSROOM_SHARE_ITEM: Take<ShareItemRecord>(lParam); return 0;
    case WM_CLASSROOM_PEN_CHANGED: Take<PenRecord>(lParam); return 0;
    case WM_CLASSROOM_PAINT_CHANGED: Take<PaintChangeRecord>(lParam); return 0;
    case WM_CLASSROOM_PROMPT:
        if (wParam < 1 || wParam > 3) {
            handled = FALSE;
            return 0;
        }
        OnPrompt(wParam, lParam);
        return 0;
    case WM_CLASSROOM_EMOTION_SELECTED:
    case WM_CLASSROOM_CLEAR_PAGE:
    case WM_CLASSROOM_SETTINGS_CHANGED:
    case WM_CLASSROOM_MIC_STATE:
    case WM_CLASSROOM_SPEAK_COMMAND:
        return 0;
    case WM_CLASSROOM_SET_VOLUME:
        if (lParam >= 0 && lParam <= 100)
            (wParam == 1 ? m_speakerVolume : m_microphoneVolume) = static_cast<int>(lParam);
        return 0;
    case WM_CLASSROOM_OPTION_MENU:
        if (wParam == 3) {
            Close();
            return 0;
        }
        handled = FALSE;
        return 0;
    case WM_CLASSROOM_VIDEO_SIZE: {
        int width = static_cast<int>(lParam & 0xFFFF), height = static_cast<int>((lParam >> 16) & 0xFFFF);
        CLogFile::GetInstance().Write(L"Infor : Video Wnd Size Change---width=%d, height=%d", width, height);
        if (CSessionContext* context = Context()) {
            context->m_smallVideoWidth = width;
            context->m_smallVideoHeight = height;
        }
        return 0;
    }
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
    case WM_CLASSROOM_COUNTDOWN: OnCountdownStart(Take<uint32_t>(lParam)); return 0;
    case WM_CLASSROOM_CLASS_STATE: OnClassState(Take<ClassStateRecord>(lParam)); return 0;
    case WM_CLASSROOM_MUTE: OnMute(Take<MuteRecord>(lParam)); return 0;
    case WM_CLASSROOM_SERVER_REFRESH:
        if (wParam == 0)
            CLogFile::GetInstance().Write(L"refresh protocol error, type=%d", static_cast<int>(lParam));
        else if (lParam == 2 && m_joined)
            AvSessionJoin();
        return 0;
    // Events whose windows (chat, content, annotations, documents, roles)
    // join later, and the ones never shown: their records are freed.
    case WM_CLASSROOM_CHAT_MESSAGE: Take<ChatMessageRecord>(lParam); return 0;
    case WM_CLASSROOM_PAINT_LIST: Take<PaintEntryList>(lParam); return 0;
    case WM_CLASSROOM_LIVE_DOC: Take<LiveDocRecord>(lParam); return 0;
    case WM_CLASSROOM_LIVE_WB: Take<LiveWBRecord>(lParam); return 0;
    case WM_CLASSROOM_PAINT_PEN:
    case WM_CLASSROOM_PAINT_ADD:
    case WM_CLASSROOM_PAINT_CHANGE: Take<PaintEntryRecord>(lParam); return 0;
    case WM_CLASSROOM_DOWNLOAD_STATUS: return 0; // a token; no download runs yet to claim it
    case WM_CLASSROOM_DOC_CONVERTED: Take<DocFileRecord>(lParam); return 0;
    case WM_CLASSROOM_DOC_LIST: Take<DocFileList>(lParam); return 0;
    case WM_CLASSROOM_LIVE_CAMERA: Take<LiveCameraRecord>(lParam); return 0;
    case WM_CLASSROOM_LIVE_SCREEN_SHARE:
    case WM_CLASSROOM_SWAP_SCREEN: return 0;
    case WM_CLASSROOM_ROLE_CHANGED: Take<RoleChangeRecord>(lParam); return 0;
    case WM_CLASSROOM_QUESTION: Take<QuestionRecord>(lParam); return 0;
    case WM_CLASSROOM_ANSWER_STAT: Take<AnswerStatRecord>(lParam); return 0;
    case WM_CLASSROOM_LIVING_STATE: Take<LivingStateRecord>(lParam); return 0;
    case WM_CLASSROOM_RESERVED: Take<ReservedRecord>(lParam); return 0;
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
    case UI_CLOSE_VIDEO:
    case UI_WBTAB_CHANGED:
    case UI_CTRLPANEL_TOGGLE:
    case UI_PAINT_LOCK:
    case UI_SCREENSHARE_END:
        return true;
    case UI_DOCINFO_CHANGED: Take<DocPagesRecord>(lParam); return true;
    case UI_DOC_UPLOADED: Take<uint64_t>(lParam); return true;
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
        if (m_inputEdit)
            m_inputEdit->Invalidate();
        if (m_outputEdit)
            m_outputEdit->Invalidate();
        return true;
    case kTimerClassClock: {
        ++m_classClock;
        if (auto* label = Find(L"TimeLabel"))
            label->SetText(Format(L"%02u:%02u:%02u", m_classClock / 3600, m_classClock / 60 % 60, m_classClock % 60));
        return true;
    }
    case kTimerCountdown: OnCountdownTick(); return true;
    case kTimerScreenWindow: KillTimer(m_hWnd, kTimerScreenWindow); return true;
    case kTimerMeters:
        if (auto* mic = dynamic_cast<CActSliderUI*>(Find(L"MicActSlider")))
            mic->SetActValue(AvSessionMicLevel() * 100 / 9);
        if (auto* sound = dynamic_cast<CActSliderUI*>(Find(L"SoundActSlider")))
            sound->SetActValue(AvSessionSpeakerLevel());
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
        std::wstring clock = h > 0 ? Format(L"%02u:%02u:%02u", h, m, s) : Format(L"%02u:%02u", m, s);
        if (label) {
            label->SetAttribute(L"bkcolor", m_countdown % 2 ? L"#FF333D49" : L"#FFFF3344");
            CSessionContext* context = Context();
            label->SetText(context && context->GetLanguage()
                               ? Format(L"%ls -- %ls", context->GetLanguage()->GetText(43).c_str(), clock.c_str())
                               : L"ClassLeftTime -- " + clock);
        }
        return;
    }
    m_countdownFinished = true;
    KillTimer(m_hWnd, kTimerCountdown);
    std::wstring over = Text(46, L"Class Over");
    if (label) {
        label->SetAttribute(L"bkcolor", L"#FFFF3344");
        label->SetText(Format(L"%ls -- 00:00", over.c_str()));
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
        std::wstring text = code == -8 ? Text(13, L"The gateway cannot be reached.") : Format(L"Server Error Code = %d", code);
        if (!SendLoginStatus(text, false))
            CLogFile::GetInstance().Write(L"Error : Not Login, but can not find login window");
        return;
    }
    if (m_sessionEnded)
        return;
    CSessionContext* context = Context();
    std::wstring text = context && context->GetLanguage()
                            ? Format(L"%ls(Error : %d)", context->GetLanguage()->GetText(14).c_str(), code)
                            : Format(L"Connect Server Error : %d, ReConnecting...", code);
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
                       ? Format(L"%ls(Error : %d)", context->GetLanguage()->GetText(17).c_str(), code)
                       : Format(L"Error : Login Room Failed, code = %d", code);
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
    std::copy(std::begin(reply->m_livingState), std::end(reply->m_livingState), m_livingState);
    m_offline = false;

    if (!m_joined) {
        if (HWND login = FindWindowW(CLoginWnd::kClassName, nullptr))
            SendMessageW(login, WM_CLOSE, 0, 0);
        else
            CLogFile::GetInstance().Write(L"Error : Login sucessed, but can not find login window to close it");
        OnFirstJoin();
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
        context->m_self.m_role = context->m_roleAtSessionStart;
        if (IsTeacherRole(context->GetRole())) {
            SetVisible(L"ClassBeginBtn", context->m_room.m_state != RoomInfoRecord::kStateBegun);
            SetVisible(L"ClassOverBtn", context->m_room.m_state == RoomInfoRecord::kStateBegun);
        }
    }
    ApplyRoomMode(reply->m_room.m_mode);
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
    if (store->InitDB(context->m_self.m_userId)) {
        store->InsertRoomInfo(context->m_room);
        AvSettingsRecord settings;
        store->GetOptionInfo(settings);
        context->m_avSettings = settings;
    }
    AvSessionJoin();
    if (IsTeacherRole(context->GetRole()) && context->m_room.m_state != RoomInfoRecord::kStateBegun)
        AvSessionSetSendState(5);
    if (auto* label = Find(L"ClassNameLabel"))
        label->SetText(Format(L"%lu", static_cast<unsigned long>(context->m_room.m_roomId)));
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
        m_roster->ReplaceAll({}); // also resets its speaker and applicant counts
        UpdateStudentCount();
    }
    if (context && IsSpeakingRole(context->GetRole())) {
        if (auto* apply = Find(L"ApplyMicBtn")) {
            apply->SetText(Text(70, L"Apply MIc"));
            apply->SetEnabled(false);
        }
        if (auto* bulletin = dynamic_cast<CMidEllipsisLabelUI*>(Find(L"BulletinLabel"))) {
            bulletin->SetPrefix(L"");
            bulletin->SetText(Text(78, L""));
        }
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
                       ? Format(L"%ls : %ls", context->GetLanguage()->GetText(48).c_str(), nickName.c_str())
                       : Format(L"Lector : %ls", nickName.c_str()));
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
                if (auto* bulletin = dynamic_cast<CMidEllipsisLabelUI*>(Find(L"BulletinLabel"))) {
                    bulletin->SetPrefix(old.m_nickName);
                    bulletin->SetText(Text(61, L""));
                }
            }
        } else {
            taken = m_roster->AddParticipant(user);
        }
        if (taken) {
            CSessionContext* context = Context();
            announcement = context && context->GetLanguage()
                               ? user.m_nickName + context->GetLanguage()->GetText(19)
                               : Format(L"%ls Online", user.m_nickName.c_str());
            if (IsTeacherRole(user.m_role))
                ShowTeacherName(user.m_nickName);
        }
    } else if (wParam == kPresenceOffline) {
        ParticipantRecord row;
        if (!m_roster->FindParticipant(user.m_userId, row))
            return;
        CSessionContext* context = Context();
        announcement = context && context->GetLanguage() ? row.m_nickName + context->GetLanguage()->GetText(20)
                                                         : Format(L"%ls Offline", row.m_nickName.c_str());
        if (IsSpeakingRole(row.m_role)) {
            if (auto* bulletin = dynamic_cast<CMidEllipsisLabelUI*>(Find(L"BulletinLabel"))) {
                bulletin->SetPrefix(row.m_nickName);
                bulletin->SetText(Text(61, L""));
            }
        }
        m_roster->RemoveParticipant(row);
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

int CMainWnd::ConversationSlots()
{
    auto* list = dynamic_cast<DuiLib::CContainerUI*>(Find(L"conversationslist"));
    int slots = 0;
    for (int i = 0; list && i < list->GetCount(); ++i)
        slots += wcscmp(list->GetItemAt(i)->GetClass(), L"WinContainerUI") == 0 ? 1 : 0;
    return slots;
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
        std::list<uint32_t> speakers;
        const int taken = static_cast<int>(m_roster ? m_roster->GetSpeakerIds(speakers).size() : 0) +
                          (m_roster ? m_roster->GetInvitedCount() : 0);
        if (taken >= ConversationSlots())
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
        // A failed document download; the documents are not kept here yet.
        Take<uint64_t>(lParam);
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
    SendRoomState();
    if (begin) {
        SetTimer(m_hWnd, kTimerClassClock, 1000, nullptr);
        m_link->SendCommand(kCmdLivingState, m_livingState, sizeof m_livingState, context->m_room.m_roomId);
        CLogFile::GetInstance().Write(L"Infor : class begin");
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
        }
        if (record->m_state <= 4)
            context->m_room.m_state = record->m_state;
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
    context->m_room.m_mode = mode;
    if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(Find(L"ModelChoose")))
        combo->SelectItem((mode & RoomInfoRecord::kModeMicApply) ? 0 : 1, false, false);
    if (auto* discuss = dynamic_cast<DuiLib::COptionUI*>(Find(L"AllowDiscuss")))
        discuss->Selected((mode & RoomInfoRecord::kModeDiscuss) != 0, false);
    RefreshChatInput();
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
    } else if (IsTeacherRole(role)) {
        SetVisible(L"ClassBeginBtn", classState != RoomInfoRecord::kStateBegun);
        SetVisible(L"ClassOverBtn", classState == RoomInfoRecord::kStateBegun);
        if (auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"Switch_T_S_MicPart")))
            tab->SelectItem(0);
        SetVisible(L"AllowDiscuss", true);
        SetVisible(L"StuQuestionBtn", false);
    }
}

void CMainWnd::OnMute(std::unique_ptr<MuteRecord> record)
{
    CSessionContext* context = Context();
    if (!record || !context || record->m_userId != context->m_self.m_userId ||
        record->m_roomId != context->m_room.m_roomId)
        return;
    if (record->m_seconds > 0) {
        ShowSystemText(Format(L"您已经被管理员禁言%d秒", static_cast<int>(record->m_seconds)));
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
    if (m_countdownFinished) {
        if (auto* cover = Find(L"ClassOverLayout")) {
            if (auto* center = Find(L"CenterArea"))
                cover->SetPos(center->GetPos());
            cover->SetVisible(true);
        }
    }
}

// ---------------------------------------------------------------------------
// System lines and the chat input

void CMainWnd::ShowSystemText(const std::wstring& text)
{
    if (m_sessionEnded || !m_outputEdit || text.empty())
        return;
    long length = m_outputEdit->GetTextLength();
    m_outputEdit->SetSel(length, length);
    m_outputEdit->ReplaceSel((length > 0 ? L"\n" : L"") + text);
    m_outputEdit->EndDown();
}

void CMainWnd::RelaySystemText(const std::wstring& text)
{
    if (m_sessionEnded || !m_shareScreenWnd || !IsWindow(m_shareScreenWnd))
        return;
    auto owned = std::make_unique<std::wstring>(text);
    if (PostMessageW(m_shareScreenWnd, WM_CLASSROOM_SYSTEM_TEXT, 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
}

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
    if (m_inputEdit)
        m_inputEdit->SetEnabled(allowed);
    SetEnabled(L"SendTextBtn", allowed);
}

// ---------------------------------------------------------------------------
// Audio/video session seam: the session object is not part of this window yet.

void CMainWnd::AvSessionJoin() {}
void CMainWnd::AvSessionSetSendState(int) {}
void CMainWnd::AvSessionClose() {}
int CMainWnd::AvSessionMicLevel() const { return 0; }
int CMainWnd::AvSessionSpeakerLevel() const { return 0; }
