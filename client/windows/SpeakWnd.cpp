// CSpeakWnd: one conversation tile: its pages and buttons by conversation
// role, the peer's video and voice activity, and the commands it asks of the
// main window.
#include "client/windows/SpeakWnd.h"

#include "client/controls/ActSliderUI.h"
#include "client/controls/ControlFactory.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/LanguageTable.h"
#include "client/core/Roles.h"
#include "client/windows/AvSession.h"
#include "client/windows/VideoWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <memory>

namespace {

// In milliseconds, so a peer's voice level is read five times a second.
constexpr UINT kActivityElapse = 200;

// These go to SelectItem as tab indexes of "SpeakerArea", so they must keep the order of the pages
// in the skin.
enum SpeakerPage
{
    kPageInvitation = 0,
    kPageVoice = 1,
    kPageVideo = 2,
};

// Sent as the WPARAM of WM_CLASSROOM_SPEAK_COMMAND; whoever handles that message in the parent
// relies on the same numbers.
enum SpeakCommand : WPARAM
{
    kCommandCancel = 1,
    kCommandEnd = 2,
    kCommandVoice = 3,
    kCommandVideo = 4,
};

enum ConversationText
{
    kTextAudioOnly = 79,
    kTextShowVideo = 80,
    kTextSwitchToVideo = 81,
    kTextSwitchToVoice = 82,
};

// The invitation page's words: the language table's, English without one.
struct InvitationText
{
    const wchar_t* control;
    int id;
    const wchar_t* english;
};
constexpr InvitationText kInvitationTexts[] = {
    {L"InviteTipLabel", 140, L"The teacher invites you to speak"},
    {L"VoiceSpeak", 141, L"Voice"},
    {L"VideoSpeak", 142, L"Video"},
    {L"CancelSpeak", 143, L"Decline"},
};

// The named control when it is of the kind asked for (by its interface name).
template <typename T>
T* FindAs(DuiLib::CPaintManagerUI& manager, const wchar_t* name, const wchar_t* interfaceName)
{
    // The interface comes back as an untyped pointer and the cast checks nothing, so T and
    // interfaceName must name the same class. A missing control and one of another kind both give
    // null.
    DuiLib::CControlUI* control = manager.FindControl(name);
    return control ? static_cast<T*>(control->GetInterface(interfaceName)) : nullptr;
}

} // namespace

// The session and language pointers are borrowed: they are kept as given and not deleted here. The
// session is used until OnClose, so it has to outlive the window.
CSpeakWnd::CSpeakWnd(const SpeakInitRecord& init)
    : m_viewerRole(init.m_viewerRole)
    , m_conversationRole(init.m_conversationRole)
    , m_peerUserId(init.m_peerUserId)
    , m_ownUserId(init.m_ownUserId)
    , m_avSession(init.m_avSession)
    , m_peerNickName(init.m_peerNickName)
    , m_language(init.m_language)
{
}

CSpeakWnd::~CSpeakWnd() = default;

void CSpeakWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    // The object must therefore come from new, and no member may be touched after this line.
    delete this;
}

DuiLib::CControlUI* CSpeakWnd::CreateControl(LPCTSTR className)
{
    if (className && (wcscmp(className, L"ActSlider") == 0 || wcscmp(className, L"WinContainer") == 0))
        return CreateClientControl(className);
    return nullptr;
}

void CSpeakWnd::InitWindow()
{
    // Taken before any button can be clicked: PostSpeakCommand sends to this window and drops the
    // command when there is none.
    m_parent = ::GetParent(m_hWnd);
    DuiLib::CControlUI* area = m_PaintManager.FindControl(L"SpeakerArea");
    DuiLib::CControlUI* frame = m_PaintManager.FindControl(L"ButtonCtrlsFrame");
    if (!area || !frame)
        return;
    // An id of 0 means that a user is missing. The tile then stays blank, with no timer and no
    // session call. Without this test two zero ids would compare equal and pass for the own
    // conversation.
    if (m_ownUserId == 0 || m_peerUserId == 0) {
        area->SetVisible(false);
        frame->SetVisible(false);
        return;
    }
    if (DuiLib::CControlUI* name = m_PaintManager.FindControl(L"SpeakerNameLabel"); name && !m_peerNickName.empty())
        name->SetText(m_peerNickName);

    for (const InvitationText& t : kInvitationTexts) {
        if (DuiLib::CControlUI* control = m_PaintManager.FindControl(t.control)) {
            // Empty both without a language table and for an empty entry; the English words step
            // in either way.
            const std::wstring text = Text(t.id);
            control->SetText(text.empty() ? std::wstring(t.english) : text);
        }
    }

    SetUpForRole(true);

    // The own tile has no volume to set and no level to poll, so the activity timer runs for other
    // users' tiles alone.
    if (IsOwnConversation()) {
        if (DuiLib::CControlUI* volume = m_PaintManager.FindControl(L"VolumeHor"))
            volume->SetVisible(false);
    } else {
        SetTimer(m_hWnd, kTimerActivity, kActivityElapse, nullptr);
    }
}

void CSpeakWnd::SetConversationRole(int32_t role)
{
    // Leaving early for an unchanged role keeps a repeated answer from running the session calls
    // again.
    if (role == m_conversationRole || m_ownUserId == 0 || m_peerUserId == 0)
        return;
    // Stored first because SetUpForRole takes the role from the member, not from an argument.
    m_conversationRole = role;
    // An own invitation hid this frame at creation. When 131 becomes 2 or 133 the buttons have to
    // come back.
    if (DuiLib::CControlUI* frame = m_PaintManager.FindControl(L"ButtonCtrlsFrame"))
        frame->SetVisible(true);
    SetUpForRole(false);
}

// The pages, buttons and session calls of the current role. From InitWindow
// the two switch buttons keep the skin's visibility apart from the hides;
// a later switch shows the one the new role offers.
void CSpeakWnd::SetUpForRole(bool fromInit)
{
    // All five controls are needed: if the skin lacks one, the role's session calls are left out
    // as well, not just the button changes.
    auto* area = FindAs<DuiLib::CTabLayoutUI>(m_PaintManager, L"SpeakerArea", L"TabLayout");
    DuiLib::CControlUI* frame = m_PaintManager.FindControl(L"ButtonCtrlsFrame");
    DuiLib::CControlUI* audioBtn = m_PaintManager.FindControl(L"audiobtn");
    DuiLib::CControlUI* videoBtn = m_PaintManager.FindControl(L"videobtn");
    DuiLib::CControlUI* endBtn = m_PaintManager.FindControl(L"endbtn");
    if (!area || !frame || !audioBtn || !videoBtn || !endBtn)
        return;
    const bool own = IsOwnConversation();
    const bool attendeeViewer = IsAttendeeRole(static_cast<uint8_t>(m_viewerRole));

    switch (m_conversationRole) {
    case kRoleInvited:
        // The invitation page with its three buttons is all the invited user needs.
        if (fromInit && own)
            frame->SetVisible(false);
        break;
    case kRoleVoiceSpeaker:
        // Voice is already on, so the button that switches to it goes away. For the own user the
        // camera is turned off; for a peer the picture that an earlier video role may have added
        // is removed.
        area->SelectItem(kPageVoice);
        frame->SetVisible(true);
        audioBtn->SetVisible(false);
        if (own) {
            if (!fromInit)
                videoBtn->SetVisible(true);
            videoBtn->SetToolTip(Text(kTextSwitchToVideo));
            if (m_avSession) {
                m_avSession->ChangeRole(RoleToAvRole(kRoleVoiceSpeaker));
                m_avSession->SetCamera(false, nullptr);
            }
        } else {
            videoBtn->SetVisible(false);
            if (attendeeViewer)
                endBtn->SetVisible(false);
            if (m_avSession)
                m_avSession->DelParticipantVideo(m_peerUserId);
        }
        break;
    case kRoleVideoSpeaker:
        area->SelectItem(kPageVideo);
        frame->SetVisible(true);
        videoBtn->SetVisible(false);
        // Must come before the session calls below, which hand m_videoWnd over as the place to
        // draw in.
        EnsureVideoWindow();
        if (!fromInit)
            audioBtn->SetVisible(true);
        if (own) {
            audioBtn->SetToolTip(Text(kTextSwitchToVoice));
            if (m_avSession) {
                m_avSession->ChangeRole(RoleToAvRole(kRoleVideoSpeaker));
                m_avSession->SetCamera(true, m_videoWnd);
                // The second flag is not this window's to set: left at 0 it
                // asks for mode 2, the same as a record nobody filled in.
                StreamcastModelRecord model;
                model.m_roomId = m_avSession->m_roomId;
                model.m_flag1 = 1;
                model.m_flag2 = 0;
                m_avSession->ChangeStreamcastModel(model);
            }
        } else {
            // The same button does different things: in the own tile it asks the main window for a
            // role change, in a peer's tile it just stops the picture here. The tooltip tells them
            // apart.
            audioBtn->SetToolTip(Text(kTextAudioOnly));
            if (attendeeViewer)
                endBtn->SetVisible(false);
            if (m_avSession)
                m_avSession->AddParticipantVideo(m_peerUserId, m_videoWnd);
        }
        break;
    default:
        break;
    }
}

void CSpeakWnd::EnsureVideoWindow()
{
    // The window is kept when the conversation goes back to voice, so going 133, 2, 133 uses the
    // same handle again.
    if (m_videoWnd)
        return;
    auto video = std::make_unique<CVideoWnd>();
    HWND hwnd = video->CreateVideoWindow(m_hWnd, L"VideoConversation");
    // On failure the unique_ptr frees the object and m_videoWnd stays null, so the next switch to
    // video tries again.
    if (!hwnd)
        return;
    video.release(); // deletes itself with its window
    m_videoWnd = hwnd;
    if (auto* container = FindAs<CWinContainerUI>(m_PaintManager, L"VideoWndContainer", L"WinContainer"))
        container->SetWindow(hwnd);
}

std::wstring CSpeakWnd::Text(int id) const
{
    return m_language ? m_language->GetText(id) : std::wstring();
}

void CSpeakWnd::Notify(DuiLib::TNotifyUI& msg)
{
    // Names that OnClickByName doesn't know fall through to the base class's click handling.
    if (msg.sType == L"click") {
        if (!msg.pSender || !OnClickByName(msg.pSender->GetName()))
            WindowImplBase::OnClick(msg);
    } else if (msg.sType == L"valuechanged") {
        OnValueChanged(msg);
    }
}

// True means the name belongs to this window, even when the role or the viewer allows no action;
// the base class then doesn't see the click. "endbtn" clicked by an attendee in a peer's tile, for
// example, does nothing and still returns true.
bool CSpeakWnd::OnClickByName(const std::wstring& name)
{
    const bool own = IsOwnConversation();
    if (name == L"VoiceSpeak") {
        PostSpeakCommand(kCommandVoice);
    } else if (name == L"VideoSpeak") {
        PostSpeakCommand(kCommandVideo);
    } else if (name == L"CancelSpeak") {
        PostSpeakCommand(kCommandCancel);
    } else if (name == L"videobtn") {
        // In the own voice conversation this is a request, and the page stays as it is until
        // SetConversationRole brings the answer.
        if (own && m_conversationRole == kRoleVoiceSpeaker) {
            PostSpeakCommand(kCommandVideo);
        } else if (!own && m_conversationRole == kRoleVideoSpeaker && m_avSession) {
            // The viewer turns the peer's video back on, for this client only.
            ShowPage(kPageVideo);
            SetButton(L"videobtn", false, 0);
            SetButton(L"audiobtn", true, kTextAudioOnly);
            m_avSession->AddParticipantVideo(m_peerUserId, m_videoWnd);
        }
    } else if (name == L"audiobtn") {
        // In a peer's tile the switch is local and m_conversationRole stays at 133. That is why
        // the "videobtn" branch above also tests for the video role: it undoes what this one did.
        if (own && m_conversationRole == kRoleVideoSpeaker) {
            PostSpeakCommand(kCommandVoice);
        } else if (!own && m_conversationRole == kRoleVideoSpeaker && m_avSession) {
            // The viewer only hears the peer; the server is not asked.
            ShowPage(kPageVoice);
            SetButton(L"videobtn", true, kTextShowVideo);
            SetButton(L"audiobtn", false, 0);
            m_avSession->DelParticipantVideo(m_peerUserId);
        }
    } else if (name == L"endbtn") {
        if (own || IsTeacherRole(static_cast<uint8_t>(m_viewerRole)))
            PostSpeakCommand(kCommandEnd);
    } else {
        return false;
    }
    return true;
}

void CSpeakWnd::ShowPage(int page)
{
    if (auto* area = FindAs<DuiLib::CTabLayoutUI>(m_PaintManager, L"SpeakerArea", L"TabLayout"))
        area->SelectItem(page);
}

void CSpeakWnd::SetButton(const wchar_t* name, bool visible, int tipText)
{
    DuiLib::CControlUI* button = m_PaintManager.FindControl(name);
    if (!button)
        return;
    // With 0 the earlier tooltip stays, which suits a button that is being hidden.
    if (tipText != 0)
        button->SetToolTip(Text(tipText));
    button->SetVisible(visible);
}

void CSpeakWnd::OnValueChanged(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender || !m_avSession || msg.pSender->GetName() != L"SoundActSlider")
        return;
    auto* slider = static_cast<CActSliderUI*>(msg.pSender->GetInterface(L"ActSlider"));
    if (!slider)
        return;
    // Keeps the session's input within 0 to 100 whatever range the skin gives the slider: 130
    // becomes 100.
    const int volume = std::clamp(slider->GetValue(), 0, 100);
    // With a peer the volume applies to that user alone; without one it sets the speaker as a
    // whole.
    if (m_peerUserId != 0)
        m_avSession->SetSpeechSpeakerVolume(m_peerUserId, volume);
    else
        m_avSession->SetSpeakerVolume(volume); // doubles it
}

void CSpeakWnd::PostSpeakCommand(WPARAM command)
{
    // Posted, not sent, so the click returns before the main window acts. The peer's id tells it
    // which conversation is meant.
    if (m_parent)
        PostMessageW(m_parent, WM_CLASSROOM_SPEAK_COMMAND, command, static_cast<LPARAM>(m_peerUserId));
}

LRESULT CSpeakWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && OnTimer(static_cast<UINT_PTR>(wParam)))
        return 0;
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CSpeakWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // A conversation ends only when the main window closes it.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}

bool CSpeakWnd::OnTimer(UINT_PTR id)
{
    // Timers with other ids go on to the base class through HandleMessage.
    if (id != kTimerActivity)
        return false;
    if (m_avSession) {
        if (auto* slider = FindAs<CActSliderUI>(m_PaintManager, L"SoundActSlider", L"ActSlider"))
            slider->SetActValue(m_avSession->GetSpeakerVolume(m_peerUserId));
    }
    return true;
}

LRESULT CSpeakWnd::OnClose(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The session lives on after this tile, so what the tile started is undone here, while the
    // video window still exists. The peer's video is removed whatever the role; the own user also
    // goes back to audience with the camera off.
    if (m_avSession) {
        m_avSession->DelParticipantVideo(m_peerUserId);
        if (IsOwnConversation()) {
            m_avSession->ChangeRole(RoleToAvRole(kRoleAudience));
            m_avSession->SetCamera(false, nullptr);
        }
    }
    handled = FALSE; // destroyed by the default handling; deletes itself
    return 0;
}
