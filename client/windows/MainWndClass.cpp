// CMainWnd: class state, room mode, the layout per role, mute, removal, the
// end of the session and what the chat input allows.
#include "client/windows/MainWnd.h"

#include "client/controls/KRMessageBox.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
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
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

namespace {

constexpr uint16_t kCmdLivingState = 828;

} // namespace

// Reads the stored room state, so a new state must be stored before the call.
void CMainWnd::SetSwitchNetworkVisible()
{
    CSessionContext* context = Context();
    SetVisible(L"SwitchNetworkBtn", context && context->m_room.m_state == RoomInfoRecord::kStateBegun);
}

// A name other than ClassBeginBtn counts as the end of the class. The pressed button gives way to
// its counterpart, then the new state is stored and sent.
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
    // OnClassState compares each incoming record with this value. Once it is stored here, the echo
    // finds no difference and skips the clock as well as the text, which is why the clock is
    // started and stopped below.
    context->m_room.m_state = begin ? RoomInfoRecord::kStateBegun : RoomInfoRecord::kStateOver;
    // The state is the room's now, so its echo adds no line: the teacher's is here.
    ShowSystemText(begin ? Text(45, L"Class Is Begain!") : Text(44, L"Class Is Over!"));
    SendRoomState();
    if (begin) {
        SetTimer(m_hWnd, kTimerClassClock, 1000, nullptr);
        m_link->SendCommand(kCmdLivingState, m_living.Bytes(), LivingState::kSize, context->m_room.m_roomId);
        // Each live value is split for the log: the bits from bit 6 up as "live", the low six as
        // "pos". A value of 0x43 is written as live 1, pos 3.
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

// A change of state drives the texts, the clock and the mic tip, while the mode goes on to
// ApplyRoomMode even when the state is unchanged. A record for another room is dropped whole.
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
        // A state above 4 is not stored, so the room keeps its last one. The lines below still go
        // by the record: a 7 stops the clock and hides the network button.
        if (record->m_state <= 4)
            context->m_room.m_state = record->m_state;
        RefreshMicTip();
        if (record->m_state != RoomInfoRecord::kStateBegun)
            KillTimer(m_hWnd, kTimerClassClock);
        SetVisible(L"SwitchNetworkBtn", record->m_state == RoomInfoRecord::kStateBegun);
    }
    ApplyRoomMode(record->m_mode);
}

// The first call sets the controls of both flags, an unchanged mode only refreshes the chat input,
// and a later change touches just the controls of the flags that differ. Roles that are neither
// teacher nor attendee get only the stored mode and the chat input.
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
    // The first call with both flags set gives changed = both and reallyChanged = 0, so controls
    // are set without lines. If the next mode has only discussion set, the XOR leaves
    // kModeMicApply alone and the discussion controls are not touched.
    const uint32_t changed = m_roomModeShown ? reallyChanged : (RoomInfoRecord::kModeMicApply | RoomInfoRecord::kModeDiscuss);
    m_roomModeShown = true;
    // Stored before the refreshes below, since RefreshMicTip and ChatInputAllowed read the mode
    // from the context.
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
            // RefreshMicTip sets the enabled state again, this time with the end of the class
            // taken into account, so that call has to stay after this block.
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

// Shows the first condition that holds, strongest first: a speaker whose class is over reads that
// it has ended, not that he is speaking. The result depends on the role, room mode, room state and
// m_sessionEnded, so a change to one of them needs a new call.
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

// The class state comes from the caller, not the context, and decides only which of the teacher's
// two class buttons shows. A role that is neither attendee nor teacher leaves the layout as it is.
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
        // Posted, so the layout does not wait for the board. UI_PAINT_LOCK carries 1 for a teacher
        // and 0 for an attendee, like the other commands.
        PostMessageW(m_whiteboardLive, WM_CLASSROOM_COMMAND, UI_WB_TABAREA, presenter);
        PostMessageW(m_whiteboardLive, WM_CLASSROOM_COMMAND, UI_PAINT_LOCK, presenter);
    }
    if (m_docLive && IsWindow(m_docLive))
        PostMessageW(m_docLive, WM_CLASSROOM_COMMAND, UI_DOC_OPERABLE, presenter);
}

// The sign of m_seconds chooses the action: above zero mutes for that long, below zero lifts a
// mute in force, and zero does nothing. Records for another user or room are ignored.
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
        // Seconds become milliseconds: 30 gives 30000. Setting a timer that already runs under
        // this id restarts it, so a second mute replaces the time left of the first.
        SetTimer(m_hWnd, kTimerMute, static_cast<UINT>(record->m_seconds) * 1000u, nullptr);
    } else if (record->m_seconds < 0 && m_muted) {
        KillTimer(m_hWnd, kTimerMute);
        ShowSystemText(L"禁言已经被解除，您可以自由发言");
        m_muted = false;
        RefreshChatInput();
    }
}

// The session ends before the message box opens, so the link is already stopped while the user
// reads it. The close is posted, which lets this handler return first.
void CMainWnd::OnRemoved(int textId, const wchar_t* fallback)
{
    EndClassSession();
    ShowMessageBox(m_hWnd, Text(textId, fallback), Text(31, L"Warning"), 0x70);
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

// The flag is set first because the chat input and the mic tip, refreshed further down, read it.
// From then on ChatInputAllowed refuses teachers too.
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
            // Placed before it shows, because OnCenterAreaMoved skips a hidden cover and its
            // position may be out of date.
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

// The fixed position is relative to the parent, so the parent's origin is taken off: a centre at
// (200, 60) in a parent at (10, 40) gives (190, 20). Without a parent the origin stays at zero.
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
    // The fixed values serve later layouts; this moves the cover at once, in the centre's own
    // coordinates, so the parent's origin is not taken off.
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

// Nothing here watches the inputs: code that changes the role, the room mode, m_muted, m_offline
// or m_sessionEnded has to call this afterwards, or the box and the button keep the old answer.
void CMainWnd::RefreshChatInput()
{
    const bool allowed = ChatInputAllowed();
    m_chatBox.SetInputEnabled(allowed);
    SetEnabled(L"SendTextBtn", allowed);
}
