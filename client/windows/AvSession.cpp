// The audio/video session over Sonvia: join with the session context's
// values, sources, windows, volumes, levels and the device check.
#include "client/windows/AvSession.h"

#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIDefs.h"

#include <algorithm>

namespace {

// Sonvia reports levels 0 to 9; the window shows 0 to 100.
constexpr int kLevelSteps = 9;

// Multiplies before dividing, as dividing first would turn every level below 9 into 0. Level 5
// gives 55, 9 gives 100, 12 is capped to 100, and zero or a negative value gives 0.
int ShownLevel(long level)
{
    return level > 0 ? static_cast<int>(std::min<long>(level, kLevelSteps) * 100 / kLevelSteps) : 0;
}

// Maps the window's 0 to 100 onto 0 to 200: 75 becomes 150, and 130 is first cut to 100 and
// becomes 200.
int DoubledVolume(int volume)
{
    return std::clamp(volume, 0, 100) * 2;
}

} // namespace

// The entries are matched to the members of SonviaApi by position, so their order must follow that
// struct. The table is static, so the returned reference stays valid while sessions use it.
const SonviaApi& LibrarySonviaApi()
{
    static const SonviaApi api{
        &Sonvia_Create, &Sonvia_Close, &Sonvia_SetNotify, &Sonvia_Room_Join, &Sonvia_Room_ChangeRole,
        &Sonvia_ChangeStreamServer, &Sonvia_ChangeStreamcastModel, &Sonvia_ChangeSource2Camera,
        &Sonvia_ChangeSource2Wnd, &Sonvia_ChangeScreenWnd, &Sonvia_AddParticipantVideo,
        &Sonvia_DelParticipantVideo, &Sonvia_SetSendState, &Sonvia_AdjVideoEncParam, &Sonvia_SetMicVolume,
        &Sonvia_SetSpeakerVolume, &Sonvia_SetSpeechSpeakerVolume, &Sonvia_GetSpeechMicVolume,
        &Sonvia_GetSpeechSpeakerVolume, &Sonvia_ChangeMic, &Sonvia_ChangeSpeaker, &Sonvia_QueryCameras,
        &Sonvia_QueryAudioCapDevs, &Sonvia_QueryAudioPlayDevs, &Sonvia_VideoPreview,
        &Sonvia_VideoShowPropertyPage, &Sonvia_SetAudioProcess,
    };
    return api;
}

AvSession::AvSession(const SonviaApi& api)
    : m_api(api)
{
}

AvSession::~AvSession()
{
    Close();
}

void AvSession::Close()
{
    if (m_handle)
        m_api.Close(m_handle);
    // Clearing the handle makes a second Close harmless, including the one from the destructor,
    // and lets a later Join create a new session.
    m_handle = nullptr;
}

// Only stores the address; nothing is sent. Call it before Join, which passes these values on.
void AvSession::SetStreamServer(const ServerNodeRecord& node)
{
    m_serverIp = node.m_ip;
    m_serverPort = node.m_port;
    m_serverId = node.m_id;
}

// Takes a snapshot of the context for one join, so later changes to the settings do not reach
// these members by themselves. Without a context it returns early and the earlier values stay.
void AvSession::FillParams(HWND notifyWnd, HWND ownVideoWnd, int width, int height)
{
    CSessionContext* context = CSessionContext::GetInstance();
    if (!context)
        return;
    const AvSettingsRecord& settings = context->m_avSettings;
    m_userId = context->m_self.m_userId;
    m_role = context->GetRole();
    m_roomId = context->m_room.m_roomId;
    m_micIndex = settings.m_micIndex;
    m_speakerIndex = settings.m_speakerIndex;
    // -1 stands for no camera, so joining with the camera switched off keeps the configured index
    // out of the session.
    m_cameraIndex = m_cameraOn ? settings.m_cameraIndex : -1;
    m_notifyWnd = notifyWnd;
    m_ownVideoWnd = ownVideoWnd;
    m_width = width;
    m_height = height;
    m_frameRate = kFrameRate;
    // A bit rate that is not configured (0, or -1 without the key) means 240.
    m_bitRate = context->m_videoBitrate > 0 ? context->m_videoBitrate : kDefaultBitRate;
    m_mainWnd = context->m_mainWnd;
}

bool AvSession::Join(HWND notifyWnd, HWND ownVideoWnd, int width, int height)
{
    CLogFile& log = CLogFile::GetInstance();
    // A handle from an earlier join is reused, so joining again does not create a second session.
    if (!m_handle) {
        m_handle = m_api.Create();
        if (!m_handle) {
            log.Write(L"avSession: Create Sonvia Error, return");
            return false;
        }
        log.Write(L"avSession: Create Sonvia OK");
    }
    if (m_api.SetNotify(m_handle, notifyWnd, WM_CLASSROOM_AV_NOTIFY) == -1)
        log.Write(L"avSession: setnotify Error, return");

    FillParams(notifyWnd, ownVideoWnd, width, height);
    // With no video window of its own, the session gets the notify window in that place too. This
    // is the audience case set up by JoinForRole.
    long result = m_api.RoomJoin(m_handle, m_userId, static_cast<uint8_t>(RoleToAvRole(m_role)), m_roomId,
        m_serverIp, m_serverPort, m_serverId, m_micIndex, m_speakerIndex, m_cameraIndex,
        m_ownVideoWnd ? m_ownVideoWnd : m_notifyWnd, m_notifyWnd, m_width, m_height, m_frameRate, m_bitRate,
        m_mainWnd);
    // Prints the address bytes in memory order, which is the usual dotted order for an address
    // kept in network byte order.
    const auto* ip = reinterpret_cast<const uint8_t*>(&m_serverIp);
    log.Write(L"avSession: Room Join result = %d, RoomID = %d, IP = %d.%d.%d.%d, Port = %d, UserID = %d, "
              L"bitrate= %d, join role=%d",
        static_cast<int>(result), static_cast<int>(m_roomId), ip[0], ip[1], ip[2], ip[3], m_serverPort,
        static_cast<int>(m_userId), m_bitRate, m_role);

    // Needs the handle, so it comes after creation. A failure here is only logged; the return
    // value depends on the join alone.
    if (!ApplyAudioProcess())
        log.Write(L"Warn: avSession: setaudioprocess Error, return");
    return result >= 0;
}

// A teacher's window is passed as the own video window, anyone else's as the notify window. Join
// treats the two differently, so the argument order matters.
bool AvSession::JoinForRole(HWND videoLive)
{
    CSessionContext* context = CSessionContext::GetInstance();
    if (!context)
        return false;
    int width = context->m_captureWidth;
    int height = context->m_captureHeight;
    if (IsTeacherRole(context->GetRole()))
        return Join(nullptr, videoLive, width, height);
    return Join(videoLive, nullptr, width, height);
}

bool AvSession::SetScreenWindow(HWND window)
{
    if (!m_handle)
        return false;
    // Uses the role captured by FillParams, not the context's current one.
    return m_api.ChangeScreenWnd(m_handle, m_roomId, IsTeacherRole(m_role) ? 1 : 0, window) >= 0;
}

bool AvSession::OpenCamera()
{
    if (!m_handle)
        return false;
    // Remembered so that a later Join passes the configured camera too.
    m_cameraOn = 1;
    CSessionContext* context = CSessionContext::GetInstance();
    m_cameraIndex = context ? context->m_avSettings.m_cameraIndex : -1;
    long result = m_api.ChangeSource2Camera(m_handle, m_cameraIndex);
    // With a camera and a window, success is judged by attaching the window; otherwise by the
    // source change.
    if (m_cameraIndex != -1 && m_ownVideoWnd)
        return m_api.ChangeScreenWnd(m_handle, m_roomId, 1, m_ownVideoWnd) >= 0;
    return result >= 0;
}

bool AvSession::SetCamera(bool on, HWND window)
{
    if (!m_handle)
        return false;
    m_cameraOn = on ? 1 : 0;
    CSessionContext* context = CSessionContext::GetInstance();
    // Switching off, or having no context, selects -1, and the method then returns before any
    // window is attached.
    m_cameraIndex = on && context ? context->m_avSettings.m_cameraIndex : -1;
    long result = m_api.ChangeSource2Camera(m_handle, m_cameraIndex);
    if (m_cameraIndex == -1)
        return result >= 0;
    // A window passed in is used for this call only; m_ownVideoWnd is the fallback and is not
    // changed.
    HWND target = window ? window : m_ownVideoWnd;
    if (!target)
        return result >= 0;
    return m_api.ChangeScreenWnd(m_handle, m_roomId, 1, target) >= 0;
}

// Reads the context's current audio settings on each call, so it can be called again after they
// change without rejoining.
bool AvSession::ApplyAudioProcess()
{
    if (!m_handle)
        return false;
    CSessionContext* context = CSessionContext::GetInstance();
    if (!context)
        return false;
    const _AudioProcessParam& p = context->m_avSettings.m_audio;
    long result = m_api.SetAudioProcess(m_handle, &p);
    CLogFile::GetInstance().Write(L"avSession: set audio param ret %d, nsnear(%d, %d), agcnear(%d, %d), "
                                  L"aecnear(%d, %d), nsfar(%d, %d), agcfar(%d, %d)",
        static_cast<int>(result), p.nsnear.on, p.nsnear.level, p.agcnear.on, p.agcnear.level, p.aecnear.on,
        p.aecnear.level, p.nsfar.on, p.nsfar.level, p.agcfar.on, p.agcfar.level);
    return result >= 0;
}

bool AvSession::AdjustVideoEncoder(int width, int height, int kbps)
{
    // Here, in ChangeRole and in the participant calls a result of 0 counts as failure, unlike the
    // calls tested with >= 0.
    return m_handle && m_api.AdjVideoEncParam(m_handle, width, height, kbps) > 0;
}

bool AvSession::ChangeRole(int avRole)
{
    return m_handle && m_api.RoomChangeRole(m_handle, static_cast<uint8_t>(avRole)) > 0;
}

bool AvSession::AddParticipantVideo(uint32_t userId, HWND window)
{
    return m_handle && m_api.AddParticipantVideo(m_handle, userId, window) > 0;
}

bool AvSession::DelParticipantVideo(uint32_t userId)
{
    return m_handle && m_api.DelParticipantVideo(m_handle, userId) > 0;
}

int AvSession::GetSpeakerVolume(uint32_t userId)
{
    return m_handle ? ShownLevel(m_api.GetSpeechSpeakerVolume(m_handle, userId)) : 0;
}

int AvSession::GetMicLevel()
{
    return m_handle ? ShownLevel(m_api.GetSpeechMicVolume(m_handle)) : 0;
}

int AvSession::CheckAudioDevices()
{
    // Without a session nothing can be queried, so the answer is no devices even if some are
    // plugged in.
    if (!m_handle)
        return kNoAudioDevices;
    SonviaDeviceNames mics = {};
    SonviaDeviceNames speakers = {};
    // Only a count above 0 means a device was found; an error and an empty list are treated alike.
    bool haveMics = m_api.QueryAudioCapDevs(m_handle, mics) > 0;
    bool haveSpeakers = m_api.QueryAudioPlayDevs(m_handle, speakers) > 0;
    if (haveMics && haveSpeakers)
        return kBothAudioDevices;
    if (haveSpeakers)
        return kNoMicrophone;
    if (haveMics)
        return kNoSpeaker;
    return kNoAudioDevices;
}

bool AvSession::ChangeStreamcastModel(const StreamcastModelRecord& model)
{
    // Each flag is reduced to a choice of two: above 0 sends 4, otherwise 2. Flags 1 and 0 send 4
    // and 2.
    return m_handle
        && m_api.ChangeStreamcastModel(m_handle, model.m_flag1 > 0 ? 4 : 2, model.m_flag2 > 0 ? 4 : 2) >= 0;
}

bool AvSession::SetSpeakerVolume(int volume)
{
    return m_handle && m_api.SetSpeakerVolume(m_handle, DoubledVolume(volume)) >= 0;
}

bool AvSession::SetMicVolume(int volume)
{
    return m_handle && m_api.SetMicVolume(m_handle, DoubledVolume(volume)) >= 0;
}

bool AvSession::SetSpeechSpeakerVolume(uint32_t userId, int volume)
{
    // Unlike the two volumes above, one speaker's volume is clamped but not doubled: 75 is sent as
    // 75.
    return m_handle && m_api.SetSpeechSpeakerVolume(m_handle, std::clamp(volume, 0, 100), userId) >= 0;
}

bool AvSession::SetSendState(int state)
{
    return m_handle && m_api.SetSendState(m_handle, state) >= 0;
}

bool AvSession::ChangeMic(int index)
{
    return m_handle && m_api.ChangeMic(m_handle, index) >= 0;
}

bool AvSession::ChangeSpeaker(int index)
{
    return m_handle && m_api.ChangeSpeaker(m_handle, index) >= 0;
}

bool AvSession::SetWindowSource(HWND frame)
{
    if (!m_handle)
        return false;
    RECT insets;
    insets.left = 5;
    insets.top = 27;
    insets.right = 5;
    insets.bottom = 5;
    return m_api.ChangeSource2Wnd(m_handle, frame, 5, 4, &insets) >= 0;
}

long AvSession::ChangeStreamServer(const ServerNodeRecord& node)
{
    if (!m_handle)
        return 0;
    const long result = m_api.ChangeStreamServer(m_handle, node.m_ip, node.m_port, node.m_id);
    // Stored only after the switch succeeds, so a refused node does not replace the one the next
    // Join will use.
    if (result > 0)
        SetStreamServer(node); // the node the session talks to now
    return result;
}
