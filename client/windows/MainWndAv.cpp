// CMainWnd: the audio/video session, the volumes and level meters, and the
// move to another stream server.
#include "client/windows/MainWnd.h"

#include "client/controls/ActSliderUI.h"
#include "client/controls/StudentList.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/AvSession.h"
#include "client/windows/SpeakWnd.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <list>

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
