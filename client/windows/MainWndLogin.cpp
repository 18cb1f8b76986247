// CMainWnd: the login from the login window, the join and its reply, the
// first join, the updater start and the reconnection after a lost connection.
#include "client/windows/MainWnd.h"

#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/AppFolders.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/ChatRecordsTask.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/AvSession.h"
#include "client/windows/ControlPanelWnd.h"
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

#include <list>

namespace {

// Text id of the line that says chat history can't be saved, and its text
// where no language table exists.
constexpr int kHistoryUnsavedTextId = 86;
// Fallback for OnFirstJoin, which passes it to Text() with id 86.
constexpr const wchar_t* kHistoryUnsavedText =
    L"Chat history cannot be saved: the data folder cannot be written.";
constexpr UINT kMeterPeriodMs = 200;
// Shared by OnConnectResult and OnOffline, so a failed connection attempt waits the same five
// seconds as a fresh disconnection.
constexpr UINT kReconnectMs = 5000;
// The three ids below are sent with an empty body after every successful join, the first one and
// each reconnection alike.
constexpr uint16_t kCmdDocList = 826;
constexpr uint16_t kCmdPaintList = 819;
constexpr uint16_t kCmdRoomUsers = 804;

} // namespace

// Opens the login window, hides this one and connects only when the launch URL parses with result
// 0. Any other result leaves the reason in the login window, and the return value then depends on
// whether a language table is loaded.
bool CMainWnd::StartLogin()
{
    CSessionContext* context = Context();
    if (!context)
        return false;
    // Plain new, because a created window owns its object. Only when Create fails is the object
    // still ours to delete, and the pointer is then cleared so that the status text further down
    // is skipped.
    auto* login = new CLoginWnd(m_hWnd); // deletes itself when its window is gone
    if (login->Create(m_hWnd, L"LoginWnd", 0x10CF0000, 0x40000)) {
        login->CenterWindow();
        login->ShowWindow(true);
    } else {
        delete login;
        login = nullptr;
    }
    // The main window stays hidden until the first successful join shows it in OnJoinRoomResult.
    ShowWindow(false);

    int parsed = context->ParseLaunchUrl();
    CLogFile::GetInstance().Write(L"Infor : launch url result %d, room %u, user %u, role %d", parsed,
                                  context->m_room.m_roomId, context->m_self.m_userId, context->m_self.m_role);
    if (parsed == 0) {
        m_link->ConnectServer(context->GetGatewayIp(), GetFileVersionString(), context->m_gatewayPort);
        return true;
    }
    // Result 1 picks text 10 for missing parameters, and every other nonzero result picks text 12
    // for invalid ones.
    if (login)
        login->SetStatusText(Text(parsed == 1 ? 10 : 12, parsed == 1 ? L"Launch parameters are missing."
                                                                     : L"Launch parameters are invalid."),
                             false);
    return context->GetLanguage() != nullptr;
}

// Returns whether a login window was found, not whether the text arrived. Callers use false to
// fall back to the log.
bool CMainWnd::SendLoginStatus(const std::wstring& text, bool keepDots)
{
    HWND login = FindWindowW(CLoginWnd::kClassName, nullptr);
    if (!login)
        return false;
    // The text crosses the message queue as a heap string. Ownership passes to the receiver only
    // when the post succeeds; if it fails, the unique_ptr still holds the string and frees it
    // here.
    auto owned = std::make_unique<std::wstring>(text);
    if (PostMessageW(login, WM_CLASSROOM_LOGIN_STATUS, keepDots ? 1 : 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
    return true;
}

// Only wParam 0, a failure with its code in lParam, is handled here. Before the first join the
// failure goes to the login window and nothing is retried; after it, the failure goes to the chat
// and a new attempt is timed.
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
    // Once the session has ended, a broken connection is expected to stay down, so no message
    // appears and no timer starts.
    if (m_sessionEnded)
        return;
    CSessionContext* context = Context();
    std::wstring text = context && context->GetLanguage()
                            ? FormatWide(L"%ls(Error : %d)", context->GetLanguage()->GetText(14).c_str(), code)
                            : FormatWide(L"Connect Server Error : %d, ReConnecting...", code);
    ShowSystemText(text);
    RelaySystemText(text);
    // Setting a timer id that is already running on this window replaces it, so this call and the
    // one in OnOffline never leave two reconnect timers side by side.
    SetTimer(m_hWnd, kTimerReconnect, kReconnectMs, nullptr);
}

// The meaning of lParam depends on wParam: an error code for 0, a heap-allocated JoinRoomReply for
// 1. Other values are logged and lParam is left untouched. A success serves both the first join
// and a reconnection, told apart by m_joined.
void CMainWnd::OnJoinRoomResult(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 0) {
        const int code = static_cast<int>(lParam);
        if (m_joined) {
            CLogFile::GetInstance().Write(L"Error : Join Room Failed. Code = %d", code);
            return;
        }
        std::wstring text;
        // Two codes have their own wording. Any other, say -5, is shown as a number after the
        // general text.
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
    // The reply is owned from here on, so the early return below frees it too.
    std::unique_ptr<JoinRoomReply> reply = TakePosted<JoinRoomReply>(lParam);
    CSessionContext* context = Context();
    if (!reply || !context)
        return;
    // Read as a signed byte and accepted only from 0 to 4. A value of 255 becomes -1 and is
    // rejected, which keeps the state the context already had.
    const auto state = static_cast<int8_t>(reply->m_room.m_classState);
    if (state >= 0 && state <= 4)
        context->m_room.m_state = static_cast<uint32_t>(state);
    CLogFile::GetInstance().Write(L"Infor : on join Room Notation ID is : %lu",
                                  static_cast<unsigned long>(reply->m_notationId));
    if (state == 2)
        SetTimer(m_hWnd, kTimerClassClock, 1000, nullptr);
    SetSwitchNetworkVisible();
    // The previous living state is kept for RestoreLiveContent, which runs only after the layout
    // and the room mode have been set.
    const LivingState previous = TakeJoinLivingState(reply->m_livingState);
    m_offline = false;

    if (!m_joined) {
        if (HWND login = FindWindowW(CLoginWnd::kClassName, nullptr))
            SendMessageW(login, WM_CLOSE, 0, 0);
        else
            CLogFile::GetInstance().Write(L"Error : Login sucessed, but can not find login window to close it");
        // Needs the class state stored above, because it decides on the send state from it.
        OnFirstJoin();
        // Whose window this is, for the task bar and for two clients on one desktop.
        SetWindowTextW(m_hWnd, GetWindowTextW(m_hWnd) + L" - " + context->GetNickName());
        CenterWindow();
        ShowWindow(true);
        ApplyRoleLayout(context->GetRole(), context->m_room.m_state);
        // From here on, connection failures go to the chat and the reconnect timer instead of the
        // login window.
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
        // Both screens are emptied before RestoreLiveContent fills them again below.
        TakeDownContent(m_mainScreenKind);
        TakeDownContent(m_viceScreenKind);
        // OnOffline may have lowered a speaker to audience. The role saved at the first join is
        // put back before the checks below read it.
        context->m_self.m_role = context->m_roleAtSessionStart;
        if (IsTeacherRole(context->GetRole())) {
            // Exactly one of the two buttons is visible, depending on whether the class has begun.
            SetVisible(L"ClassBeginBtn", context->m_room.m_state != RoomInfoRecord::kStateBegun);
            SetVisible(L"ClassOverBtn", context->m_room.m_state == RoomInfoRecord::kStateBegun);
        }
        FollowStreamServer();
    }
    ApplyRoomMode(reply->m_room.m_mode);
    RestoreLiveContent(previous);
    // A reconnection needs these lists as much as a first join does, since OnOffline has emptied
    // the roster.
    const uint32_t roomId = context->m_room.m_roomId;
    m_link->SendCommand(kCmdDocList, nullptr, 0, roomId);
    m_link->SendCommand(kCmdPaintList, nullptr, 0, roomId);
    m_link->SendCommand(kCmdRoomUsers, nullptr, 0, roomId);
}

// Runs once, from OnJoinRoomResult, which has already checked that the context exists; it is used
// here without another check.
void CMainWnd::OnFirstJoin()
{
    CSessionContext* context = Context();
    // Saved before anything can change the role, so that a later reconnection can restore it.
    context->m_roleAtSessionStart = context->GetRole();
    IDBMgr* store = CSqliteMgr::GetInstance();
    const bool opened = store->InitDB(context->m_self.m_userId);
    // Without an open store the context keeps the audio and video settings it already has.
    if (opened) {
        store->InsertRoomInfo(context->m_room);
        AvSettingsRecord settings;
        store->GetOptionInfo(settings);
        // Stored values are brought into the offered ranges before they reach the context.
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

// Joins the three parts with ";" after a leading space. The URL "a;b", the path "C:\App" and the
// launch URL "x;y" give " a%3Bb;C:\App;x;y". A path containing ";" yields an empty string, which
// StartUpdater reports as a failure.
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

// An empty command line counts as a failed start, as does a negative result from StartProcess. A
// set m_updaterPath replaces the default program in the executable's folder.
bool CMainWnd::StartUpdater(const std::wstring& commandLine)
{
    if (commandLine.empty())
        return false;
    std::wstring program = m_updaterPath.empty() ? GetExeFolder() + L"update" : m_updaterPath;
    return platform::StartProcess(WideToUtf8String(program), WideToUtf8String(commandLine)) >= 0;
}

// A started updater closes both the login window and this one. If the start fails, an open login
// window shows the error and the client stays up; with no login window to show it, the client
// closes.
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
        // Posted rather than sent, so this handler returns before the window starts closing.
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

// Resets what depended on the connection and starts the reconnect timer, unless the session has
// ended. The next successful join undoes the offline state.
void CMainWnd::OnOffline()
{
    if (m_sessionEnded)
        return;
    CSessionContext* context = Context();
    if (m_roster) {
        // The speaker ids must be read and their conversations closed first, because ReplaceAll
        // leaves none in the roster.
        std::list<uint32_t> speakers;
        for (uint32_t id : m_roster->GetSpeakerIds(speakers))
            CloseConversation(id);
        m_roster->ReplaceAll({}); // also resets its speaker and applicant counts
        UpdateStudentCount();
        RefreshMicQueue();
    }
    // A speaker drops back to audience while offline. The apply button stays disabled until the
    // reconnection branch of OnJoinRoomResult enables it.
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
